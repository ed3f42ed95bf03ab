// The session command layer end to end through App, with scripted adapters
// and a recording writer.
#include <netinet/in.h>
#include <sys/socket.h>

#include <thread>

#include "companion/internal/adapter/torrent_count_watch.h"
#include "companion/internal/base/base64.h"
#include "companion/testing/runtime/test_support.h"

namespace vc::runtime {
namespace {

using namespace testing;
using base::Json;

// Sends command frames through SessionCommands::Handle on a real App and checks the reply frame,
// the stored configuration and the recorded events. A test usually scripts the adapter of client
// "a" or "b" through fakes, calls Send, then looks at LastKind, the returned body and Stored.
// State carries over between sends within one test: the writer keeps its frames and health marks
// stay in the configuration, so the order of sends matters. The deadline test skips the fixture
// and talks to a real socket, and the concurrency test gives its thread a writer of its own.
class SessionCommandLayer : public ::testing::Test {
 protected:
  // The order of the two clients matters: tests read clients[0] as "a" and clients[1] as "b". The
  // fakes' registry goes into the options so that commands for these ids reach the scripted
  // adapters.
  void SetUp() override {
    app = MustNew(TestOptions(dir.path(), fakes.registry));
    ASSERT_TRUE(app);
    Seed(*app, [](config::Config& c) {
      c.clients = {QbtClient("a", "Alpha"), QbtClient("b", "Bravo")};
    });
  }
  // Sends one frame; the command must never end the session.
  Json Send(const std::string& kind, const std::string& body, const std::string& sid = "sess-1") {
    protocol::Frame req = Request(kind, body, sid);
    last_request = req;
    // The writer keeps frames from earlier sends, so a reply is recognised by the count growing by
    // one, not by the writer being non-empty.
    size_t before = writer.Frames().size();
    Error err = SessionCommands(*app).Handle(Context::Background(), writer, req);
    EXPECT_FALSE(err) << err.Text();
    auto frames = writer.Frames();
    // A null Json means that nothing was written. A dropped command is told apart from an answered
    // one by this value.
    if (frames.size() == before) return Json();
    EXPECT_EQ(frames.size(), before + 1) << "exactly one reply";
    const auto& reply = frames.back();
    EXPECT_EQ(reply.sid, sid);
    // The reply points back to its request through in_reply_to and carries an id of its own.
    EXPECT_EQ(reply.in_reply_to, req.id);
    EXPECT_NE(reply.id, req.id);
    EXPECT_GT(reply.ts, 0);
    return BodyOf(reply);
  }
  // Refers to the latest frame written, so it describes the last Send only if that one was
  // answered.
  std::string LastKind() { return writer.Last().t; }

  TempDir dir;
  FakeAdapters fakes;
  std::unique_ptr<App> app;
  RecordingWriter writer;
  protocol::Frame last_request;
};

// Covers a kind not meant for this layer, a reply kind sent as a request, and a known kind in the
// wrong case. The last shows that kinds are matched case-sensitively.
TEST_F(SessionCommandLayer, UnknownKindsAreDroppedWithAnEvent) {
  for (std::string kind : {"presence.hello", "diag.pong", "Torrent.list"}) {
    Json reply = Send(kind, "{}");
    EXPECT_TRUE(reply.is_null()) << kind;
  }
  EXPECT_TRUE(writer.Frames().empty());
  auto events = Events(*app, "frame.ignored");
  // Events come back in the order they were recorded, so index 2 belongs to the third kind sent.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2].details["type"], "Torrent.list");
  EXPECT_EQ(events[2].level, "info");
}

// Runs a table of requests that fail before any adapter operation starts. An empty message in a
// case means that the exact text is not fixed by the test.
TEST_F(SessionCommandLayer, BadRequestsGetTheirErrorFrameAndTheSessionGoesOn) {
  struct Case {
    std::string kind, body, code, message;
  };
  // Some rows pin the order of checks. An upload ticket is refused even though data is present,
  // and "***" for the unknown client "nobody" gives the base64 error because the data is decoded
  // before the client is looked up. The body "null" decodes to empty fields and so fails on
  // client_id, while " nope " is reported as "nope" because the id is trimmed first.
  std::vector<Case> cases = {
      {"torrent.list", "", "bad_request", "decode torrent.list body: unexpected end of JSON input"},
      {"diag.ping", "\"x\"", "bad_request", ""},
      {"torrent.list", R"({"client_id":5})", "bad_request", ""},
      {"torrent.pause", "{}", "bad_request", "torrents is required"},
      {"torrent.resume", R"({"torrents":[]})", "bad_request", "torrents is required"},
      {"torrent.remove", R"({"torrents":"a"})", "bad_request", ""},
      {"torrent.add_magnet", R"({"client_id":" ","magnet":"magnet:?xt=1"})", "bad_request",
       "client_id and magnet are required"},
      {"torrent.add_file", R"({"client_id":"a","name":"  "})", "bad_request", "client_id and name are required"},
      {"torrent.add_file", R"({"client_id":"a","name":"x.torrent","data":"AAAA","upload_ticket":"t"})",
       "not_implemented", "upload_ticket handling is not implemented in the companion runtime yet"},
      {"torrent.add_file", R"({"client_id":"a","name":"x.torrent"})", "bad_request",
       "data is required when upload_ticket is not provided"},
      {"torrent.add_file", R"({"client_id":"nobody","name":"x.torrent","data":"***"})", "bad_request",
       "data must be valid base64"},
      {"torrent.get_prefs", R"({"client_id":"   "})", "bad_request", "client_id is required"},
      {"torrent.set_prefs", "null", "bad_request", "client_id is required"},
      {"torrent.list", R"({"client_id":" nope "})", "client_not_found", "client nope is not configured"},
      {"torrent.get_prefs", R"({"client_id":"zz"})", "client_not_found", "client zz is not configured"},
      {"http.request", "{}", "not_implemented", ""},
  };
  for (const auto& c : cases) {
    Json reply = Send(c.kind, c.body);
    SCOPED_TRACE(c.kind + " " + c.body);
    EXPECT_EQ(LastKind(), "error");
    EXPECT_EQ(reply["code"], c.code);
    if (!c.message.empty()) {
      EXPECT_EQ(reply["message"], c.message);
    }
    // A bad request without a fixed text has to be a decoding failure, whose cause comes from the
    // JSON decoder. Only the prefix is compared: rfind with position 0 returns 0 exactly when the
    // message starts with it.
    if (c.code == "bad_request" && c.message.empty()) {
      EXPECT_EQ(reply["message"].get<std::string>().rfind("decode " + c.kind + " body: ", 0), 0u) << reply.dump();
    }
    // Details name the client an operation failed on, and none of these requests got that far.
    EXPECT_FALSE(reply.contains("details"));
  }
  auto events = Events(*app, "session.command.error");
  // One event for each failing case, so no failure is recorded twice or left out.
  ASSERT_EQ(events.size(), cases.size());
  EXPECT_EQ(events[0].level, "warn");
  EXPECT_EQ(events[0].message, "presence-session command failed");
  EXPECT_EQ(events[0].details["type"], "torrent.list");
  EXPECT_EQ(events[0].details["code"], "bad_request");
  // No failure touched the stored clients.
  EXPECT_EQ(Stored(*app).clients.size(), 2u);
}

TEST_F(SessionCommandLayer, DiagPingAndCompanionStatus) {
  Json pong = Send("diag.ping", R"({"at":5})");
  EXPECT_EQ(LastKind(), "diag.pong");
  EXPECT_EQ(pong["at"], 5);
  // The bound is in milliseconds since 1970. A time given in seconds, around 1.7 billion, would
  // fall far below it.
  EXPECT_GT(pong["received_at"].get<int64_t>(), 1'600'000'000'000);

  // Seeds both clients again to give them health states that no command has produced. Bravo
  // differs from Alpha in the case of its auth state and in having a last error.
  Seed(*app, [](config::Config& c) {
    c.clients = {QbtClient("a", "Alpha"), QbtClient("b", "Bravo")};
    c.clients[0].auth_state = "ok";
    c.clients[1].auth_state = "OK";
    c.clients[1].last_error = "boom";
  });
  Json status = Send("diag.companion_status", "");
  EXPECT_EQ(LastKind(), "diag.companion_status");
  EXPECT_EQ(status["agent_version"], "1.2.3");
  EXPECT_EQ(status["uptime_s"], 0);
  EXPECT_EQ(status["path"], "setup_required");
  ASSERT_EQ(status["clients"].size(), 2u);
  EXPECT_EQ(status["clients"][0]["reachable"], true);
  EXPECT_EQ(status["clients"][1]["reachable"], false);
  EXPECT_EQ(status["clients"][1]["last_error"], "boom");
}

// A body of "null" leaves client_id empty, which selects both clients in stored order. Client "a"
// succeeds and "b" fails, so the reply is an error without the torrents of "a", yet both outcomes
// are saved.
TEST_F(SessionCommandLayer, ListStopsAtTheFirstFailingClientAndRecordsBoth) {
  fakes.For("a")->list = [](const Context&, std::vector<adapter::TorrentSummary>* out) {
    adapter::TorrentSummary t;
    t.client_id = "a";
    t.hash = "h1";
    t.download_speed_bps = 7;
    t.added_at = base::Instant::FromUnix(1700000000, 0);
    out->push_back(t);
    return Error();
  };
  fakes.For("b")->list = [](const Context&, std::vector<adapter::TorrentSummary>*) {
    return adapter::NewUnreachableError(Error::New("connection refused"));
  };
  Json reply = Send("torrent.list", "null");
  EXPECT_EQ(LastKind(), "error");
  EXPECT_EQ(reply["code"], "client_unreachable");
  // The details name the client that failed, which the phone could not tell from a request that
  // named none.
  EXPECT_EQ(reply["details"], Json({{"client_id", "b"}}));
  auto cfg = Stored(*app);
  EXPECT_EQ(cfg.clients[0].auth_state, "ok");
  // The success of "a" is kept although the command as a whole was answered with an error.
  EXPECT_FALSE(cfg.clients[0].last_ok_at.IsZero());
  EXPECT_EQ(cfg.clients[1].auth_state, "unreachable");
  // The stored text and the text sent to the phone are the same.
  EXPECT_EQ(cfg.clients[1].last_error, reply["message"]);

  // Only the first client: its torrents, mapped.
  Json one = Send("torrent.list", R"({"client_id":" a "})");
  EXPECT_EQ(LastKind(), "torrent.list_result");
  ASSERT_EQ(one["torrents"].size(), 1u);
  EXPECT_EQ(one["torrents"][0]["dl_speed_bps"], 7);
  // The adapter's time of 1700000000 seconds goes out as milliseconds, hence the three extra
  // zeros.
  EXPECT_EQ(one["torrents"][0]["added_at"], 1700000000000);
}

// With no clients the listing loop does not run, and the reply still holds an empty array instead
// of leaving the field out.
TEST_F(SessionCommandLayer, ListWithoutClientsAnswersAnEmptyListAndSaves) {
  Seed(*app, [](config::Config& c) { c.clients.clear(); });
  Json reply = Send("torrent.list", "{}");
  EXPECT_EQ(LastKind(), "torrent.list_result");
  EXPECT_EQ(reply, Json({{"torrents", Json::array()}}));
}

TEST_F(SessionCommandLayer, OversizedReplyBecomesAnInternalErrorAndTheSessionGoesOn) {
  fakes.For("a")->list = [](const Context&, std::vector<adapter::TorrentSummary>* out) {
    // The hash, name, state and path alone take at least 40 + 37 + 11 + 20 = 108 bytes per
    // torrent. Times 3000 that is 324000 bytes, above the frame limit of 262144 even before any
    // field names.
    for (int i = 0; i < 3000; ++i) {
      adapter::TorrentSummary t;
      t.client_id = "a";
      t.hash = std::string(40, 'a' + i % 6);
      t.name = "Some.Linux.Distribution.Release." + std::to_string(i) + ".iso";
      t.state = "downloading";
      t.save_path = "/srv/downloads/linux";
      out->push_back(t);
    }
    return Error();
  };
  Json reply = Send("torrent.list", R"({"client_id":"a"})", "big-sid");
  EXPECT_EQ(LastKind(), "error");
  EXPECT_EQ(reply["code"], "internal_error");
  // The message states the limit in bytes, so the cause can be recognised from the reply.
  EXPECT_NE(reply["message"].get<std::string>().find("262144"), std::string::npos);
  // The session still answers.
  Send("diag.ping", R"({"at":1})", "big-sid");
  EXPECT_EQ(LastKind(), "diag.pong");
}

// The adapters refuse a list with more torrents than this while reading it:
// that many torrents, each as short as a torrent can be, never fit a reply.
TEST_F(SessionCommandLayer, ListsTheAdaptersRefuseCouldNeverBeSent) {
  fakes.For("a")->list = [](const Context&, std::vector<adapter::TorrentSummary>* out) {
    adapter::TorrentSummary shortest;
    shortest.client_id = "a";
    // The script hands over one torrent more than the limit and reports success, so it is the size
    // of the reply that fails here. Should this list ever go out as a normal reply, the adapters'
    // limit would be refusing lists that fit.
    out->assign(adapter::kMaxListedTorrents + 1, shortest);
    return Error();
  };
  Json reply = Send("torrent.list", R"({"client_id":"a"})");
  EXPECT_EQ(LastKind(), "error");
  EXPECT_EQ(reply["code"], "internal_error");
}

TEST_F(SessionCommandLayer, HugeControlListStillGetsOneAnswer) {
  Json refs = Json::array();
  // The client is not configured, so no adapter is called and each reference becomes one error
  // entry. An entry has 39 bytes of text, 22 of JSON framing and at least one digit of hash, so
  // 6000 of them pass 370000 bytes against a limit of 262144.
  for (int i = 0; i < 6000; ++i) refs.push_back({{"client_id", "unknown-client"}, {"hash", std::to_string(i)}});
  Json reply = Send("torrent.pause", Json{{"torrents", refs}}.dump());
  // 6000 error entries do not fit in one frame: the phone is told so.
  EXPECT_EQ(LastKind(), "error");
  EXPECT_EQ(reply["code"], "internal_error");
  // A second command on the same writer shows that the oversized answer did not end the session.
  Send("diag.ping", R"({"at":2})");
  EXPECT_EQ(LastKind(), "diag.pong");
}

TEST_F(SessionCommandLayer, ControlGroupsByClientAndNeverDeletesData) {
  std::vector<std::string> seen;
  // Starts as true so that the later check for false can pass only if the script ran and was given
  // false.
  bool deleted_data = true;
  fakes.For("a")->control = [&](const Context&, const std::string& action, const std::vector<adapter::TorrentRef>& r,
                                bool del, adapter::ControlResult* out) {
    for (auto& x : r) seen.push_back(action + ":" + x.hash);
    deleted_data = del;
    out->updated = static_cast<int64_t>(r.size());
    // The script reports a refused torrent while still returning no error, which is a partial
    // success.
    out->errors.push_back({"h9", "not found"});
    return Error();
  };
  // Five references exercise the grouping: " h1 " is trimmed, the empty hash is skipped, the
  // second "h1" is kept as a duplicate, and the two for "x" are collected into one group although
  // they are not adjacent.
  Json reply = Send("torrent.remove", R"({"torrents":[{"client_id":"a","hash":" h1 "},{"client_id":"x","hash":"h2"},
      {"client_id":"a","hash":""},{"client_id":"x","hash":"h3"},{"client_id":"a","hash":"h1"}]})");
  EXPECT_EQ(LastKind(), "torrent.remove_result");
  EXPECT_EQ(seen, (std::vector<std::string>{"remove:h1", "remove:h1"}));
  EXPECT_FALSE(deleted_data);
  EXPECT_EQ(reply["updated"], 2);
  // Errors follow the groups in the order their clients first appear. The adapter's own "h9" for
  // "a" therefore comes before the two entries for "x".
  EXPECT_EQ(reply["errors"], Json::parse(R"([{"hash":"h9","error":"not found"},
      {"hash":"h2","error":"client x is not configured"},{"hash":"h3","error":"client x is not configured"}])"));
  // An error on a single torrent does not count against the client, which did answer.
  EXPECT_EQ(Stored(*app).clients[0].auth_state, "ok");
}

TEST_F(SessionCommandLayer, OneClientCommandsPassTheirInputsAndMarkHealth) {
  adapter::AddMagnetInput got_magnet;
  fakes.For("a")->add_magnet = [&](const Context&, const adapter::AddMagnetInput& in, adapter::AddResult* out) {
    got_magnet = in;
    *out = {"", false, "duplicate"};
    return Error();
  };
  Json add = Send("torrent.add_magnet", R"({"client_id":" a ","magnet":" magnet:?xt=urn:btih:1 ","paused":true})");
  EXPECT_EQ(LastKind(), "torrent.add_magnet_result");
  // An addition turned down by the daemon is a normal result with accepted set to false, not an
  // error frame. The empty hash is left out of the JSON.
  EXPECT_EQ(add, Json({{"accepted", false}, {"error", "duplicate"}}));
  // The client id is trimmed to find the client, but the magnet reaches the adapter with its
  // spaces.
  EXPECT_EQ(got_magnet.magnet, " magnet:?xt=urn:btih:1 ");
  EXPECT_TRUE(got_magnet.paused);

  std::string file_bytes;
  fakes.For("a")->add_file = [&](const Context&, const adapter::AddTorrentFileInput& in, adapter::AddResult* out) {
    file_bytes = in.data;
    *out = {"abc", true, ""};
    return Error();
  };
  std::string data = base::Base64StdEncode("d8:announce0:e");
  // Puts an escaped line break after the eighth of the 20 base64 characters. JSON decoding turns
  // it into a real CR and LF inside the data, which the base64 decoder has to skip.
  Json file = Send("torrent.add_file", R"({"client_id":"a","name":"x.torrent","data":")" + data.substr(0, 8) +
                                           "\\r\\n" + data.substr(8) + R"("})");
  EXPECT_EQ(LastKind(), "torrent.add_file_result");
  EXPECT_EQ(file["hash"], "abc");
  EXPECT_EQ(file_bytes, "d8:announce0:e");

  adapter::Preferences set;
  fakes.For("a")->set_prefs = [&](const Context&, const adapter::Preferences& p) {
    set = p;
    return Error();
  };
  Json prefs = Send("torrent.set_prefs", R"({"client_id":"a ","prefs":{"dl_limit_bps":100}})");
  EXPECT_EQ(LastKind(), "torrent.prefs_result");
  // The reply repeats the client id as it was sent, trailing space included, and holds only the
  // preference that was set.
  EXPECT_EQ(prefs, Json::parse(R"({"client_id":"a ","prefs":{"dl_limit_bps":100}})"));
  EXPECT_EQ(set.download_limit_bps, 100);
  // Absent preferences arrive as unset optionals, not as zero or false, so the adapter can tell
  // "leave alone" from "set to 0".
  EXPECT_FALSE(set.upload_limit_bps.has_value());
  EXPECT_FALSE(set.alt_speed_enabled.has_value());

  fakes.For("a")->get_prefs = [&](const Context&, adapter::Preferences* p) {
    p->alt_speed_enabled = false;
    p->save_path = "/x";
    return Error();
  };
  Json got = Send("torrent.get_prefs", R"({"client_id":"a"})");
  // An explicit false is sent, unset values are left out, and the adapter's save_path has no place
  // in the reply.
  EXPECT_EQ(got, Json::parse(R"({"client_id":"a","prefs":{"alt_speed_enabled":false}})"));

  fakes.For("a")->get_prefs = [&](const Context&, adapter::Preferences*) {
    return adapter::NewUnauthorisedError("login refused");
  };
  Json refused = Send("torrent.get_prefs", R"({"client_id":" a"})");
  EXPECT_EQ(refused["code"], "client_unauthorised");
  // The client was found and opened, so the failure names the id as requested, with its leading
  // space.
  EXPECT_EQ(refused["details"]["client_id"], " a");
  auto rec = Stored(*app).clients[0];
  EXPECT_EQ(rec.auth_state, "unauthorised");
  EXPECT_EQ(rec.last_error, "login refused");
  EXPECT_FALSE(rec.last_ok_at.IsZero()) << "an earlier success stays";

  // An error that is neither of the adapter's unreachable or unauthorised kinds falls back to the
  // general code.
  fakes.For("a")->get_prefs = [&](const Context&, adapter::Preferences*) { return Error::New("odd reply"); };
  EXPECT_EQ(Send("torrent.get_prefs", R"({"client_id":"a"})")["code"], "client_error");
}

// A daemon that accepts the connection and never answers is cut at the
// operation's deadline and recorded as unreachable.
TEST(SessionCommandsDeadline, HangingDaemonIsCutAtTheDeadline) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  // Zeroed, so the port is 0 and the kernel picks a free one. That port is read back with
  // getsockname below.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 16), 0);  // never accepted: the kernel completes the handshake, nothing answers
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);

  TempDir dir;
  // No fake registry is passed, so the operation goes over the network to the port above.
  Options o = TestOptions(dir.path());
  o.timing.client_operation_timeout = 300ms;
  auto app = MustNew(o);
  Seed(*app, [&](config::Config& c) { c.clients = {QbtClient("q", "Hangs", port)}; });
  RecordingWriter w;
  auto start = std::chrono::steady_clock::now();
  // Handle itself succeeds: the timeout is an answer to the phone, not a reason to end the
  // session.
  ASSERT_FALSE(SessionCommands(*app).Handle(Context::Background(), w, Request("torrent.list", "{}")));
  // The limit is 300 ms. The bound of 10 seconds leaves room for a slow machine and still catches
  // a call that ignores the deadline.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  Json reply = BodyOf(w.Last());
  EXPECT_EQ(w.Last().t, "error");
  EXPECT_EQ(reply["code"], "client_unreachable") << reply.dump();
  auto rec = Stored(*app).clients[0];
  EXPECT_EQ(rec.auth_state, "unreachable");
  EXPECT_FALSE(rec.last_error.empty());
  // The socket stays open until here because a closed port would refuse the connection at once,
  // and the deadline would not be reached.
  close(fd);
}

// A client deleted while a command runs stays deleted, and one added
// meanwhile stays added.
TEST_F(SessionCommandLayer, ConcurrentEditsSurviveACommandsHealthSave) {
  Gate gate;
  fakes.For("a")->list = [&](const Context&, std::vector<adapter::TorrentSummary>*) {
    // Holds the command inside its adapter call, after it has loaded the configuration and before
    // it saves its health mark.
    gate.Arrive();
    return Error();
  };
  std::thread cmd([&] {
    // The thread writes to its own recorder, so the fixture's writer is not shared between
    // threads.
    RecordingWriter w;
    EXPECT_FALSE(
        SessionCommands(*app).Handle(Context::Background(), w, Request("torrent.list", R"({"client_id":"a"})")));
    EXPECT_EQ(w.Last().t, "torrent.list_result");
  });
  // Without this wait the deletion could come before the command loads the configuration, and the
  // command would then answer that "a" is not configured.
  gate.WaitArrived();
  ASSERT_FALSE(app->DeleteClient(Context::Background(), "a"));
  ASSERT_TRUE(app->SaveClient(Context::Background(), QbtClient("c", "Charlie")).ok());
  // Has to come before the join, since the thread waits in the adapter until the gate opens.
  gate.Open();
  cmd.join();
  auto cfg = Stored(*app);
  // The mark for "a" finds no record and is dropped, and "c" is still there because the mark is
  // applied to a fresh load, not to the command's earlier copy.
  ASSERT_EQ(cfg.clients.size(), 2u);
  EXPECT_EQ(cfg.clients[0].id, "b");
  EXPECT_EQ(cfg.clients[1].id, "c");
}

// A failed write leaves no way to answer, so it goes back to the caller, with its text unchanged.
TEST_F(SessionCommandLayer, WriterFailureIsTheOnlyErrorReturned) {
  writer.FailWith(Error::New("write deadline passed"));
  Error err = SessionCommands(*app).Handle(Context::Background(), writer, Request("diag.ping", R"({"at":1})"));
  EXPECT_EQ(err.Text(), "write deadline passed");
}

}  // namespace
}  // namespace vc::runtime
