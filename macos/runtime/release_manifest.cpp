/*
 * Reads the release feed's JSON into a manifest and works out from it what one installed version
 * on one platform should be shown. Reading stops at the first bad field and returns its error, so
 * a partly read manifest does not reach the caller. Resolving cannot fail: it prefers the
 * platform's values, falls back to the channel's for version and minimum, and leaves empty text
 * where neither has one. The version comparison comes last because it works on those resolved
 * texts.
 */
#include "macos/runtime/release_manifest.h"

#include "macos/model/key_case.h"
#include "macos/runtime/sem_ver.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cmath>
#include <initializer_list>

namespace vc::macos::runtime {

namespace {

using platform::AppError;

AppError missing(platform::ErrorCode code) {
  return AppError(platform::ErrorDomain::Decoding, code, QStringLiteral("The data couldn’t be read because it is missing."));
}
AppError wrongFormat(platform::ErrorCode code) {
  return AppError(platform::ErrorDomain::Decoding, code, QStringLiteral("The data couldn’t be read because it isn’t in the correct format."));
}

// The object's members under their converted names.
QJsonObject converted(const QJsonObject& wire) {
  // Only this level's keys are converted; nested objects keep theirs until they are passed here
  // themselves. If two keys convert to the same name, the one visited later wins.
  QJsonObject out;
  for (auto it = wire.begin(); it != wire.end(); ++it) out.insert(model::camelFromSnakeCase(it.key()), it.value());
  return out;
}

AppError readRequiredText(const QJsonObject& o, const QString& field, QString& out) {
  const QJsonValue v = o.value(field);
  // An absent key and an explicit null get the same sentence but different codes.
  if (v.isUndefined()) return missing(platform::ErrorCode::KeyNotFound);
  if (v.isNull()) return missing(platform::ErrorCode::ValueNotFound);
  if (!v.isString()) return wrongFormat(platform::ErrorCode::TypeMismatch);
  out = v.toString();
  return {};
}

AppError readOptionalText(const QJsonObject& o, const QString& field, std::optional<QString>& out) {
  const QJsonValue v = o.value(field);
  // Absent and null both leave the value unset, but a wrong type such as a number still fails the
  // whole read.
  if (v.isUndefined() || v.isNull()) return {};
  if (!v.isString()) return wrongFormat(platform::ErrorCode::TypeMismatch);
  out = v.toString();
  return {};
}

platform::Result<ReleasePlatform> readPlatform(const QJsonValue& value) {
  if (!value.isObject()) return wrongFormat(platform::ErrorCode::TypeMismatch);
  const QJsonObject o = converted(value.toObject());
  ReleasePlatform p;
  // Each name is the converted form, so a wire key download_url is looked up as downloadUrl. The
  // pointers lead into the platform being filled, which lets one loop read all the fields.
  const std::initializer_list<std::pair<const char*, std::optional<QString>*>> fields = {
      {"version", &p.version},         {"minimumSupported", &p.minimumSupported},
      {"primaryActionLabel", &p.primaryActionLabel}, {"downloadUrl", &p.downloadUrl},
      {"instructionsUrl", &p.instructionsUrl},       {"copyCommand", &p.copyCommand},
      {"headline", &p.headline},
  };
  for (const auto& [name, target] : fields)
    if (AppError e = readOptionalText(o, QString::fromLatin1(name), *target)) return e;
  return p;
}

platform::Result<ReleaseChannel> readChannel(const QJsonObject& o) {
  ReleaseChannel c;
  if (AppError e = readRequiredText(o, QStringLiteral("version"), c.version)) return e;
  if (AppError e = readOptionalText(o, QStringLiteral("minimumSupported"), c.minimumSupported)) return e;
  if (AppError e = readOptionalText(o, QStringLiteral("publishedAt"), c.publishedAt)) return e;
  if (AppError e = readOptionalText(o, QStringLiteral("notes"), c.notes)) return e;
  const QJsonValue platforms = o.value(QStringLiteral("platforms"));
  if (platforms.isUndefined()) return missing(platform::ErrorCode::KeyNotFound);
  if (platforms.isNull()) return missing(platform::ErrorCode::ValueNotFound);
  if (!platforms.isObject()) return wrongFormat(platform::ErrorCode::TypeMismatch);
  // The map's own keys are platform names: read as they stand.
  const QJsonObject map = platforms.toObject();
  for (auto it = map.begin(); it != map.end(); ++it) {
    auto entry = readPlatform(it.value());
    // One malformed platform entry rejects the manifest, even if it is not the platform the app
    // runs on.
    if (!entry.ok()) return entry.error();
    c.platforms.insert(it.key(), entry.value());
  }
  return c;
}

// Blank counts as absent and the result is trimmed: a platform version of two spaces lets the
// channel's " 1.4.0 " through as "1.4.0".
QString firstNonEmpty(std::initializer_list<std::optional<QString>> values) {
  for (const auto& v : values)
    if (v && !v->trimmed().isEmpty()) return v->trimmed();
  return QString();
}

}  // namespace

platform::Result<ReleaseManifest> ReleaseManifest::read(const QByteArray& json) {
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
  if (parseError.error != QJsonParseError::NoError || !doc.isObject())
    return wrongFormat(platform::ErrorCode::DataCorrupted);
  const QJsonObject o = converted(doc.object());
  ReleaseManifest m;
  const QJsonValue schema = o.value(QStringLiteral("schemaVersion"));
  if (schema.isUndefined()) return missing(platform::ErrorCode::KeyNotFound);
  if (schema.isNull()) return missing(platform::ErrorCode::ValueNotFound);
  const double number = schema.toDouble();
  // JSON numbers arrive as doubles: 2.0 passes as 2 and 2.5 is refused. The bound lies just under
  // the largest qint64, about 9.22e18, so the cast below stays in range. A non-number reads as 0
  // above and is caught by the type test.
  if (!schema.isDouble() || std::trunc(number) != number || std::abs(number) > 9.2e18)
    return wrongFormat(platform::ErrorCode::TypeMismatch);
  m.schemaVersion = static_cast<qint64>(number);
  const QJsonValue stable = o.value(QStringLiteral("stable"));
  if (stable.isUndefined()) return missing(platform::ErrorCode::KeyNotFound);
  if (stable.isNull()) return missing(platform::ErrorCode::ValueNotFound);
  if (!stable.isObject()) return wrongFormat(platform::ErrorCode::TypeMismatch);
  auto channel = readChannel(converted(stable.toObject()));
  if (!channel.ok()) return channel.error();
  m.stable = channel.value();
  return m;
}

ResolvedReleaseStatus resolveRelease(const ReleaseManifest& manifest, const QString& installedVersion,
                                     const QString& platformKey) {
  const ReleaseChannel& channel = manifest.stable;
  const ReleasePlatform platform = channel.platforms.value(platformKey);  // absent entry: every value absent
  ResolvedReleaseStatus s;
  s.installedVersion = installedVersion;
  s.latestVersion = firstNonEmpty({platform.version, channel.version});
  s.minimumSupported = firstNonEmpty({platform.minimumSupported, channel.minimumSupported});
  s.downloadURL = firstNonEmpty({platform.downloadUrl});
  s.instructionsURL = firstNonEmpty({platform.instructionsUrl});
  s.copyCommand = firstNonEmpty({platform.copyCommand});
  s.headline = firstNonEmpty({platform.headline});
  // A label from the manifest wins over this one. With neither a download nor a guide address it
  // stays unset, so without a manifest label the action has no text.
  std::optional<QString> fallback;
  if (!s.downloadURL.isEmpty()) fallback = QStringLiteral("Update Now");
  else if (!s.instructionsURL.isEmpty()) fallback = QStringLiteral("Open Update Guide");
  s.primaryActionLabel = firstNonEmpty({platform.primaryActionLabel, fallback});
  // The download comes before the guide, in the same order as the fallback label, so that label
  // and the address agree.
  s.primaryActionURL = !s.downloadURL.isEmpty() ? s.downloadURL : s.instructionsURL;

  const auto latest = SemVer::parse(s.latestVersion);
  const auto installed = SemVer::parse(installedVersion);
  const auto minimum = SemVer::parse(s.minimumSupported);
  // Blank or unparsable text both count as unknown. When this is false, installed holds a value,
  // which the comparison on the next line relies on before dereferencing it.
  s.unknownInstalledBuild = installedVersion.trimmed().isEmpty() || !installed;
  // An unknown build is offered any latest version that parses. Otherwise it must be strictly
  // older: 1.2.0 against 1.3.0 is an update, 1.3.0 against 1.3.0 is not.
  s.updateAvailable = s.unknownInstalledBuild ? latest.has_value() : (latest && *installed < *latest);
  // Without a readable minimum nothing is required. With one, an installed version that cannot be
  // parsed counts as too old, while one equal to the minimum is still accepted.
  s.updateRequired = minimum && (!installed || *installed < *minimum);
  return s;
}

}  // namespace vc::macos::runtime
