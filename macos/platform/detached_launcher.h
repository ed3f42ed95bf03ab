// Starts a program that outlives the app, its output appended to a file.
#pragma once

#include "macos/platform/app_error.h"

#include <QString>
#include <QStringList>

namespace vc::macos::platform {

class DetachedLauncher {
 public:
  virtual ~DetachedLauncher() = default;
  // Starts program with arguments; both output streams are appended to
  // outputFile. Inherits the app's environment and working folder.
  virtual AppError launch(const QString& program, const QStringList& arguments, const QString& outputFile) = 0;
};

// QProcess::startDetached: the child is re-parented away from the app.
class QProcessDetachedLauncher final : public DetachedLauncher {
 public:
  AppError launch(const QString& program, const QStringList& arguments, const QString& outputFile) override;
};

}  // namespace vc::macos::platform
