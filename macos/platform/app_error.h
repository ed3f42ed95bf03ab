// Error values of the desktop app.
//
// An AppError is either empty (no error) or a failure: the sentence the user
// sees, the domain it belongs to and its code within that domain, so callers
// tell cases apart without parsing text. Wrapping adds a step in front of a
// cause: the chain reads "step: cause" in description() (for the log) while
// message() keeps the sentence the user sees; is() looks along the chain.
// Failures of the file system, the process launcher and the network pass
// through with the platform's own description in the domain System.
// Services return these values; nothing throws across packages.
#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>
#include <utility>
#include <variant>

namespace vc::macos::platform {

enum class ErrorDomain {
  System,              // file system, launcher, network transport
  CompanionAPI,        // the companion answered with a refusal or nonsense
  Decoding,            // a reply that does not read as its record
  Encoding,            // a record that cannot be written
  CompanionProcess,    // starting and stopping the companion
  LocalNetworkAccess,  // the local-network warm-up
  ReleaseManifest,     // the release feed
  UpdateInstaller,     // downloading and starting an update
  LaunchAtLogin,       // the login item
};

enum class ErrorCode {
  Unspecified,
  Cancelled,
  TimedOut,
  RequestFailed,
  InvalidResponse,
  KeyNotFound,
  ValueNotFound,
  TypeMismatch,
  DataCorrupted,
  InvalidValue,
  MissingBundledRuntime,
  RuntimeDidNotBecomeReady,
  RuntimeDidNotStop,
  AddressInUse,
  InvalidTarget,
  ProbeFailed,
  FetchFailed,
  DownloadFailed,
  OperationFailed,
  UnsupportedOS,
};

// "CompanionProcessError", "timedOut": the names the log shows.
QString domainName(ErrorDomain domain);
QString codeName(ErrorCode code);

class AppError {
 public:
  // The empty value: no error.
  AppError() = default;
  AppError(ErrorDomain domain, ErrorCode code, QString message)
      : m_node(std::make_shared<const Node>(Node{domain, code, std::move(message), QString(), nullptr})) {}

  // A failure reported by the system (file manager, launcher, network), text unchanged.
  static AppError system(QString message) {
    return AppError(ErrorDomain::System, ErrorCode::Unspecified, std::move(message));
  }
  // The caller stopped the operation before it ended.
  static AppError cancelled() {
    return AppError(ErrorDomain::System, ErrorCode::Cancelled, QStringLiteral("The operation was cancelled."));
  }
  // "step: cause", with the cause's kind and sentence; wrapping no error gives none.
  static AppError wrap(QString step, const AppError& cause) {
    if (!cause) return {};
    const Node& c = *cause.m_node;
    return AppError(std::make_shared<const Node>(Node{c.domain, c.code, c.message, std::move(step), cause.m_node}));
  }

  explicit operator bool() const { return m_node != nullptr; }
  bool ok() const { return !m_node; }

  ErrorDomain domain() const { return m_node ? m_node->domain : ErrorDomain::System; }
  ErrorCode code() const { return m_node ? m_node->code : ErrorCode::Unspecified; }
  // The sentence the user sees.
  QString message() const { return m_node ? m_node->message : QString(); }
  // The whole chain, "step: step: sentence", for the log.
  QString description() const {
    if (!m_node) return QString();
    QString text;
    for (const Node* n = m_node.get(); n; n = n->cause.get())
      if (!n->step.isEmpty()) text += n->step + QStringLiteral(": ");
    return text + m_node->message;
  }
  // The error this one wraps, or none.
  AppError cause() const { return m_node && m_node->cause ? AppError(m_node->cause) : AppError(); }

  bool is(ErrorDomain domain, ErrorCode code) const {
    for (const Node* n = m_node.get(); n; n = n->cause.get())
      if (n->domain == domain && n->code == code) return true;
    return false;
  }
  // Nothing answered (refused, reset, timed out), as opposed to a refusal,
  // an unreadable answer or the caller giving up.
  bool isTransport() const { return m_node && domain() == ErrorDomain::System && code() != ErrorCode::Cancelled; }

  friend bool operator==(const AppError& a, const AppError& b) {
    if (!a || !b) return !a && !b;
    return a.domain() == b.domain() && a.code() == b.code() && a.message() == b.message();
  }

 private:
  struct Node {
    ErrorDomain domain;
    ErrorCode code;
    QString message;
    QString step;
    std::shared_ptr<const Node> cause;
  };
  explicit AppError(std::shared_ptr<const Node> node) : m_node(std::move(node)) {}

  std::shared_ptr<const Node> m_node;
};

// A value or an error. A default-made result (which awaiting helpers need)
// holds neither: it is not ok, and reading its error is a programming error,
// never a silent failure.
template <class T>
class Result {
 public:
  Result() = default;
  Result(T value) : m_v(std::in_place_index<1>, std::move(value)) {}          // NOLINT(google-explicit-constructor)
  Result(AppError error) : m_v(std::in_place_index<2>, std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return m_v.index() == 1; }
  T& value() & { return std::get<1>(m_v); }
  const T& value() const& { return std::get<1>(m_v); }
  T&& value() && { return std::get<1>(std::move(m_v)); }
  const T* operator->() const { return &value(); }
  const T& operator*() const& { return value(); }
  // The error, or an empty one when this holds a value.
  AppError error() const {
    Q_ASSERT_X(m_v.index() != 0, "Result::error", "read before a value or an error was assigned");
    return m_v.index() == 2 ? std::get<2>(m_v) : AppError();
  }

 private:
  std::variant<std::monostate, T, AppError> m_v;
};

}  // namespace vc::macos::platform
