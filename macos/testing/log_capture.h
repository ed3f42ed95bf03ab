// Collects the warnings the app logs while it lives, per category, so a test
// can check that a failure is reported with its cause.
#pragma once

#include <QMessageLogContext>
#include <QString>
#include <QStringList>

namespace vc::macos::testing {

class LogCapture {
 public:
  LogCapture() : m_previous(qInstallMessageHandler(&LogCapture::handle)) { current() = this; }
  ~LogCapture() {
    current() = nullptr;
    qInstallMessageHandler(m_previous);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The warnings of one category, in order.
  QStringList warnings(const char* category) const {
    QStringList out;
    for (const auto& [cat, message] : m_warnings)
      if (cat == QLatin1String(category)) out.append(message);
    return out;
  }

 private:
  static LogCapture*& current() {
    static LogCapture* capture = nullptr;
    return capture;
  }
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (LogCapture* capture = current(); capture && type == QtWarningMsg)
      capture->m_warnings.append({QString::fromLatin1(context.category ? context.category : ""), message});
    else if (capture)
      capture->m_previous(type, context, message);
  }

  QtMessageHandler m_previous;
  QList<std::pair<QString, QString>> m_warnings;
};

}  // namespace vc::macos::testing
