// Each adapter against its real daemon on loopback: the same cases for every
// kind of torrent client, with one row of quirks per kind. The build makes one
// program per kind (VC_DAEMON_UNDER_TEST names its row), so the daemons start
// in parallel.
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "companion/testing/adapter/adapter_test_support.h"
#include "companion/testing/daemons/daemon.h"

namespace vc::adapter {
namespace {

using namespace testing_support;
using vc::testing::Daemon;
using vc::testing::DaemonKind;

// How the daemon answers a link it already has.
struct Duplicate {
  bool accepted;               // accepted again, with the existing torrent's hash
  const char* error_prefix;    // else refused with this error (and this text in the result)
  const char* result_error;
};

// One row of quirks: a type with only static members, which the test cases read as TypeParam.
// Every row needs the member names the cases use, or the program for that row does not compile. A
// null text turns its check off or, for the version prefix, into a check that the version is
// empty.
struct QBittorrent {
  static constexpr DaemonKind kKind = DaemonKind::kQBittorrent;
  static constexpr const char* kType = "qbittorrent";
  static constexpr bool kUsername = true;
  static constexpr const char* kRejected = "qBittorrent credentials were rejected";
  static constexpr const char* kVersionPrefix = "v4.";
  // The exact number of capabilities, so one added to or dropped from the adapter has to be
  // matched here.
  static constexpr size_t kCapabilities = 8;
  static constexpr const char* kApi = "qbittorrent_webui_v2";
  // Adds and removals show up in the list a moment later.
  static constexpr bool kListsAtOnce = false;
  // The category first; the client lists tags in its own order.
  static inline const std::vector<std::string> kLabelsIn = {" films ", "", "new", "hd"};
  // What is left of kLabelsIn after trimming and dropping the empty entry: four go in, three come
  // out.
  static inline const std::vector<std::string> kLabelsOut = {"films", "new", "hd"};
  static constexpr Duplicate kDuplicate = {false, "qBittorrent refused the torrent", "qBittorrent refused the torrent"};
  static constexpr const char* kPausedState = "paused";
  static constexpr const char* kRunsBeforePause = nullptr;
  static constexpr bool kLabelsNeedHealth = false;
  // The save path may carry a separator at its end.
  static constexpr bool kSavePathExact = false;
  static constexpr const char* kFileName = "qbt-file.torrent";
  // The upload reply carries no hash.
  static constexpr bool kFileHashKnown = false;
  static constexpr const char* kJunkError = "qBittorrent request failed with status 415";
  static constexpr bool kJunkIsWholeText = false;

  static void MoreHealth(const Health& h, const Daemon&) {
    EXPECT_TRUE(h.reachable);
    EXPECT_EQ(h.capabilities.at("version"), h.version);
    EXPECT_TRUE(h.capabilities.at("max_active_downloads").is_number());
    EXPECT_EQ(h.capabilities.at("supports_torrent_upload"), true);
  }
  static void MoreListed(const TorrentSummary& t) {
    // Fetching metadata, or waiting for a download slot.
    EXPECT_TRUE(t.state == "downloading" || t.state == "queued") << t.state;
    EXPECT_TRUE(t.added_at.has_value());
  }

  static void Preferences(Client& c, const Daemon& d) {
    adapter::Preferences p;
    // An Error tests true when it holds a failure, so ASSERT_FALSE means the call worked. A failed
    // ASSERT ends only this helper, not the test that called it.
    ASSERT_FALSE(c.GetPreferences(Ctx(), &p));
    EXPECT_EQ(p.save_path, d.download_dir());
    EXPECT_EQ(p.path_hints, std::vector<std::string>{d.download_dir()});
    ASSERT_TRUE(p.start_paused_enabled.has_value());
    EXPECT_FALSE(*p.start_paused_enabled);
    ASSERT_TRUE(p.max_active_downloads.has_value());

    std::string other = d.root_dir() + "/elsewhere";
    adapter::Preferences w;
    // The path is read back below without these spaces, so the write has to trim it.
    w.save_path = " " + other + " ";
    w.start_paused_enabled = true;
    w.download_limit_bps = 2048 * 1024;
    w.upload_limit_bps = 4096 * 1024;
    w.max_active_downloads = 7;
    w.alt_speed_enabled = false;
    w.path_hints = {"/never/written"};
    ASSERT_FALSE(c.SetPreferences(Ctx(), w));

    adapter::Preferences back;
    ASSERT_FALSE(c.GetPreferences(Ctx(), &back));
    EXPECT_EQ(back.save_path, other);
    EXPECT_EQ(back.start_paused_enabled, std::optional<bool>(true));
    EXPECT_EQ(back.download_limit_bps, std::optional<int64_t>(2048 * 1024));
    EXPECT_EQ(back.upload_limit_bps, std::optional<int64_t>(4096 * 1024));
    EXPECT_EQ(back.max_active_downloads, std::optional<int64_t>(7));
    Restore(c, d);
  }
  static void Restore(Client& c, const Daemon& d) {
    // Only these two members are written, which puts back the folder and the unpaused start that
    // other tests on the shared daemon expect. Speed limits and the download count keep their
    // written values. The Transmission row calls this too, which works because no speed limit is
    // present.
    adapter::Preferences restore;
    restore.save_path = d.download_dir();
    restore.start_paused_enabled = false;
    ASSERT_FALSE(c.SetPreferences(Ctx(), restore));
  }
};

struct Transmission {
  static constexpr DaemonKind kKind = DaemonKind::kTransmission;
  static constexpr const char* kType = "transmission";
  static constexpr bool kUsername = true;
  // One wrong login only: the daemon locks everyone out after 100.
  static constexpr const char* kRejected = "Transmission authentication failed: HTTP 401";
  static constexpr const char* kVersionPrefix = "3.00";
  static constexpr size_t kCapabilities = 9;
  static constexpr const char* kApi = "transmission_rpc";
  static constexpr bool kListsAtOnce = true;
  static inline const std::vector<std::string> kLabelsIn = {" films ", "", "hd"};
  static inline const std::vector<std::string> kLabelsOut = {"films", "hd"};
  // The duplicate is accepted, so the two error texts are not read and can be null.
  static constexpr Duplicate kDuplicate = {true, nullptr, nullptr};
  // Stopped with no progress at all.
  static constexpr const char* kPausedState = "unknown";
  // A stop that reaches the daemon before its own start of a new torrent is
  // lost (daemon behaviour), so the torrent runs first.
  static constexpr const char* kRunsBeforePause = "downloading";
  // Labels need RPC version 16: an adapter that checked health first knows.
  static constexpr bool kLabelsNeedHealth = true;
  static constexpr bool kSavePathExact = true;
  static constexpr const char* kFileName = "tr-file.torrent";
  static constexpr bool kFileHashKnown = true;
  // The daemon's own reason, not a complaint about the request style.
  static constexpr const char* kJunkError = "invalid or corrupt torrent file";
  static constexpr bool kJunkIsWholeText = true;

  static void MoreHealth(const Health& h, const Daemon& d) {
    EXPECT_EQ(h.capabilities.at("supports_labels"), true);  // RPC version 16
    EXPECT_EQ(h.capabilities.at("supports_groups"), false);
    EXPECT_EQ(h.capabilities.at("supports_preferences_write"), false);
    EXPECT_EQ(h.capabilities.at("path_hints"), nlohmann::json::array({d.download_dir()}));
  }
  static void MoreListed(const TorrentSummary& t) {
    EXPECT_FALSE(t.eta_s.has_value());  // no estimate without metadata
  }

  static void Preferences(Client& c, const Daemon& d) {
    adapter::Preferences p;
    ASSERT_FALSE(c.GetPreferences(Ctx(), &p));
    EXPECT_EQ(p.save_path, d.download_dir());
    EXPECT_EQ(p.start_paused_enabled, std::optional<bool>(false));
    EXPECT_FALSE(p.download_limit_bps.has_value());

    adapter::Preferences speed;
    // Zero still counts as present, so the refusal depends on the member being set and not on its
    // value.
    speed.download_limit_bps = 0;
    base::Error err = c.SetPreferences(Ctx(), speed);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Text(), "transmission speed-limit preference updates are not implemented in the shared companion yet");
    adapter::Preferences relative;
    relative.save_path = "relative/dir";
    err = c.SetPreferences(Ctx(), relative);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Text(), "download directory path is not absolute");

    std::string other = d.root_dir() + "/elsewhere";
    adapter::Preferences w;
    w.save_path = other;
    w.start_paused_enabled = true;
    ASSERT_FALSE(c.SetPreferences(Ctx(), w));
    adapter::Preferences back;
    ASSERT_FALSE(c.GetPreferences(Ctx(), &back));
    EXPECT_EQ(back.save_path, other);
    EXPECT_EQ(back.start_paused_enabled, std::optional<bool>(true));
    QBittorrent::Restore(c, d);
  }
};

struct Deluge {
  static constexpr DaemonKind kKind = DaemonKind::kDeluge;
  static constexpr const char* kType = "deluge";
  // The web interface has a password only; it starts detached and the first
  // login attaches it.
  static constexpr bool kUsername = false;
  static constexpr const char* kRejected = "Deluge credentials were rejected";
  static constexpr const char* kVersionPrefix = nullptr;  // the web interface tells none
  static constexpr size_t kCapabilities = 7;
  static constexpr const char* kApi = "deluge_json_rpc";
  static constexpr bool kListsAtOnce = true;
  // No labels are sent with the magnet, and the listed torrent must then show none.
  static inline const std::vector<std::string> kLabelsIn = {};
  static inline const std::vector<std::string> kLabelsOut = {};
  // Only the start of the error is compared, so the rest may vary. The null skips the check of the
  // text in the AddResult.
  static constexpr Duplicate kDuplicate = {false, "deluge RPC error: ", nullptr};
  static constexpr const char* kPausedState = "paused";
  static constexpr const char* kRunsBeforePause = nullptr;
  static constexpr bool kLabelsNeedHealth = false;
  static constexpr bool kSavePathExact = true;
  static constexpr const char* kFileName = "  ";  // a blank name is no reason to refuse
  static constexpr bool kFileHashKnown = true;
  static constexpr const char* kJunkError = nullptr;
  static constexpr bool kJunkIsWholeText = false;

  static void MoreHealth(const Health& h, const Daemon& d) {
    EXPECT_EQ(h.capabilities.at("supports_labels"), true);  // the Label plugin is on
    EXPECT_EQ(h.capabilities.at("path_hints"), nlohmann::json::array({d.download_dir()}));
  }
  static void MoreListed(const TorrentSummary&) {}

  static void Preferences(Client& c, const Daemon& d) {
    adapter::Preferences p;
    ASSERT_FALSE(c.GetPreferences(Ctx(), &p));
    EXPECT_EQ(p.save_path, d.download_dir());
    EXPECT_EQ(p.start_paused_enabled, std::optional<bool>(false));
    EXPECT_FALSE(p.max_active_downloads.has_value());
    adapter::Preferences w;
    w.save_path = "/x";
    base::Error err = c.SetPreferences(Ctx(), w);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Text(), "deluge preference updates are not implemented in the shared companion yet");
  }
};

template <typename Row>
class DaemonAdapterTest : public RealDaemonTest {
 protected:
  // Runs once before the tests of a row, so they all share one daemon and see what earlier ones
  // left behind. The two tests that add a torrent therefore each use their own and remove it at
  // the end.
  static void SetUpTestSuite() { StartDaemon(Row::kKind); }

  static config::ClientConfig Good() {
    // Builds a new record on each call from the daemon's address and login, so a test can change a
    // field without affecting the next one. A kind without user names gets an empty one.
    return Record(Row::kType, daemon_->host(), daemon_->port(), Row::kUsername ? daemon_->username() : "",
                  daemon_->password());
  }
  // Waits for the listing to show cond, or checks it at once where the
  // daemon applies the change before it answers.
  static bool Listed(Client& c, const std::string& hash, const std::function<bool(const TorrentSummary*)>& cond) {
    auto check = [&] {
      std::vector<TorrentSummary> list = List(c);
      // The pointer leads into list, which ends with this lambda. So cond may read the torrent
      // only during the call and must copy what it wants to keep; a torrent that is not listed
      // arrives as null.
      return cond(Find(list, hash));
    };
    return Row::kListsAtOnce ? check() : Eventually(check);
  }
  static bool StateIs(Client& c, const std::string& hash, const std::function<bool(const std::string&)>& want) {
    // Polls for every kind, even one that lists at once, since a state can change some time after
    // the reply. A torrent that is not listed counts as no match, so the wait goes on.
    return Eventually([&] {
      std::vector<TorrentSummary> list = List(c);
      const TorrentSummary* t = Find(list, hash);
      return t && want(t->state);
    });
  }
};

using Rows = ::testing::Types<VC_DAEMON_UNDER_TEST>;
// The macro names one row, so each case below is built for one type. Fixture members need the
// TestFixture prefix because the base class depends on the type parameter.
TYPED_TEST_SUITE(DaemonAdapterTest, Rows);

TYPED_TEST(DaemonAdapterTest, WrongPasswordIsUnauthorisedButReachable) {
  auto cfg = TestFixture::Good();
  // The address stays right and only the password is wrong, so the daemon answers and refuses.
  // That is why reachable must be true although Health returns an error, and why h has to be
  // filled on failure too.
  cfg.password = "wrong";
  auto c = Open(cfg);
  Health h;
  base::Error err = c->Health(Ctx(), &h);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), TypeParam::kRejected);
  EXPECT_EQ(AuthStateForError(err), "unauthorised");
  EXPECT_TRUE(h.reachable);
  EXPECT_EQ(h.auth_state, "unauthorised");
}

TYPED_TEST(DaemonAdapterTest, HealthReportsVersionAndCapabilities) {
  auto c = Open(TestFixture::Good());
  Health h;
  base::Error err = c->Health(Ctx(), &h);
  ASSERT_FALSE(err) << err.Text() << "\n" << TestFixture::daemon_->LogTail();
  EXPECT_EQ(h.auth_state, "ok");
  if (TypeParam::kVersionPrefix) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // v4. in v4.5 gives 0, and a text that starts otherwise gives npos.
    EXPECT_EQ(h.version.rfind(TypeParam::kVersionPrefix, 0), 0u) << h.version;
  } else {
    EXPECT_TRUE(h.version.empty()) << h.version;
  }
  EXPECT_EQ(h.capabilities.size(), TypeParam::kCapabilities);
  EXPECT_EQ(h.capabilities.at("api"), TypeParam::kApi);
  TypeParam::MoreHealth(h, *TestFixture::daemon_);
  EXPECT_FALSE(c->Close());
}

TYPED_TEST(DaemonAdapterTest, MagnetAddListPauseResumeRemove) {
  auto c = Open(TestFixture::Good());
  // This has to be the client object that adds the magnet later, because the adapter remembers
  // from Health that the daemon takes labels.
  if (TypeParam::kLabelsNeedHealth) {
    Health h;
    ASSERT_FALSE(c->Health(Ctx(), &h));
  }
  std::string hash;
  std::string magnet = vc::testing::FakeMagnet(std::string(TypeParam::kType) + "-magnet", &hash);
  AddResult added;
  base::Error err = c->AddMagnet(Ctx(), {magnet, "", TypeParam::kLabelsIn, false}, &added);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_TRUE(added.accepted);
  EXPECT_EQ(added.hash, hash);

  std::optional<TorrentSummary> t;
  ASSERT_TRUE(TestFixture::Listed(*c, hash, [&](const TorrentSummary* found) {
    // Copies the torrent, because the pointer is dead once Listed returns; the checks below read
    // the copy.
    if (found) t = *found;
    return found != nullptr;
  }));
  EXPECT_EQ(t->client_id, "c1");
  if (TypeParam::kSavePathExact) {
    EXPECT_EQ(t->save_path, TestFixture::daemon_->download_dir());
  } else {
    EXPECT_EQ(t->save_path.rfind(TestFixture::daemon_->download_dir(), 0), 0u) << t->save_path;
  }
  // Count, first label and whole set together leave the order of the later labels free. For
  // qBittorrent films must come first, while new and hd may change places. The count also catches
  // a repeated label, which the set would hide.
  ASSERT_EQ(t->labels.size(), TypeParam::kLabelsOut.size());
  if (!t->labels.empty()) {
    EXPECT_EQ(t->labels[0], TypeParam::kLabelsOut[0]);
    EXPECT_EQ(std::set<std::string>(t->labels.begin(), t->labels.end()),
              std::set<std::string>(TypeParam::kLabelsOut.begin(), TypeParam::kLabelsOut.end()));
  }
  TypeParam::MoreListed(*t);

  AddResult again;
  err = c->AddMagnet(Ctx(), {magnet, "", {}, false}, &again);
  const Duplicate dup = TypeParam::kDuplicate;
  if (dup.accepted) {
    EXPECT_FALSE(err) << err.Text();
    EXPECT_TRUE(again.accepted);
    EXPECT_EQ(again.hash, hash);
  } else {
    ASSERT_TRUE(err);
    EXPECT_FALSE(again.accepted);
    EXPECT_EQ(err.Text().rfind(dup.error_prefix, 0), 0u) << err.Text();
    // A refusal from a daemon that answered is neither a login nor a connection problem, so it
    // must map to unknown.
    EXPECT_EQ(AuthStateForError(err), "unknown");
    if (dup.result_error) {
      EXPECT_EQ(again.error, dup.result_error);
    }
  }

  const std::string paused = TypeParam::kPausedState;
  if (TypeParam::kRunsBeforePause) {
    ASSERT_TRUE(TestFixture::StateIs(*c, hash, [](const std::string& s) { return s == TypeParam::kRunsBeforePause; }));
  }
  ControlResult r;
  // A blank target is dropped and never counted as updated.
  std::vector<TorrentRef> targets = {{hash}, {"  "}};
  ASSERT_FALSE(c->Pause(Ctx(), targets, &r));
  EXPECT_EQ(r.updated, 1);
  EXPECT_TRUE(TestFixture::StateIs(*c, hash, [&](const std::string& s) { return s == paused; }));
  ASSERT_FALSE(c->Resume(Ctx(), {{hash}}, &r));
  EXPECT_EQ(r.updated, 1);
  // Anything but the paused state will do, since what a resumed torrent changes to can differ
  // between daemons.
  EXPECT_TRUE(TestFixture::StateIs(*c, hash, [&](const std::string& s) { return s != paused; }));
  ASSERT_FALSE(c->Remove(Ctx(), {{hash}}, false, &r));
  EXPECT_EQ(r.updated, 1);
  EXPECT_TRUE(TestFixture::Listed(*c, hash, [](const TorrentSummary* found) { return found == nullptr; }));
  EXPECT_FALSE(c->Close());
}

TYPED_TEST(DaemonAdapterTest, TorrentFileAddAndRemoveKeepsData) {
  const std::string name = std::string(TypeParam::kType) + "-file.txt";
  auto tt = vc::testing::MakeTestTorrent(name);
  std::string data_path = TestFixture::daemon_->download_dir() + "/" + name;
  // The data is put in the download folder before the torrent is added, so the daemon's check
  // finds it complete. The stream is a temporary, flushed and closed at the end of this statement
  // and thus before the add.
  std::ofstream(data_path, std::ios::binary) << tt.content;
  auto c = Open(TestFixture::Good());
  AddResult added;
  base::Error err = c->AddTorrentFile(Ctx(), {TypeParam::kFileName, tt.data, "", {}, false}, &added);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_TRUE(added.accepted);
  // Where the upload reply carries no hash, the adapter has to leave the field empty.
  EXPECT_EQ(added.hash, TypeParam::kFileHashKnown ? tt.info_hash : "");
  // Checked against the data already on disk: complete, and seeding.
  std::optional<TorrentSummary> t;
  // Looks up by the test torrent's own hash, because added.hash is empty for qBittorrent. t keeps
  // the last sighting, so a wait that fails prints the state the torrent was in, or missing if it
  // was never listed.
  ASSERT_TRUE(Eventually([&] {
    std::vector<TorrentSummary> list = TestFixture::List(*c);
    const TorrentSummary* found = Find(list, tt.info_hash);
    if (found) t = *found;
    return found && found->state == "seeding";
  })) << (t ? t->state : "missing");
  // Complete is 1.0 for every kind, so progress that a client counts to 100 has to be scaled down.
  EXPECT_EQ(t->progress, 1.0);
  EXPECT_EQ(t->size_bytes, static_cast<int64_t>(tt.content.size()));
  EXPECT_TRUE(t->added_at.has_value());

  // Bytes that are no torrent are refused with the client's own words.
  if (TypeParam::kJunkError) {
    AddResult bad;
    err = c->AddTorrentFile(Ctx(), {"junk.torrent", "not a torrent", "", {}, false}, &bad);
    ASSERT_TRUE(err);
    EXPECT_FALSE(bad.accepted);
    if (TypeParam::kJunkIsWholeText) {
      EXPECT_EQ(err.Text(), TypeParam::kJunkError);
    } else {
      EXPECT_NE(err.Text().find(TypeParam::kJunkError), std::string::npos) << err.Text();
    }
    EXPECT_EQ(bad.error, err.Text());
  }

  ControlResult r;
  // The false asks to keep the data. The file is checked only after the torrent has left the list,
  // when the removal has taken effect.
  ASSERT_FALSE(c->Remove(Ctx(), {{tt.info_hash}}, false, &r));
  EXPECT_TRUE(TestFixture::Listed(*c, tt.info_hash, [](const TorrentSummary* found) { return found == nullptr; }));
  EXPECT_TRUE(std::filesystem::exists(data_path));
}

TYPED_TEST(DaemonAdapterTest, PreferencesAsTheClientAllows) {
  auto c = Open(TestFixture::Good());
  TypeParam::Preferences(*c, *TestFixture::daemon_);
}

// Last: stops the daemon and starts it again.
TYPED_TEST(DaemonAdapterTest, StoppedDaemonIsUnreachable) {
  ASSERT_FALSE(TestFixture::daemon_->Stop());
  auto c = Open(TestFixture::Good());
  Health h;
  base::Error err = c->Health(Ctx(), &h);
  ASSERT_TRUE(err);
  EXPECT_EQ(AuthStateForError(err), "unreachable");
  EXPECT_FALSE(h.reachable);
  EXPECT_EQ(h.auth_state, "unreachable");
  std::vector<TorrentSummary> list;
  // A second kind of call on the same client must give the same class of error, not only Health.
  EXPECT_EQ(AuthStateForError(c->ListTorrents(Ctx(), &list)), "unreachable");

  ASSERT_FALSE(TestFixture::daemon_->Restart());
  // Good() is called again after the restart and so takes the address the daemon has now; a newly
  // opened client must then work.
  auto again = Open(TestFixture::Good());
  EXPECT_FALSE(again->Health(Ctx(), &h)) << h.last_error;
}

}  // namespace
}  // namespace vc::adapter
