// Points in time for the companion's records.
//
// An Instant is a UTC time with nanosecond precision. Its zero value is
// 0001-01-01T00:00:00Z, the "unset" time of stored records, and is distinct
// from the Unix epoch: 1970-01-01T00:00:00Z (Unix 0) is a real, set value.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "companion/internal/base/error.h"

namespace vc::base {

struct Instant {
  // Seconds since 1970-01-01T00:00:00Z of 0001-01-01T00:00:00Z.
  static constexpr int64_t kZeroUnixSeconds = -62135596800;

  int64_t unix_sec = kZeroUnixSeconds;
  int32_t nsec = 0;  // 0..999'999'999

  static Instant Zero() { return Instant{}; }
  static Instant FromUnix(int64_t sec, int64_t nsec);  // nsec normalised into range
  static Instant FromUnixMilli(int64_t ms);             // floor division
  static Instant FromSystem(std::chrono::system_clock::time_point tp);

  bool IsZero() const { return unix_sec == kZeroUnixSeconds && nsec == 0; }
  // Floors: -1 ns is -1 ms.
  int64_t UnixMilli() const;
  // The instant truncated to whole milliseconds (what the store keeps).
  Instant TruncateToMilli() const;

  Instant Add(std::chrono::nanoseconds d) const;
  // this - other.
  std::chrono::nanoseconds Sub(Instant other) const;

  auto operator<=>(const Instant&) const = default;
  bool operator==(const Instant&) const = default;
};

// RFC 3339 in UTC with "Z": YYYY-MM-DDTHH:MM:SS[.fraction]Z, the fraction
// having at most nine digits and no trailing zeros (none for a whole second).
// The zero instant gives "0001-01-01T00:00:00Z".
std::string FormatRFC3339(Instant t);

// RFC 3339 as JSON carries it: upper-case 'T' and 'Z', any
// "+hh:mm"/"-hh:mm" offset ("-0530" is refused), 0 to 9 fraction digits; the
// result is UTC. Error:
// `parsing time "<input>" as "2006-01-02T15:04:05Z07:00": cannot parse ...`.
Result<Instant> ParseRFC3339(std::string_view text);

// The clock, injectable so that tests control time.
using NowFunc = std::function<Instant()>;
Instant SystemNow();

}  // namespace vc::base
