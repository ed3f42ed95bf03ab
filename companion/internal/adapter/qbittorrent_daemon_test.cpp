// The qBittorrent adapter against a real qbittorrent-nox on loopback.
#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "companion/testing/adapter/adapter_test_support.h"
#include "companion/testing/daemons/daemon.h"

namespace vc::adapter {
namespace {

using namespace testing_support;
using vc::testing::DaemonKind;

// One daemon serves the whole suite, so torrents and settings left behind by one case are seen by
// those after it.
class QBittorrentDaemonTest : public RealDaemonTest {
 protected:
  static void SetUpTestSuite() { StartDaemon(DaemonKind::kQBittorrent); }

  // Built anew on each call, so it reads the daemon's current address and a case may change its
  // copy freely.
  static config::ClientConfig Good() {
    return Record("qbittorrent", daemon_->host(), daemon_->port(), daemon_->username(), daemon_->password());
  }
};

TEST_F(QBittorrentDaemonTest, WrongPasswordIsUnauthorisedButReachable) {
  auto cfg = Good();
  cfg.password = "wrong";
  auto c = Open(cfg);
  Health h;
  base::Error err = c->Health(Ctx(), &h);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "qBittorrent credentials were rejected");
  EXPECT_EQ(AuthStateForError(err), "unauthorised");
  // The login request was answered, so the client counts as reachable although it refused the
  // password.
  EXPECT_TRUE(h.reachable);
  EXPECT_EQ(h.auth_state, "unauthorised");
}

TEST_F(QBittorrentDaemonTest, HealthReportsVersionAndCapabilities) {
  auto c = Open(Good());
  Health h;
  base::Error err = c->Health(Ctx(), &h);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_TRUE(h.reachable);
  EXPECT_EQ(h.auth_state, "ok");
  // A search that starts at position 0 can match only there, so this tests the prefix. The adapter
  // trims the version but keeps its leading "v".
  EXPECT_EQ(h.version.rfind("v4.", 0), 0u) << h.version;
  // A capability added to or dropped from the adapter's map changes this count.
  EXPECT_EQ(h.capabilities.size(), 8u);
  EXPECT_EQ(h.capabilities.at("api"), "qbittorrent_webui_v2");
  EXPECT_EQ(h.capabilities.at("version"), h.version);
  EXPECT_TRUE(h.capabilities.at("max_active_downloads").is_number());
  EXPECT_EQ(h.capabilities.at("supports_torrent_upload"), true);
  EXPECT_FALSE(c->Close());
}

TEST_F(QBittorrentDaemonTest, MagnetAddListPauseResumeRemove) {
  auto c = Open(Good());
  std::string hash;
  // FakeMagnet also hands back the hash in the link, to compare with the one the adapter extracts.
  std::string magnet = vc::testing::FakeMagnet("qbt-magnet", &hash);
  AddResult added;
  // The padding and the blank label are dropped by the adapter, which leaves "films" as the
  // category and "new" and "hd" as tags.
  base::Error err = c->AddMagnet(Ctx(), {magnet, "", {" films ", "", "new", "hd"}, false}, &added);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_TRUE(added.accepted);
  EXPECT_EQ(added.hash, hash);

  const TorrentSummary* t = nullptr;
  std::vector<TorrentSummary> list;
  // The torrent may appear in the list some time after the add returns, hence the polling. t
  // points into list, so it has to be looked up again each time list is assigned.
  ASSERT_TRUE(Eventually([&] { list = List(*c); return (t = Find(list, hash)) != nullptr; }));
  EXPECT_EQ(t->client_id, "c1");
  // Fetching metadata, or waiting for a download slot.
  EXPECT_TRUE(t->state == "downloading" || t->state == "queued") << t->state;
  // Only the start is compared, so a directory below the download directory passes too.
  EXPECT_EQ(t->save_path.rfind(daemon_->download_dir(), 0), 0u) << t->save_path;
  // The category first; the client lists tags in its own order.
  ASSERT_EQ(t->labels.size(), 3u);
  EXPECT_EQ(t->labels[0], "films");
  EXPECT_EQ(std::set<std::string>(t->labels.begin() + 1, t->labels.end()), (std::set<std::string>{"new", "hd"}));
  EXPECT_TRUE(t->added_at.has_value());

  // The same link again is refused by the client in a 200 reply.
  AddResult again;
  err = c->AddMagnet(Ctx(), {magnet, "", {}, false}, &again);
  EXPECT_TRUE(err);
  EXPECT_FALSE(again.accepted);
  EXPECT_EQ(again.error, "qBittorrent refused the torrent");

  // Shared by the three control calls; the adapter resets it at the start of each, so a count of 1
  // is never left over.
  ControlResult r;
  ASSERT_FALSE(c->Pause(Ctx(), {{hash}}, &r));
  EXPECT_EQ(r.updated, 1);
  // The control reply can arrive before the state changes. The mapping reports both pausedDL and
  // stoppedDL as "paused", so either client spelling passes.
  EXPECT_TRUE(Eventually([&] {
    list = List(*c);
    t = Find(list, hash);
    return t && t->state == "paused";
  }));
  ASSERT_FALSE(c->Resume(Ctx(), {{hash}}, &r));
  EXPECT_EQ(r.updated, 1);
  // Any other state will do, since a resumed magnet may be fetching metadata or waiting in a
  // queue.
  EXPECT_TRUE(Eventually([&] {
    list = List(*c);
    t = Find(list, hash);
    return t && t->state != "paused";
  }));
  ASSERT_FALSE(c->Remove(Ctx(), {{hash}}, false, &r));
  EXPECT_EQ(r.updated, 1);
  EXPECT_TRUE(Eventually([&] { return Find(List(*c), hash) == nullptr; }));
  EXPECT_FALSE(c->Close());
}

TEST_F(QBittorrentDaemonTest, TorrentFileAddAndRemoveKeepsData) {
  auto tt = vc::testing::MakeTestTorrent("qbt-file.txt");
  std::string data_path = daemon_->download_dir() + "/qbt-file.txt";
  // The unnamed stream is closed at the end of this statement, so the content is in the file
  // before the torrent is added.
  std::ofstream(data_path, std::ios::binary) << tt.content;
  auto c = Open(Good());
  AddResult added;
  base::Error err = c->AddTorrentFile(Ctx(), {"qbt-file.torrent", tt.data, "", {}, false}, &added);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_TRUE(added.accepted);
  // An add by file reports no hash, so the torrent is looked up below by the hash MakeTestTorrent
  // gives.
  EXPECT_TRUE(added.hash.empty());
  std::vector<TorrentSummary> list;
  const TorrentSummary* t = nullptr;
  // Checked against the data already on disk: complete, and seeding.
  ASSERT_TRUE(Eventually([&] {
    list = List(*c);
    t = Find(list, tt.info_hash);
    return t && t->state == "seeding";
  })) << (t ? t->state : "missing");
  EXPECT_EQ(t->progress, 1.0);
  EXPECT_EQ(t->size_bytes, static_cast<int64_t>(tt.content.size()));

  // Bytes that are no torrent are refused with the client's own words.
  AddResult bad;
  err = c->AddTorrentFile(Ctx(), {"junk.torrent", "not a torrent", "", {}, false}, &bad);
  ASSERT_TRUE(err);
  EXPECT_FALSE(bad.accepted);
  // This refusal comes as an HTTP error status, so the text is DoAuthenticated's, unlike the
  // duplicate magnet that PostAdd recognises in a 200 reply.
  EXPECT_NE(err.Text().find("qBittorrent request failed with status 415"), std::string::npos) << err.Text();

  ControlResult r;
  ASSERT_FALSE(c->Remove(Ctx(), {{tt.info_hash}}, false, &r));
  EXPECT_TRUE(Eventually([&] { return Find(List(*c), tt.info_hash) == nullptr; }));
  // The torrent was removed with delete_data false, so its file has to remain after the list no
  // longer shows it.
  EXPECT_TRUE(std::filesystem::exists(data_path));
}

TEST_F(QBittorrentDaemonTest, PreferencesReadAndWrite) {
  auto c = Open(Good());
  Preferences p;
  ASSERT_FALSE(c->GetPreferences(Ctx(), &p));
  EXPECT_EQ(p.save_path, daemon_->download_dir());
  // The parser adds the temporary path only when it is enabled and differs from the save path, so
  // one hint is expected.
  EXPECT_EQ(p.path_hints, std::vector<std::string>{daemon_->download_dir()});
  ASSERT_TRUE(p.start_paused_enabled.has_value());
  EXPECT_FALSE(*p.start_paused_enabled);
  ASSERT_TRUE(p.max_active_downloads.has_value());

  std::string other = daemon_->root_dir() + "/elsewhere";
  Preferences w;
  // SetPreferences trims the path, so the value read back below has no padding.
  w.save_path = " " + other + " ";
  w.start_paused_enabled = true;
  w.download_limit_bps = 2048 * 1024;
  w.upload_limit_bps = 4096 * 1024;
  w.max_active_downloads = 7;
  w.alt_speed_enabled = false;
  // SetPreferences sends no key for the hints, so this value does not leave the adapter.
  w.path_hints = {"/never/written"};
  ASSERT_FALSE(c->SetPreferences(Ctx(), w));

  Preferences back;
  ASSERT_FALSE(c->GetPreferences(Ctx(), &back));
  // GetPreferences prefers the default save path endpoint, so this also shows that the endpoint
  // follows a written save_path.
  EXPECT_EQ(back.save_path, other);
  EXPECT_EQ(back.start_paused_enabled, std::optional<bool>(true));
  EXPECT_EQ(back.download_limit_bps, std::optional<int64_t>(2048 * 1024));
  EXPECT_EQ(back.upload_limit_bps, std::optional<int64_t>(4096 * 1024));
  EXPECT_EQ(back.max_active_downloads, std::optional<int64_t>(7));

  // Restore what the other cases expect.
  Preferences restore;
  restore.save_path = daemon_->download_dir();
  restore.start_paused_enabled = false;
  // Fields without a value are left out of the request, so this touches only the path and the
  // start setting.
  ASSERT_FALSE(c->SetPreferences(Ctx(), restore));
}

// Last: stops the daemon and starts it again.
TEST_F(QBittorrentDaemonTest, StoppedDaemonIsUnreachable) {
  // An Error converts to true when it holds a failure, so ASSERT_FALSE means the stop succeeded.
  ASSERT_FALSE(daemon_->Stop());
  auto c = Open(Good());
  Health h;
  base::Error err = c->Health(Ctx(), &h);
  ASSERT_TRUE(err);
  EXPECT_EQ(AuthStateForError(err), "unreachable");
  EXPECT_FALSE(h.reachable);
  EXPECT_EQ(h.auth_state, "unreachable");
  std::vector<TorrentSummary> list;
  // The adapter holds no session cookie, so both calls already fail at the login request.
  EXPECT_EQ(AuthStateForError(c->ListTorrents(Ctx(), &list)), "unreachable");

  ASSERT_FALSE(daemon_->Restart());
  // The record is read again after the restart, in case the daemon's address has changed.
  auto again = Open(Good());
  EXPECT_FALSE(again->Health(Ctx(), &h)) << h.last_error;
}

}  // namespace
}  // namespace vc::adapter
