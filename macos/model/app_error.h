// The app's one error model: every failure the app can show is an AppError
// (or derives from it) and carries the sentence the user sees. Coroutines
// throw it; QCoro hands it on to whoever awaits the task.
#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace vc::macos::model {

class AppError : public std::exception {
 public:
  explicit AppError(QString text);

  // The sentence shown to the user, as is.
  const QString& text() const noexcept { return m_text; }
  const char* what() const noexcept override { return m_utf8.constData(); }

 private:
  QString m_text;
  QByteArray m_utf8;
};

// A companion reply that does not read as the record asked for.
class JsonReadError : public AppError {
 public:
  // path names the offending value ("clients[0].type"); empty for the whole reply.
  JsonReadError(QString text, QString path);
  const QString& path() const noexcept { return m_path; }

 private:
  QString m_path;
};

// A record that cannot be written as JSON (a non-finite number).
class JsonWriteError : public AppError {
 public:
  using AppError::AppError;
};

// The exchange failed below HTTP: nothing listens, the time limit ran out, the
// connection broke.
class TransportError : public AppError {
 public:
  TransportError(QString text, bool timedOut);
  bool timedOut() const noexcept { return m_timedOut; }

 private:
  bool m_timedOut;
};

// The companion refused the request, or its answer was not HTTP.
class CompanionApiError : public AppError {
 public:
  enum class Kind { RequestFailed, InvalidResponse };

  static CompanionApiError requestFailed(int statusCode, QString message);  // empty message = none
  static CompanionApiError invalidResponse();

  Kind kind() const noexcept { return m_kind; }
  int statusCode() const noexcept { return m_statusCode; }  // 0 for InvalidResponse
  const QString& message() const noexcept { return m_message; }

 private:
  CompanionApiError(Kind kind, int statusCode, QString message, QString text);
  Kind m_kind;
  int m_statusCode;
  QString m_message;
};

}  // namespace vc::macos::model
