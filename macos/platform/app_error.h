// Error values of the desktop app.
//
// An AppError is either empty (no error) or a failure: the sentence the user
// sees, plus the variant and case it belongs to ("CompanionProcessError",
// "runtimeDidNotBecomeReady") so callers can tell cases apart without parsing
// text. Failures of the file system, the process launcher and the network
// pass through with the platform's own description and the domain "system".
// Services return these values; nothing throws across packages.
#pragma once

#include <QString>

#include <utility>
#include <variant>

namespace vc::macos::platform {

class AppError {
 public:
  // The empty value: no error.
  AppError() = default;
  AppError(QString domain, QString code, QString message)
      : m_domain(std::move(domain)), m_code(std::move(code)), m_message(std::move(message)), m_set(true) {}

  // A failure reported by the system (file manager, launcher, network), text unchanged.
  static AppError system(QString message) { return AppError(QStringLiteral("system"), QString(), std::move(message)); }
  // The caller stopped the operation before it ended.
  static AppError cancelled() {
    return AppError(QStringLiteral("system"), QStringLiteral("cancelled"), QStringLiteral("The operation was cancelled."));
  }

  explicit operator bool() const { return m_set; }
  bool ok() const { return !m_set; }

  const QString& domain() const { return m_domain; }
  const QString& code() const { return m_code; }
  // The sentence the user sees.
  const QString& message() const { return m_message; }

  bool is(const QString& domain, const QString& code) const { return m_set && m_domain == domain && m_code == code; }

  friend bool operator==(const AppError&, const AppError&) = default;

 private:
  QString m_domain;
  QString m_code;
  QString m_message;
  bool m_set = false;
};

// A value or an error.
template <class T>
class Result {
 public:
  // Holds an error until assigned (coroutine helpers need a default value).
  Result() : m_v(std::in_place_index<1>, AppError(QStringLiteral("internal"), QString(), QStringLiteral("No result."))) {}
  Result(T value) : m_v(std::in_place_index<0>, std::move(value)) {}          // NOLINT(google-explicit-constructor)
  Result(AppError error) : m_v(std::in_place_index<1>, std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return m_v.index() == 0; }
  T& value() & { return std::get<0>(m_v); }
  const T& value() const& { return std::get<0>(m_v); }
  T&& value() && { return std::get<0>(std::move(m_v)); }
  const T* operator->() const { return &value(); }
  const T& operator*() const& { return value(); }
  // The error, or an empty one when this holds a value.
  AppError error() const { return ok() ? AppError() : std::get<1>(m_v); }

 private:
  std::variant<T, AppError> m_v;
};

}  // namespace vc::macos::platform
