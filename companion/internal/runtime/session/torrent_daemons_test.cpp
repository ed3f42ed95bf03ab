// Torrent commands end to end against the real daemons: the session command
// layer, the adapters and qBittorrent, Transmission and Deluge on loopback.
#include <thread>

#include "companion/internal/base/base64.h"
#include "companion/internal/base/http/http_client.h"
#include "companion/testing/daemons/daemon.h"
#include "companion/testing/runtime/test_support.h"

namespace vc::runtime {
namespace {

using namespace testing;
using base::Json;
using vc::testing::Daemon;
using vc::testing::DaemonKind;

// Runs the same torrent command tests against three real daemons, with the parameter picking which
// one. The daemons start once for the suite and are shared, while each test gets its own App on a
// fresh directory, seeded with one client record, "d1", that points at the chosen daemon. A test
// hands a request to the session commands through Send, which keeps the reply frame in `last` and
// returns its decoded body. Because the daemons work in the background, listings are polled rather
// than read once.
struct Kind {
  DaemonKind kind;
  // Stored as the client record's type, and also used in torrent names and as the test's name
  // suffix.
  std::string type;
};

class Daemons : public ::testing::TestWithParam<Kind> {
 protected:
  static void SetUpTestSuite() {
    base::HttpGlobalInit();
    for (auto k : {DaemonKind::kQBittorrent, DaemonKind::kTransmission, DaemonKind::kDeluge}) {
      // The enum value is the index into `daemons`, so the three kinds must map to 0, 1 and 2. A
      // failed start returns at once and leaves the remaining slots null, which SetUp checks for.
      auto d = Daemon::Start(k);
      ASSERT_TRUE(d.ok()) << d.error().Text();
      // release() hands ownership to the raw static array, and TearDownTestSuite deletes it.
      daemons[static_cast<int>(k)] = std::move(d).value().release();
    }
  }
  static void TearDownTestSuite() {
    // Iterating by reference to the pointer lets the slot itself be nulled after the delete.
    for (auto*& d : daemons) {
      delete d;
      d = nullptr;
    }
  }
  void SetUp() override {
    Daemon* d = daemons[static_cast<int>(GetParam().kind)];
    ASSERT_TRUE(d);
    app = MustNew(TestOptions(dir.path()));
    Seed(*app, [&](config::Config& c) {
      config::ClientConfig rec;
      rec.id = "d1";
      rec.label = "Daemon";
      rec.type = GetParam().type;
      rec.host_kind = "local";
      rec.host = d->host();
      rec.port = d->port();
      rec.username = d->username();
      rec.password = d->password();
      // Replaces the whole list, so "d1" is the only client and clients[0] can be used to read it
      // back.
      c.clients = {rec};
    });
  }
  // A command that fails for the user still arrives as a reply frame of kind "error", not as a
  // returned Error. Callers must therefore check last.t. Each call overwrites `last`, including
  // those made inside WaitFor.
  Json Send(const std::string& kind, const Json& body) {
    protocol::Frame req = Request(kind, body.dump());
    Error err = SessionCommands(*app).Handle(Context::Background(), writer, req);
    EXPECT_FALSE(err) << err.Text();
    last = writer.Last();
    EXPECT_EQ(last.in_reply_to, req.id);
    return BodyOf(last);
  }
  // Lists until `pred` holds for the torrent with `hash` (daemons add in the background).
  Json WaitFor(const std::string& hash, const std::function<bool(const Json&)>& pred) {
    Json found;
    // At most 100 tries with 100 ms between them, so about 10 seconds plus the time of the
    // requests. On timeout the last entry seen is returned even if `pred` rejected it, or null if
    // the hash was never listed.
    for (int i = 0; i < 100; ++i) {
      Json list = Send("torrent.list", {{"client_id", "d1"}});
      for (const auto& t : list["torrents"])
        if (t["hash"] == hash) found = t;
      if (!found.is_null() && pred(found)) return found;
      std::this_thread::sleep_for(100ms);
    }
    return found;
  }

  static inline Daemon* daemons[3] = {};
  // Declared before `app`, so it is destroyed after it and the directory outlives the App that
  // stores its files there.
  TempDir dir;
  std::unique_ptr<App> app;
  RecordingWriter writer;
  protocol::Frame last;
};

TEST_P(Daemons, AddListControlAndPrefs) {
  std::string hash;
  // The type is part of the seed, which gives each daemon its own magnet; the matching hash comes
  // back through the pointer.
  std::string magnet = vc::testing::FakeMagnet("runtime-" + GetParam().type, &hash);
  Json added = Send("torrent.add_magnet", {{"client_id", "d1"}, {"magnet", magnet}, {"paused", true}});
  ASSERT_EQ(last.t, "torrent.add_magnet_result") << added.dump();
  EXPECT_EQ(added["accepted"], true) << added.dump();

  auto file = vc::testing::MakeTestTorrent("runtime-" + GetParam().type + ".bin");
  Json added_file = Send("torrent.add_file", {{"client_id", "d1"},
                                              {"name", file.name + ".torrent"},
                                              {"data", base::Base64StdEncode(file.data)},
                                              {"paused", true}});
  ASSERT_EQ(last.t, "torrent.add_file_result") << added_file.dump();
  EXPECT_EQ(added_file["accepted"], true) << added_file.dump();

  Json t = WaitFor(hash, [](const Json&) { return true; });
  ASSERT_FALSE(t.is_null()) << "the magnet's torrent is listed";
  EXPECT_EQ(t["client_id"], "d1");
  EXPECT_FALSE(WaitFor(file.info_hash, [](const Json&) { return true; }).is_null());

  // The nested braces build "torrents" as an array holding one object with the client and the
  // hash.
  Json resumed = Send("torrent.resume", {{"torrents", {{{"client_id", "d1"}, {"hash", hash}}}}});
  EXPECT_EQ(last.t, "torrent.resume_result") << resumed.dump();
  Json paused = Send("torrent.pause", {{"torrents", {{{"client_id", "d1"}, {"hash", hash}}}}});
  EXPECT_EQ(last.t, "torrent.pause_result") << paused.dump();
  EXPECT_FALSE(paused.contains("errors")) << paused.dump();

  Json prefs = Send("torrent.get_prefs", {{"client_id", "d1"}});
  EXPECT_EQ(last.t, "torrent.prefs_result") << prefs.dump();

  Json removed = Send("torrent.remove", {{"torrents", {{{"client_id", "d1"}, {"hash", file.info_hash}}}}});
  EXPECT_EQ(last.t, "torrent.remove_result") << removed.dump();
  bool gone = false;
  // Up to 50 passes of 100 ms, about 5 seconds. Each pass assumes the torrent is gone and takes
  // that back if the hash is still listed.
  for (int i = 0; i < 50 && !gone; ++i) {
    Json list = Send("torrent.list", Json::object());
    gone = true;
    for (const auto& x : list["torrents"])
      if (x["hash"] == file.info_hash) gone = false;
    if (!gone) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(gone);

  // Read from the store rather than a reply, to show that the commands recorded the client's
  // health.
  auto rec = Stored(*app).clients[0];
  EXPECT_EQ(rec.auth_state, "ok");
  EXPECT_TRUE(rec.last_error.empty());
}

TEST_P(Daemons, WrongPasswordIsUnauthorisedAndRecorded) {
  // The App is new and has sent nothing yet, so no earlier login with the right password can hide
  // the wrong one.
  Seed(*app, [](config::Config& c) { c.clients[0].password = "wrong password"; });
  Json reply = Send("torrent.list", Json::object());
  ASSERT_EQ(last.t, "error");
  EXPECT_EQ(reply["code"], "client_unauthorised") << reply.dump();
  EXPECT_EQ(reply["details"]["client_id"], "d1");
  EXPECT_EQ(Stored(*app).clients[0].auth_state, "unauthorised");
}

// The generator names the instances by type, for example "qbittorrent"; the test framework needs
// these names unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, Daemons,
                         ::testing::Values(Kind{DaemonKind::kQBittorrent, "qbittorrent"},
                                           Kind{DaemonKind::kTransmission, "transmission"},
                                           Kind{DaemonKind::kDeluge, "deluge"}),
                         [](const auto& info) { return info.param.type; });

}  // namespace
}  // namespace vc::runtime
