// The Deluge adapter against a real deluged + deluge-web on loopback.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "companion/testing/adapter/adapter_test_support.h"
#include "companion/testing/daemons/daemon.h"

namespace vc::adapter {
namespace {

using namespace testing_support;
using vc::testing::DaemonKind;

class DelugeDaemonTest : public RealDaemonTest {
 protected:
  // The web interface starts detached: the first login attaches it.
  static void SetUpTestSuite() { StartDaemon(DaemonKind::kDeluge); }

  // The user name is empty because the login sends only a password.
  static config::ClientConfig Good() {
    return Record("deluge", daemon_->host(), daemon_->port(), "", daemon_->password());
  }
};

TEST_F(DelugeDaemonTest, WrongPasswordIsUnauthorisedButReachable) {
  auto cfg = Good();
  cfg.password = "wrong";
  auto c = Open(cfg);
  Health h;
  // The client logs in on its first RPC, so the wrong password shows up here and not in Open.
  base::Error err = c->Health(Ctx(), &h);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "Deluge credentials were rejected");
  EXPECT_EQ(AuthStateForError(err), "unauthorised");
  // A rejected password is still an answer, so the client counts as reachable; only the auth state
  // reports the problem.
  EXPECT_TRUE(h.reachable);
  EXPECT_EQ(h.auth_state, "unauthorised");
}

TEST_F(DelugeDaemonTest, HealthAttachesTheWebInterfaceAndReportsCapabilities) {
  auto c = Open(Good());
  Health h;
  base::Error err = c->Health(Ctx(), &h);
  ASSERT_FALSE(err) << err.Text() << "\n" << daemon_->LogTail();
  EXPECT_EQ(h.auth_state, "ok");
  EXPECT_TRUE(h.version.empty());
  // Equals the number of entries Health puts in its map, so adding a capability there means
  // changing this count too.
  EXPECT_EQ(h.capabilities.size(), 7u);
  EXPECT_EQ(h.capabilities.at("api"), "deluge_json_rpc");
  EXPECT_EQ(h.capabilities.at("supports_labels"), true);  // the Label plugin is on
  EXPECT_EQ(h.capabilities.at("path_hints"), nlohmann::json::array({daemon_->download_dir()}));
}

TEST_F(DelugeDaemonTest, MagnetAddListPauseResumeRemove) {
  auto c = Open(Good());
  std::string hash;
  std::string magnet = vc::testing::FakeMagnet("dg-magnet", &hash);
  AddResult added;
  base::Error err = c->AddMagnet(Ctx(), {magnet, "", {}, false}, &added);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_TRUE(added.accepted);
  EXPECT_EQ(added.hash, hash);

  std::vector<TorrentSummary> list = List(*c);
  const TorrentSummary* t = Find(list, hash);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->client_id, "c1");
  // The add passed an empty save path, so no download_location was sent and the daemon's default
  // directory applies.
  EXPECT_EQ(t->save_path, daemon_->download_dir());
  EXPECT_TRUE(t->labels.empty());

  // Deluge refuses a torrent it already has.
  AddResult again;
  err = c->AddMagnet(Ctx(), {magnet, "", {}, false}, &again);
  ASSERT_TRUE(err);
  EXPECT_FALSE(again.accepted);
  EXPECT_EQ(err.Text().rfind("deluge RPC error: ", 0), 0u) << err.Text();
  // The refusal is a plain RPC error without auth detail. It must not read as unauthorised, or
  // RpcWithAuth would log in and repeat the add.
  EXPECT_EQ(AuthStateForError(err), "unknown");

  ControlResult r;
  ASSERT_FALSE(c->Pause(Ctx(), {{hash}}, &r));
  EXPECT_EQ(r.updated, 1);
  // The daemon may report the new state some time after it accepts the call, hence the polling.
  // The fresh listing is assigned to list inside the lambda because t points into it and would
  // dangle if it came from a temporary.
  EXPECT_TRUE(Eventually([&] {
    t = Find(list = List(*c), hash);
    return t && t->state == "paused";
  }));
  ASSERT_FALSE(c->Resume(Ctx(), {{hash}}, &r));
  EXPECT_TRUE(Eventually([&] {
    t = Find(list = List(*c), hash);
    return t && t->state != "paused";
  }));
  ASSERT_FALSE(c->Remove(Ctx(), {{hash}}, false, &r));
  EXPECT_EQ(r.updated, 1);
  // Comparing with nullptr is fine on a temporary list, since the pointer is never followed.
  EXPECT_EQ(Find(List(*c), hash), nullptr);
}

TEST_F(DelugeDaemonTest, TorrentFileAddAndRemoveKeepsData) {
  auto tt = vc::testing::MakeTestTorrent("dg-file.txt");
  std::string data_path = daemon_->download_dir() + "/dg-file.txt";
  // The content is in place before the add, so the daemon can verify it and reach seeding without
  // any peer. The later size and existence checks rely on this file as well.
  std::ofstream(data_path, std::ios::binary) << tt.content;
  auto c = Open(Good());
  AddResult added;
  // The name of two spaces is trimmed to nothing and exercises the fallback file name in
  // AddTorrentFile.
  base::Error err = c->AddTorrentFile(Ctx(), {"  ", tt.data, "", {}, false}, &added);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_TRUE(added.accepted);
  EXPECT_EQ(added.hash, tt.info_hash);
  const TorrentSummary* t = nullptr;
  // Declared outside the lambda so that t stays valid for the checks that follow the polling.
  std::vector<TorrentSummary> list;
  ASSERT_TRUE(Eventually([&] {
    list = List(*c);
    t = Find(list, tt.info_hash);
    return t && t->state == "seeding";
  })) << (t ? t->state : "missing");
  EXPECT_EQ(t->progress, 1.0);
  EXPECT_EQ(t->size_bytes, static_cast<int64_t>(tt.content.size()));

  ControlResult r;
  ASSERT_FALSE(c->Remove(Ctx(), {{tt.info_hash}}, false, &r));
  EXPECT_EQ(Find(List(*c), tt.info_hash), nullptr);
  // Remove was called with delete_data false, so the torrent leaves the list while its file stays
  // on disk.
  EXPECT_TRUE(std::filesystem::exists(data_path));
}

TEST_F(DelugeDaemonTest, PreferencesReadButNeverWritten) {
  auto c = Open(Good());
  Preferences p;
  ASSERT_FALSE(c->GetPreferences(Ctx(), &p));
  EXPECT_EQ(p.save_path, daemon_->download_dir());
  EXPECT_EQ(p.start_paused_enabled, std::optional<bool>(false));
  // The Deluge mapping never fills this field, so it must stay unset rather than turn into a zero
  // limit.
  EXPECT_FALSE(p.max_active_downloads.has_value());
  Preferences w;
  w.save_path = "/x";
  // The refusal comes from the adapter itself without a request, so the daemon's configuration is
  // untouched whatever w holds.
  base::Error err = c->SetPreferences(Ctx(), w);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "deluge preference updates are not implemented in the shared companion yet");
}

// Last: stops the daemon and starts it again.
TEST_F(DelugeDaemonTest, StoppedDaemonIsUnreachable) {
  ASSERT_FALSE(daemon_->Stop());
  // Opening works while the daemon is down; the failure appears with the first request, in Health.
  auto c = Open(Good());
  Health h;
  base::Error err = c->Health(Ctx(), &h);
  ASSERT_TRUE(err);
  EXPECT_EQ(AuthStateForError(err), "unreachable");
  EXPECT_FALSE(h.reachable);
  // Restarted so that the shared daemon is running again, and a new client then shows that it
  // accepts logins. Good() is evaluated again and so reads the current host, port and password.
  ASSERT_FALSE(daemon_->Restart());
  auto again = Open(Good());
  EXPECT_FALSE(again->Health(Ctx(), &h)) << h.last_error;
}

}  // namespace
}  // namespace vc::adapter
