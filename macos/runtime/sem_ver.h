// Version texts of the release feed: three numbers and an optional
// prerelease text ("v1.2.3-beta.1+build" reads as 1.2.3, "beta.1").
#pragma once

#include <QString>

#include <compare>
#include <optional>

namespace vc::macos::runtime {

struct SemVer {
  qint64 major = 0;
  qint64 minor = 0;
  qint64 patch = 0;
  // Empty for a release.
  QString prerelease;

  static std::optional<SemVer> parse(const QString& text);
  // -1, 0 or 1. Prereleases sort below the release of the same numbers and
  // among themselves ignoring case and width, digit runs by value; two
  // different texts never compare equal.
  int compare(const SemVer& other) const;

  friend bool operator==(const SemVer& a, const SemVer& b) { return a.compare(b) == 0; }
  friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) { return a.compare(b) <=> 0; }
};

}  // namespace vc::macos::runtime
