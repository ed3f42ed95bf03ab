/*
 * Reads version texts into three numbers and a prerelease text, and puts such versions in order.
 * compare decides on the numbers first and calls naturalCompare only for two different, non-empty
 * prereleases.
 */
#include "macos/runtime/sem_ver.h"

#include <QStringList>

namespace vc::macos::runtime {

namespace {

// Digits are checked first because toLongLong alone would accept a sign or outer spaces, as in
// "+1". A number past the 64-bit range gives nothing too.
std::optional<qint64> parseNumber(const QString& piece) {
  if (piece.isEmpty()) return std::nullopt;
  for (const QChar c : piece)
    if (c < u'0' || c > u'9') return std::nullopt;
  bool ok = false;
  const qint64 value = piece.toLongLong(&ok);
  if (!ok) return std::nullopt;
  return value;
}

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Case- and width-insensitive, digit runs by value; 0 only for texts equal
// under those rules.
int naturalCompare(const QString& left, const QString& right) {
  const QString a = left.normalized(QString::NormalizationForm_KC).toCaseFolded();
  const QString b = right.normalized(QString::NormalizationForm_KC).toCaseFolded();
  qsizetype i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (isAsciiDigit(a[i]) && isAsciiDigit(b[j])) {
      qsizetype ei = i, ej = j;
      while (ei < a.size() && isAsciiDigit(a[ei])) ++ei;
      while (ej < b.size() && isAsciiDigit(b[ej])) ++ej;
      QStringView da = QStringView(a).mid(i, ei - i), db = QStringView(b).mid(j, ej - j);
      while (da.size() > 1 && da.front() == u'0') da = da.mid(1);
      while (db.size() > 1 && db.front() == u'0') db = db.mid(1);
      // With leading zeros gone, the longer run is the larger number, so no run can overflow:
      // "beta.10" beats "beta.9" by two digits to one, and "007" equals "7".
      if (da.size() != db.size()) return da.size() < db.size() ? -1 : 1;
      if (const int c = da.compare(db); c != 0) return c < 0 ? -1 : 1;
      i = ei;
      j = ej;
      continue;
    }
    if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
    ++i;
    ++j;
  }
  // When one text is the start of the other, the longer sorts higher: "beta" is below "beta.1".
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

}  // namespace

std::optional<SemVer> SemVer::parse(const QString& text) {
  QString rest = text.trimmed();
  if (rest.startsWith(u'v')) rest.remove(0, 1);
  if (rest.isEmpty()) return std::nullopt;
  // Build text goes before the dash is looked for, so "1.2.3+a-b" has no prerelease.
  if (const qsizetype plus = rest.indexOf(u'+'); plus >= 0) rest.truncate(plus);
  QString core = rest;
  QString prerelease;
  if (const qsizetype dash = rest.indexOf(u'-'); dash >= 0) {
    core = rest.left(dash);
    prerelease = rest.mid(dash + 1);
  }
  const QStringList pieces = core.split(u'.', Qt::KeepEmptyParts);
  if (pieces.size() < 3) return std::nullopt;
  const auto major = parseNumber(pieces[0]);
  const auto minor = parseNumber(pieces[1]);
  const auto patch = parseNumber(pieces[2]);
  if (!major || !minor || !patch) return std::nullopt;
  return SemVer{*major, *minor, *patch, prerelease};
}

int SemVer::compare(const SemVer& other) const {
  if (major != other.major) return major < other.major ? -1 : 1;
  if (minor != other.minor) return minor < other.minor ? -1 : 1;
  if (patch != other.patch) return patch < other.patch ? -1 : 1;
  // Composed and decomposed spellings of an accented letter count as the same text.
  const QString mine = prerelease.normalized(QString::NormalizationForm_C);
  const QString theirs = other.prerelease.normalized(QString::NormalizationForm_C);
  if (mine == theirs) return 0;
  if (mine.isEmpty()) return 1;
  if (theirs.isEmpty()) return -1;
  if (const int c = naturalCompare(mine, theirs); c != 0) return c;
  // Texts that differ only in case or width still get a fixed order.
  return mine < theirs ? -1 : 1;
}

}  // namespace vc::macos::runtime
