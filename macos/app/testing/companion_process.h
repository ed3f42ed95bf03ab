// The companion program built here, run the way the app's controller runs it:
// a private home and data folder, a free loopback admin port, and the
// hosted-service double as its backend. Stopped and reaped by the destructor.
#pragma once

#include <QProcess>
#include <QString>
#include <QUrl>

#include <string>

namespace vc::macos::testing {

class CompanionProcess {
 public:
  CompanionProcess(const QString& home, const std::string& hostedBaseUrl, int hostedPort);
  ~CompanionProcess();
  CompanionProcess(const CompanionProcess&) = delete;
  CompanionProcess& operator=(const CompanionProcess&) = delete;

  bool started();
  // The admin API's address, for the app's API client.
  QUrl url() const;

 private:
  quint16 m_port;
  QProcess m_process;
};

}  // namespace vc::macos::testing
