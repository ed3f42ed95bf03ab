// Progress of the in-app update: idle, checking, downloading(version),
// installing(version), relaunching(version) or failed(message).
#pragma once

#include <QString>

namespace vc::macos::app {

class UpdateInstallState {
 public:
  enum class Kind { Idle, Checking, Downloading, Installing, Relaunching, Failed };

  UpdateInstallState() = default;
  static UpdateInstallState idle() { return {}; }
  static UpdateInstallState checking() { return UpdateInstallState(Kind::Checking, {}); }
  static UpdateInstallState downloading(QString version) { return {Kind::Downloading, std::move(version)}; }
  static UpdateInstallState installing(QString version) { return {Kind::Installing, std::move(version)}; }
  static UpdateInstallState relaunching(QString version) { return {Kind::Relaunching, std::move(version)}; }
  static UpdateInstallState failed(QString message) { return {Kind::Failed, std::move(message)}; }

  Kind kind() const { return m_kind; }
  // The version of downloading/installing/relaunching, the message of failed.
  const QString& text() const { return m_text; }

  // Downloading, installing, relaunching or checking: no new check or install starts.
  bool isBusy() const {
    return m_kind == Kind::Checking || m_kind == Kind::Downloading || m_kind == Kind::Installing ||
           m_kind == Kind::Relaunching;
  }

  friend bool operator==(const UpdateInstallState& a, const UpdateInstallState& b) {
    return a.m_kind == b.m_kind && a.m_text == b.m_text;
  }

 private:
  UpdateInstallState(Kind kind, QString text) : m_kind(kind), m_text(std::move(text)) {}
  Kind m_kind = Kind::Idle;
  QString m_text;
};

}  // namespace vc::macos::app
