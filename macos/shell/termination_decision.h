// What a quit request does: close the app to the menu bar and cancel, end the
// app now, or end it later once the companion has been stopped.
#pragma once

#include <QJsonValue>

namespace vc::macos::shell {

enum class TerminationReply { Cancel, Now, Later };

struct TerminationInputs {
  bool explicitTerminationRequested = false;
  // The stored "keepRunningInMenuBarWhenQuitting" as read at this moment.
  QJsonValue storedKeepRunning = QJsonValue(QJsonValue::Undefined);
  bool isPreparingForTermination = false;
  bool hasPreparationHandler = false;
  // Without a tray host there is no menu bar to keep running in.
  bool menuBarAvailable = true;
};

struct TerminationDecision {
  bool closeToMenuBar = false;
  bool startPreparation = false;
  TerminationReply reply = TerminationReply::Now;
};

TerminationDecision decideTermination(const TerminationInputs& in);

}  // namespace vc::macos::shell
