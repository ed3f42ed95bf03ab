#include "companion/internal/base/instant.h"

#include <cstdio>

#include "companion/internal/base/text.h"

namespace vc::base {
namespace {

constexpr int64_t kNanosPerSec = 1'000'000'000;

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Howard Hinnant's civil-calendar algorithms (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = FloorDiv(y, 400);
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct Civil {
  int64_t y;
  unsigned m, d;
};

Civil CivilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = FloorDiv(z, 146097);
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
unsigned DaysIn(int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

}  // namespace

Instant Instant::FromUnix(int64_t sec, int64_t nsec) {
  sec += FloorDiv(nsec, kNanosPerSec);
  nsec -= FloorDiv(nsec, kNanosPerSec) * kNanosPerSec;
  return Instant{sec, static_cast<int32_t>(nsec)};
}

Instant Instant::FromUnixMilli(int64_t ms) {
  // Truncating division first, then a floor correction: no step can overflow,
  // even for milliseconds near the ends of the int64 range.
  int64_t sec = ms / 1000;
  int64_t rem = ms % 1000;
  if (rem < 0) {
    sec -= 1;
    rem += 1000;
  }
  return Instant{sec, static_cast<int32_t>(rem * 1'000'000)};
}

Instant Instant::FromSystem(std::chrono::system_clock::time_point tp) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(tp.time_since_epoch()).count();
  return FromUnix(FloorDiv(ns, kNanosPerSec), ns - FloorDiv(ns, kNanosPerSec) * kNanosPerSec);
}

int64_t Instant::UnixMilli() const { return unix_sec * 1000 + nsec / 1'000'000; }

Instant Instant::TruncateToMilli() const { return Instant{unix_sec, nsec - nsec % 1'000'000}; }

Instant Instant::Add(std::chrono::nanoseconds d) const {
  int64_t n = d.count();
  return FromUnix(unix_sec + FloorDiv(n, kNanosPerSec), nsec + (n - FloorDiv(n, kNanosPerSec) * kNanosPerSec));
}

std::chrono::nanoseconds Instant::Sub(Instant other) const {
  return std::chrono::nanoseconds((unix_sec - other.unix_sec) * kNanosPerSec + (nsec - other.nsec));
}

std::string FormatRFC3339(Instant t) {
  int64_t days = FloorDiv(t.unix_sec, 86400);
  int64_t secs = t.unix_sec - days * 86400;
  Civil c = CivilFromDays(days);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02d", static_cast<long long>(c.y), c.m, c.d,
                static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60));
  std::string out = buf;
  if (t.nsec != 0) {
    std::snprintf(buf, sizeof buf, ".%09d", t.nsec);
    std::string frac = buf;
    while (frac.back() == '0') frac.pop_back();
    out += frac;
  }
  out += 'Z';
  return out;
}

Result<Instant> ParseRFC3339(std::string_view text) {
  auto fail = [&]() {
    return Error::New("parsing time " + Quote(text) + " as \"2006-01-02T15:04:05Z07:00\": cannot parse " +
                      Quote(text) + " as RFC 3339");
  };
  auto digits = [&](size_t pos, size_t n, int& out) {
    if (pos + n > text.size()) return false;
    int v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      v = v * 10 + (text[i] - '0');
    }
    out = v;
    return true;
  };
  int year, month, day, hour, minute, second;
  if (!digits(0, 4, year) || text.size() < 20 || text[4] != '-' || !digits(5, 2, month) || text[7] != '-' ||
      !digits(8, 2, day) || text[10] != 'T' || !digits(11, 2, hour) || text[13] != ':' ||
      !digits(14, 2, minute) || text[16] != ':' || !digits(17, 2, second))
    return fail();
  if (month < 1 || month > 12) return Error::New("parsing time " + Quote(text) + ": month out of range");
  if (day < 1 || static_cast<unsigned>(day) > DaysIn(year, static_cast<unsigned>(month)))
    return Error::New("parsing time " + Quote(text) + ": day out of range");
  if (hour > 23) return Error::New("parsing time " + Quote(text) + ": hour out of range");
  if (minute > 59) return Error::New("parsing time " + Quote(text) + ": minute out of range");
  if (second > 59) return Error::New("parsing time " + Quote(text) + ": second out of range");
  size_t pos = 19;
  int64_t nsec = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    size_t start = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    size_t n = pos - start;
    if (n == 0 || n > 9) return fail();
    for (size_t i = start; i < pos; ++i) nsec = nsec * 10 + (text[i] - '0');
    for (size_t i = n; i < 9; ++i) nsec *= 10;
  }
  int64_t offset = 0;
  std::string_view zone = text.substr(pos);
  if (zone == "Z") {
    offset = 0;
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    int oh, om;
    if (!digits(pos + 1, 2, oh) || !digits(pos + 4, 2, om) || oh > 23 || om > 59)
      return Error::New("parsing time " + Quote(text) + ": time zone offset out of range");
    offset = (oh * 3600 + om * 60) * (zone[0] == '-' ? -1 : 1);
  } else {
    return fail();
  }
  int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  int64_t sec = days * 86400 + hour * 3600 + minute * 60 + second - offset;
  return Instant::FromUnix(sec, nsec);
}

Instant SystemNow() { return Instant::FromSystem(std::chrono::system_clock::now()); }

}  // namespace vc::base
