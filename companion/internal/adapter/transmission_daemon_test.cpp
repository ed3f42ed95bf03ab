// The Transmission adapter against a real transmission-daemon on loopback.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "companion/testing/adapter/adapter_test_support.h"
#include "companion/testing/daemons/daemon.h"

namespace vc::adapter {
namespace {

using namespace testing_support;
using vc::testing::DaemonKind;

// The whole suite talks to one daemon, so what a test changes there is still in place for the
// next. Tests that add torrents remove them again, and the one that writes preferences puts the
// old values back.
class TransmissionDaemonTest : public RealDaemonTest {
 protected:
  static void SetUpTestSuite() { StartDaemon(DaemonKind::kTransmission); }

  // Builds the record afresh from the daemon's current address and login, so a test may alter its
  // copy without touching the others.
  static config::ClientConfig Good() {
    return Record("transmission", daemon_->host(), daemon_->port(), daemon_->username(), daemon_->password());
  }
};

// One wrong login only: the daemon locks everyone out after 100.
TEST_F(TransmissionDaemonTest, WrongPasswordIsUnauthorisedButReachable) {
  auto cfg = Good();
  cfg.password = "wrong";
  auto c = Open(cfg);
  Health h;
  // Health returns an error and still fills h. A 401 is an answer from the daemon, so reachable
  // stays true while auth_state says the login was refused.
  base::Error err = c->Health(Ctx(), &h);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "Transmission authentication failed: HTTP 401");
  EXPECT_EQ(AuthStateForError(err), "unauthorised");
  EXPECT_TRUE(h.reachable);
  EXPECT_EQ(h.auth_state, "unauthorised");
}

TEST_F(TransmissionDaemonTest, HealthReportsVersionAndCapabilities) {
  auto c = Open(Good());
  Health h;
  base::Error err = c->Health(Ctx(), &h);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(h.auth_state, "ok");
  // rfind from position 0 matches only at the start, so text after the number is allowed: "3.00
  // (build)" passes and "13.00" does not.
  EXPECT_EQ(h.version.rfind("3.00", 0), 0u) << h.version;
  // The count is exact, so adding or dropping a capability in the adapter means changing this
  // number too.
  EXPECT_EQ(h.capabilities.size(), 9u);
  EXPECT_EQ(h.capabilities.at("api"), "transmission_rpc");
  EXPECT_EQ(h.capabilities.at("supports_labels"), true);  // RPC version 16
  EXPECT_EQ(h.capabilities.at("supports_groups"), false);
  EXPECT_EQ(h.capabilities.at("supports_preferences_write"), false);
  EXPECT_EQ(h.capabilities.at("path_hints"), nlohmann::json::array({daemon_->download_dir()}));
}

TEST_F(TransmissionDaemonTest, MagnetAddListPauseResumeRemove) {
  // An adapter that checked health first knows the daemon has labels.
  auto c = Open(Good());
  Health h;
  ASSERT_FALSE(c->Health(Ctx(), &h));
  std::string hash;
  std::string magnet = vc::testing::FakeMagnet("tr-magnet", &hash);
  AddResult added;
  // The labels are untidy on purpose: " films " must come back trimmed and the empty one must
  // vanish, leaving the two compared below.
  base::Error err = c->AddMagnet(Ctx(), {magnet, "", {" films ", "", "hd"}, false}, &added);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_TRUE(added.accepted);
  EXPECT_EQ(added.hash, hash);

  std::vector<TorrentSummary> list = List(*c);
  const TorrentSummary* t = Find(list, hash);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->client_id, "c1");
  EXPECT_EQ(t->save_path, daemon_->download_dir());
  EXPECT_EQ(t->labels, (std::vector<std::string>{"films", "hd"}));
  EXPECT_FALSE(t->eta_s.has_value());  // no estimate without metadata

  // A duplicate counts as accepted, with the existing torrent's hash.
  AddResult again;
  ASSERT_FALSE(c->AddMagnet(Ctx(), {magnet, "", {}, false}, &again));
  EXPECT_TRUE(again.accepted);
  EXPECT_EQ(again.hash, hash);

  // A stop that reaches the daemon before its own start of a new torrent is
  // lost (daemon behaviour), so wait for the torrent to run first.
  ASSERT_TRUE(Eventually([&] {
    // The list is replaced before Find runs, so t points into the new one. A t kept from the
    // previous round would dangle once list is assigned.
    t = Find(list = List(*c), hash);
    return t && t->state == "downloading";
  })) << (t ? t->state : "missing");
  ControlResult r;
  // The second reference holds only blanks. It must not count as a torrent, hence one update and
  // not two.
  ASSERT_FALSE(c->Pause(Ctx(), {{hash}, {"  "}}, &r));
  EXPECT_EQ(r.updated, 1);
  // stopped with no progress at all
  EXPECT_TRUE(Eventually([&] {
    t = Find(list = List(*c), hash);
    // MapTransmissionState calls a stopped torrent "paused" only when percentDone is above 0. This
    // magnet has fetched nothing, so "unknown" is the sign that the stop took effect.
    return t && t->state == "unknown";
  })) << (t ? t->state : "missing");  // stopped with no progress at all
  ASSERT_FALSE(c->Resume(Ctx(), {{hash}}, &r));
  EXPECT_EQ(r.updated, 1);
  EXPECT_TRUE(Eventually([&] {
    t = Find(list = List(*c), hash);
    // Any other state will do, since a resumed torrent may be queued before it downloads.
    return t && t->state != "unknown";
  }));
  ASSERT_FALSE(c->Remove(Ctx(), {{hash}}, false, &r));
  EXPECT_EQ(r.updated, 1);
  // The list is a temporary that ends with this statement, so the pointer may be compared with
  // null but not kept.
  EXPECT_EQ(Find(List(*c), hash), nullptr);
}

TEST_F(TransmissionDaemonTest, TorrentFileAddAndRemoveKeepsData) {
  auto tt = vc::testing::MakeTestTorrent("tr-file.txt");
  std::string data_path = daemon_->download_dir() + "/tr-file.txt";
  // The data is put in place before the torrent is added, so the daemon can find it complete and
  // seed without any peer. The stream is a temporary, so the file is flushed and closed by the end
  // of this statement.
  std::ofstream(data_path, std::ios::binary) << tt.content;
  auto c = Open(Good());
  AddResult added;
  base::Error err = c->AddTorrentFile(Ctx(), {"tr-file.torrent", tt.data, "", {}, false}, &added);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_TRUE(added.accepted);
  EXPECT_EQ(added.hash, tt.info_hash);
  const TorrentSummary* t = nullptr;
  std::vector<TorrentSummary> list;
  ASSERT_TRUE(Eventually([&] {
    list = List(*c);
    t = Find(list, tt.info_hash);
    return t && t->state == "seeding";
  })) << (t ? t->state : "missing");
  // Comparing a double exactly is fine here, because a complete torrent is reported as exactly 1.
  EXPECT_EQ(t->progress, 1.0);
  EXPECT_EQ(t->size_bytes, static_cast<int64_t>(tt.content.size()));
  EXPECT_TRUE(t->added_at.has_value());

  ControlResult r;
  ASSERT_FALSE(c->Remove(Ctx(), {{tt.info_hash}}, false, &r));
  EXPECT_EQ(Find(List(*c), tt.info_hash), nullptr);
  // The false passed to Remove means the data stays, so the file must outlive its torrent.
  EXPECT_TRUE(std::filesystem::exists(data_path));
}

// The daemon's own reason comes back, not a complaint about the request style.
TEST_F(TransmissionDaemonTest, DaemonErrorsComeBackAsTheyCame) {
  auto c = Open(Good());
  AddResult bad;
  base::Error err = c->AddTorrentFile(Ctx(), {"junk.torrent", "not a torrent", "", {}, false}, &bad);
  ASSERT_TRUE(err);
  EXPECT_FALSE(bad.accepted);
  EXPECT_EQ(err.Text(), "invalid or corrupt torrent file");
  EXPECT_EQ(bad.error, err.Text());
  Preferences relative;
  // Only the path is set. The other members stay absent and so ask for no change, which leaves the
  // path as the one thing the daemon can object to.
  relative.save_path = "relative/dir";
  err = c->SetPreferences(Ctx(), relative);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "download directory path is not absolute");
}

TEST_F(TransmissionDaemonTest, PreferencesReadAndWrite) {
  auto c = Open(Good());
  Preferences p;
  ASSERT_FALSE(c->GetPreferences(Ctx(), &p));
  EXPECT_EQ(p.save_path, daemon_->download_dir());
  // This is the inverse of the daemon's "start-added-torrents": false here means that new torrents
  // start at once.
  EXPECT_EQ(p.start_paused_enabled, std::optional<bool>(false));
  // TransmissionPreferencesFromSession does not fill the speed limits, so they read as not known.
  EXPECT_FALSE(p.download_limit_bps.has_value());

  Preferences speed;
  // An optional holding 0 is set, not absent, so this asks for a write and must be refused rather
  // than skipped.
  speed.download_limit_bps = 0;
  base::Error err = c->SetPreferences(Ctx(), speed);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "transmission speed-limit preference updates are not implemented in the shared companion yet");

  std::string other = daemon_->root_dir() + "/elsewhere";
  Preferences w;
  w.save_path = other;
  w.start_paused_enabled = true;
  ASSERT_FALSE(c->SetPreferences(Ctx(), w));
  // A new record, so the values compared can only have come from the daemon.
  Preferences back;
  ASSERT_FALSE(c->GetPreferences(Ctx(), &back));
  EXPECT_EQ(back.save_path, other);
  EXPECT_EQ(back.start_paused_enabled, std::optional<bool>(true));

  // The other tests expect torrents in download_dir() and running once added, so both settings
  // have to go back.
  Preferences restore;
  restore.save_path = daemon_->download_dir();
  restore.start_paused_enabled = false;
  ASSERT_FALSE(c->SetPreferences(Ctx(), restore));
}

// Last: stops the daemon and starts it again.
TEST_F(TransmissionDaemonTest, StoppedDaemonIsUnreachable) {
  ASSERT_FALSE(daemon_->Stop());
  auto c = Open(Good());
  Health h;
  base::Error err = c->Health(Ctx(), &h);
  ASSERT_TRUE(err);
  EXPECT_EQ(AuthStateForError(err), "unreachable");
  EXPECT_FALSE(h.reachable);
  // The daemon is shared, so it is brought back up, and a newly opened adapter must then find it
  // healthy.
  ASSERT_FALSE(daemon_->Restart());
  auto again = Open(Good());
  EXPECT_FALSE(again->Health(Ctx(), &h)) << h.last_error;
}

}  // namespace
}  // namespace vc::adapter
