// The macOS implementations of the platform layers (Objective-C++ files in
// this folder, built only on Apple platforms).
#pragma once

#include "macos/platform/platform_services.h"

namespace vc::macos::platform::mac {

class UserDefaultsPreferences final : public Preferences {
 public:
  QJsonValue value(const QString& key) const override;
  void setBool(const QString& key, bool value) override;
  void sync() override;
};

class MacAppFolders final : public AppFolders {
 public:
  QString companionDataDirectory() const override;
  QString appDirectory() const override;
  QString bundlePath() const override;
};

class MacBundleInfo final : public BundleInfo {
 public:
  std::optional<QString> shortVersion() const override;
  std::optional<QString> buildVersion() const override;
  std::optional<QString> shippedCompanionPath() const override;
  QImage logo() const override;
};

class MacProcessTable final : public ProcessTable {
 public:
  QList<qint64> allPids() const override;
  std::optional<QString> executablePath(qint64 pid) const override;
  bool exists(qint64 pid) const override;
  void sendSignal(qint64 pid, ProcessSignal signal) override;
  qint64 currentPid() const override;
};

class MainAppLoginItems final : public LoginItems {
 public:
  int status() const override;
  AppError registerApp() override;
  AppError unregisterApp() override;
};

class MacSystemNames final : public SystemNames {
 public:
  std::optional<QString> computerName() const override;
  std::optional<QString> localizedHostName() const override;
  std::optional<QString> hostName() const override;
  std::optional<QString> localHostName() const override;
  QString processHostName() const override;
};

class MacWorkspace final : public Workspace {
 public:
  bool openUrl(const QUrl& url) override;
  void revealFile(const QString& path) override;
};

class MacAppShell final : public AppShell {
 public:
  void setActivationPolicy(ActivationPolicy policy) override;
  void hideApp() override;
  void closeTitledWindows() override;
  void activate() override;
  void setReopenHandler(std::function<void()> handler) override;
};

// The system keeps one app per bundle; a copy started some other way hands
// over to the running one.
class BundleSingleInstance final : public SingleInstance {
 public:
  Claim claim() override;
  // The Dock's reopen event brings the running app forward (AppShell).
  void setShowRequestHandler(std::function<void()>) override {}
};

class NetworkFrameworkProbe final : public ConnectionProbe {
 public:
  QCoro::Task<ProbeOutcome> connect(QString host, quint16 port, std::chrono::milliseconds limit) override;
};

}  // namespace vc::macos::platform::mac
