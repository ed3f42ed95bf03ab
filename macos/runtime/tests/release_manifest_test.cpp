/*
 * Checks the steps that turn feed text into an update decision: parsing and ordering versions,
 * reading the JSON into a manifest, and resolving that manifest against an installed version and a
 * platform key. Most rules sit in tables whose rows each pin one case, and the loop below a table
 * runs them all the same way. The resolve tests get their input through manifest(), so they depend
 * on the reader accepting a feed, and their expected flags depend on the version ordering tested
 * first. No network is involved.
 */
#include "macos/runtime/release_manifest.h"
#include "macos/runtime/sem_ver.h"

#include <gtest/gtest.h>

namespace vc::macos::runtime {
namespace {

// The rows fix these rules: outer whitespace is trimmed, one lower-case "v" is dropped, and three
// numeric components are required while further ones are ignored. For "1.2.3-beta.1+build.7" the
// build part after "+" goes away and "beta.1" remains as prerelease. In "1.2.3+build-7" the hyphen
// belongs to the build part, so there is no prerelease, and "rc-1" shows that only the first
// hyphen separates. The largest qint64 is accepted, while a number beyond it fails instead of
// wrapping.
TEST(SemVer, ParseTable) {
  const struct {
    QString input;
    bool valid;
    qint64 major, minor, patch;
    // Empty stands for no prerelease, which is also the result for a trailing hyphen as in
    // "1.2.3-".
    const char* prerelease;
  } cases[] = {
      {"1.2.3", true, 1, 2, 3, ""},
      {" \n v1.2.3 \n", true, 1, 2, 3, ""},
      {"1.2.3-beta.1+build.7", true, 1, 2, 3, "beta.1"},
      {"1.2.3+build-7", true, 1, 2, 3, ""},
      {"1.2.3-rc-1", true, 1, 2, 3, "rc-1"},
      {"1.2.3-", true, 1, 2, 3, ""},
      {"01.002.3", true, 1, 2, 3, ""},
      {"1.2.3.4", true, 1, 2, 3, ""},
      {"1.2.3.x", true, 1, 2, 3, ""},
      {"9223372036854775807.0.0", true, 9223372036854775807LL, 0, 0, ""},
      {"1.2", false, 0, 0, 0, ""},
      {"1..3", false, 0, 0, 0, ""},
      {"1.2.x", false, 0, 0, 0, ""},
      {"V1.2.3", false, 0, 0, 0, ""},
      {"vv1.2.3", false, 0, 0, 0, ""},
      {"v", false, 0, 0, 0, ""},
      {"", false, 0, 0, 0, ""},
      {"   ", false, 0, 0, 0, ""},
      {"1.2.3 beta", false, 0, 0, 0, ""},
      {"-1.2.3", false, 0, 0, 0, ""},
      {"dev", false, 0, 0, 0, ""},
      {"99999999999999999999.0.0", false, 0, 0, 0, ""},
      {"+1.2.3", false, 0, 0, 0, ""},
      {QString::fromUtf8("１.2.3"), false, 0, 0, 0, ""},
  };
  for (const auto& c : cases) {
    const auto v = SemVer::parse(c.input);
    ASSERT_EQ(v.has_value(), c.valid) << c.input.toStdString();
    // Rows that must fail have no parsed value to look into; their zeros are only fillers.
    if (!v) continue;
    EXPECT_EQ(v->major, c.major) << c.input.toStdString();
    EXPECT_EQ(v->minor, c.minor);
    EXPECT_EQ(v->patch, c.patch);
    EXPECT_EQ(v->prerelease, c.prerelease) << c.input.toStdString();
  }
}

// Components compare as numbers, so 1.2.3 is below 1.10.0, and so do numeric prerelease parts, so
// beta.2 is below beta.10. A prerelease ranks below its own release but above any lower version:
// 2.0.0-rc.1 is above 1.9.9. Build text does not take part.
TEST(SemVer, CompareTable) {
  const struct {
    QString self, other;
    int result;
  } cases[] = {
      {"1.2.3", "1.10.0", -1},
      {"2.0.0-rc.1", "1.9.9", 1},
      {"1.2.3-beta", "1.2.3", -1},
      {"1.2.3", "1.2.3-beta", 1},
      {"1.2.3-alpha", "1.2.3-beta", -1},
      {"1.2.3-beta.2", "1.2.3-beta.10", -1},
      {"1.2.3+a", "1.2.3", 0},
      {"1.2.3-Beta", "1.2.3-alpha", 1},  // letter case ignored
      {QString::fromUtf8("1.2.3-ｂｅｔａ.2"), "1.2.3-beta.10", -1},  // width ignored
      {QString::fromUtf8("1.2.3-caf\u00e9"), QString::fromUtf8("1.2.3-cafe\u0301"), 0},  // one text, two forms
  };
  for (const auto& c : cases) {
    const auto a = SemVer::parse(c.self), b = SemVer::parse(c.other);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->compare(*b), c.result) << c.self.toStdString() << " vs " << c.other.toStdString();
    // Swapping the operands must flip the sign; an ordering that fails this would give different
    // answers depending on which side the installed version stands.
    EXPECT_EQ(b->compare(*a), -c.result) << c.other.toStdString() << " vs " << c.self.toStdString();
  }
  // Texts equal but for case still get a fixed, opposite order.
  const auto upper = SemVer::parse("1.0.0-RC"), lower = SemVer::parse("1.0.0-rc");
  // Ignoring case decides the order only where the letters differ otherwise. For "RC" and "rc" a
  // tie-break must still give a nonzero result, though the test leaves open which one is greater.
  EXPECT_NE(upper->compare(*lower), 0);
  EXPECT_EQ(upper->compare(*lower), -lower->compare(*upper));
}

// Uses EXPECT because ASSERT needs a function returning void. After a failure the caller goes on
// with an empty manifest, so further mismatches in the same test may only follow from this one.
ReleaseManifest manifest(const char* json) {
  auto m = ReleaseManifest::read(json);
  EXPECT_TRUE(m.ok()) << m.error().message().toStdString() << " in " << json;
  return m.ok() ? m.value() : ReleaseManifest{};
}

TEST(ReleaseManifest, ReadsConvertedKeysAndRefusesBrokenFeeds) {
  // The unknown keys "beta" and "extra" must not disturb reading, so a feed can gain fields
  // without breaking installed apps. A null in an optional field such as notes reads the same as
  // an absent one.
  const ReleaseManifest m = manifest(R"({"schema_version": 3, "beta": {}, "stable": {"version": "1.3.0",
      "minimum_supported": "1.1.0", "published_at": "2026-01-01", "notes": null,
      "platforms": {"macos": {"download_url": "https://x/y.dmg", "primary_action_label": "Go", "extra": 1}}}})");
  EXPECT_EQ(m.schemaVersion, 3);
  EXPECT_EQ(m.stable.version, "1.3.0");
  EXPECT_EQ(m.stable.minimumSupported, QString("1.1.0"));
  EXPECT_EQ(m.stable.notes, std::nullopt);
  EXPECT_EQ(m.stable.platforms.value("macos").downloadUrl, QString("https://x/y.dmg"));
  EXPECT_EQ(m.stable.platforms.value("macos").primaryActionLabel, QString("Go"));

  // The code tells the kinds of damage apart: a required key that is absent is KeyNotFound, one
  // that is null is ValueNotFound, and a value of the wrong type is TypeMismatch, which includes
  // 1.5 for an integer. Optional fields are checked as well: notes given as 5 fails the whole feed
  // rather than being dropped. Text that is not complete JSON, like the row lacking its last
  // brace, is DataCorrupted.
  const struct {
    const char* json;
    platform::ErrorCode code;
  } broken[] = {
      {R"({"schema_version": 1, "stable": {"version": "1.0.0"}})", platform::ErrorCode::KeyNotFound},
      {R"({"schema_version": 1, "stable": {"platforms": {}}})", platform::ErrorCode::KeyNotFound},
      {R"({"schema_version": "1", "stable": {"version": "1.0.0", "platforms": {}}})", platform::ErrorCode::TypeMismatch},
      {R"({"schema_version": 1.5, "stable": {"version": "1.0.0", "platforms": {}}})", platform::ErrorCode::TypeMismatch},
      {R"({"schema_version": null, "stable": {"version": "1.0.0", "platforms": {}}})", platform::ErrorCode::ValueNotFound},
      {R"({"schema_version": 1, "stable": {"version": 1, "platforms": {}}})", platform::ErrorCode::TypeMismatch},
      {R"({"schema_version": 1, "stable": {"version": "1", "notes": 5, "platforms": {}}})", platform::ErrorCode::TypeMismatch},
      {R"({"schema_version": 1, "stable": {"version": "1", "platforms": {"macos": "x"}}})", platform::ErrorCode::TypeMismatch},
      {R"({"schema_version": 1, "stable": {"version": "1", "platforms": {"macos": {"headline": []}}}})", platform::ErrorCode::TypeMismatch},
      {R"({"schema_version": 1, "stable": [] })", platform::ErrorCode::TypeMismatch},
      {R"({"schema_version": 1, "stable": {"version": "1", "platforms": {}})", platform::ErrorCode::DataCorrupted},
      {"<html>", platform::ErrorCode::DataCorrupted},
  };
  for (const auto& c : broken) {
    const auto r = ReleaseManifest::read(c.json);
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_EQ(r.error().code(), c.code) << c.json;
    // The expected text holds a typographic apostrophe, not the ASCII one. Only the opening words
    // are compared, since they are shared by all the error codes in the table.
    EXPECT_TRUE(r.error().message().startsWith(QString::fromUtf8("The data couldn’t be read because"))) << c.json;
  }
}

// A platform version that is not blank replaces the channel's, even when it is lower. An installed
// version that cannot be parsed counts as outdated, and as below any minimum: "dev" is required to
// update when 0.0.1 is the minimum, while a blank version without a minimum only has an update
// available. Both flags are judged separately, so with latest "soon" and minimum 2.0.0, version
// 1.2.0 gets no available update but a required one.
TEST(ResolveRelease, Table) {
  const struct {
    const char* name;
    const char* json;
    const char* installed;
    const char* latest;
    const char* minimum;
    bool available, required, unknown;
    // Label and address go together: a download address gives "Update Now" and wins over an
    // instructions address, which alone gives "Open Update Guide". A label from the feed replaces
    // either default, and without an address both stay empty.
    const char* label;
    const char* url;
  } cases[] = {
      {"channel only", R"({"version":"1.3.0","platforms":{}})", "1.2.0", "1.3.0", "", true, false, false, "", ""},
      {"platform version wins", R"({"version":"1.3.0","platforms":{"macos":{"version":"1.4.0"}}})", "1.2.0", "1.4.0",
       "", true, false, false, "", ""},
      {"even a lower one", R"({"version":"1.3.0","platforms":{"macos":{"version":"1.2.0"}}})", "1.2.0", "1.2.0", "",
       false, false, false, "", ""},
      {"blank platform version", R"({"version":"1.3.0","platforms":{"macos":{"version":"  "}}})", "1.3.0", "1.3.0",
       "", false, false, false, "", ""},
      {"below minimum", R"({"version":"1.3.0","minimum_supported":"1.2.5","platforms":{}})", "1.2.0", "1.3.0", "1.2.5",
       true, true, false, "", ""},
      {"at minimum", R"({"version":"1.3.0","platforms":{"macos":{"minimum_supported":" 1.2.5 "}}})", "1.2.5", "1.3.0",
       "1.2.5", true, false, false, "", ""},
      {"dev build", R"({"version":"0.0.1","minimum_supported":"0.0.1","platforms":{}})", "dev", "0.0.1", "0.0.1", true,
       true, true, "", ""},
      {"empty installed", R"({"version":"1.0.0","platforms":{}})", "  ", "1.0.0", "", true, false, true, "", ""},
      {"V prefix is unknown", R"({"version":"1.0.0","platforms":{}})", "V1.2.0", "1.0.0", "", true, false, true, "", ""},
      {"prerelease installed", R"({"version":"1.3.0","platforms":{}})", "1.3.0-beta", "1.3.0", "", true, false, false,
       "", ""},
      {"prerelease latest", R"({"version":"1.3.0-beta","platforms":{}})", "1.3.0", "1.3.0-beta", "", false, false,
       false, "", ""},
      {"unparsable latest", R"({"version":"soon","minimum_supported":"2.0.0","platforms":{}})", "1.2.0", "soon",
       "2.0.0", false, true, false, "", ""},
      {"both addresses", R"({"version":"2.0.0","platforms":{"macos":{"download_url":" https://d ","instructions_url":"https://i"}}})",
       "1.0.0", "2.0.0", "", true, false, false, "Update Now", "https://d"},
      {"instructions only", R"({"version":"2.0.0","platforms":{"macos":{"instructions_url":"https://i"}}})", "1.0.0",
       "2.0.0", "", true, false, false, "Open Update Guide", "https://i"},
      {"own label", R"({"version":"2.0.0","platforms":{"macos":{"primary_action_label":"Install now","instructions_url":"https://i"}}})",
       "1.0.0", "2.0.0", "", true, false, false, "Install now", "https://i"},
      {"other letter case", R"({"version":"2.0.0","platforms":{"macOS":{"download_url":"https://d","version":"3.0.0"}}})",
       "1.0.0", "2.0.0", "", true, false, false, "", ""},
  };
  for (const auto& c : cases) {
    // Each row holds just the stable channel, which is wrapped into a full feed here. The
    // temporary byte array lives until the end of this statement, long enough for manifest() to
    // read from it.
    const ReleaseManifest m = manifest(QByteArray(R"({"schema_version":1,"stable":)") + c.json + "}");
    // The platform key is matched exactly. In the last row the entry is called "macOS", so its
    // version 3.0.0 is passed over and the channel's 2.0.0 stands.
    const ResolvedReleaseStatus s = resolveRelease(m, c.installed, "macos");
    SCOPED_TRACE(c.name);
    EXPECT_EQ(s.installedVersion, c.installed);
    EXPECT_EQ(s.latestVersion, c.latest);
    EXPECT_EQ(s.minimumSupported, c.minimum);
    EXPECT_EQ(s.updateAvailable, c.available);
    EXPECT_EQ(s.updateRequired, c.required);
    EXPECT_EQ(s.unknownInstalledBuild, c.unknown);
    EXPECT_EQ(s.primaryActionLabel, c.label);
    EXPECT_EQ(s.primaryActionURL, c.url);
  }
}

TEST(ResolveRelease, PlatformTextsComeFromThePlatformEntryOnlyAndAreTrimmed) {
  const ReleaseManifest m = manifest(R"({"schema_version":1,"stable":{"version":"2.0.0","platforms":{"macos":
      {"copy_command":"  brew upgrade  ","headline":"\n New \n","download_url":"   "}}}})");
  const ResolvedReleaseStatus s = resolveRelease(m, " 1.0.0 ", "macos");
  // The installed version is reported as it was given, spaces included, while parsing trims it, so
  // the build still counts as known.
  EXPECT_EQ(s.installedVersion, " 1.0.0 ");
  EXPECT_FALSE(s.unknownInstalledBuild);
  EXPECT_EQ(s.copyCommand, "brew upgrade");
  EXPECT_EQ(s.headline, "New");
  // An address of spaces trims to nothing and counts as absent, which is why no default label
  // appears either.
  EXPECT_EQ(s.downloadURL, "");
  EXPECT_EQ(s.primaryActionLabel, "");
}

}  // namespace
}  // namespace vc::macos::runtime
