/*
 * Converts key spellings in both directions, one word or one character at a time.
 */
#include "macos/model/key_case.h"

#include <QStringList>

namespace vc::macos::model {

QString camelFromSnakeCase(const QString& key) {
  qsizetype first = 0;
  while (first < key.size() && key[first] == u'_') ++first;
  // A key made only of underscores stops here; the backward scan below relies on finding another
  // character.
  if (first == key.size()) return key;
  qsizetype last = key.size() - 1;
  while (key[last] == u'_') --last;
  const QStringList words = key.mid(first, last - first + 1).split(u'_', Qt::SkipEmptyParts);
  // Leaves the capitals of a key already in camel case alone; the lowering below would turn
  // "lastOkAt" into "lastokat".
  if (words.size() == 1) return key;
  QString joined = words.first().toLower();
  for (qsizetype i = 1; i < words.size(); ++i) joined += words[i].left(1).toUpper() + words[i].mid(1).toLower();
  return key.left(first) + joined + key.mid(last + 1);
}

QString snakeFromCamelCase(const QString& name) {
  QString out;
  for (qsizetype i = 0; i < name.size(); ++i) {
    const QChar c = name[i];
    if (i > 0 && c.isUpper()) {
      const QChar before = name[i - 1];
      const bool afterLower = before.isLower();
      // The last capital of a run starts a new word if a lower case letter follows: "jwksURLPath"
      // becomes "jwks_url_path".
      const bool endsCapitalRun = before.isUpper() && i + 1 < name.size() && name[i + 1].isLower();
      if (afterLower || endsCapitalRun) out += u'_';
    }
    out += c.toLower();
  }
  return out;
}

}  // namespace vc::macos::model
