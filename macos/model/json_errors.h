// Failures of reading and writing the companion's JSON. The readers throw them
// inside this package; CompanionAPI turns them into the app's AppError values
// (domains "DecodingError" and "EncodingError") before they leave it.
#pragma once

#include "macos/platform/app_error.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace vc::macos::model {

class JsonError : public std::exception {
 public:
  JsonError(platform::ErrorDomain domain, platform::ErrorCode code, QString text, QString path);

  platform::ErrorCode code() const noexcept { return m_code; }
  // The sentence the user sees.
  const QString& text() const noexcept { return m_text; }
  // The offending value ("clients[0].type"); empty for the whole reply.
  const QString& path() const noexcept { return m_path; }
  const char* what() const noexcept override { return m_utf8.constData(); }
  platform::AppError toAppError() const { return platform::AppError(m_domain, m_code, m_text); }

 private:
  platform::ErrorDomain m_domain;
  platform::ErrorCode m_code;
  QString m_text;
  QString m_path;
  QByteArray m_utf8;
};

// A reply that does not read as the record asked for. Codes: "keyNotFound",
// "valueNotFound" (null where a value is required), "typeMismatch",
// "dataCorrupted" (not JSON, an unknown enumeration value, an unreadable date).
class JsonReadError : public JsonError {
 public:
  JsonReadError(platform::ErrorCode code, QString text, QString path)
      : JsonError(platform::ErrorDomain::Decoding, code, std::move(text), std::move(path)) {}
};

// A record that cannot be written as JSON (a non-finite number); code "invalidValue".
class JsonWriteError : public JsonError {
 public:
  JsonWriteError(QString text, QString path)
      : JsonError(platform::ErrorDomain::Encoding, platform::ErrorCode::InvalidValue, std::move(text), std::move(path)) {}
};

}  // namespace vc::macos::model
