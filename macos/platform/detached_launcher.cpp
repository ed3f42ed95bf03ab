/*
 * Fills in a QProcess with the program, its arguments and its streams, then starts it detached. A
 * failed start returns QProcess's own text as a system error; an empty AppError means success.
 */
#include "macos/platform/detached_launcher.h"

#include <QProcess>

namespace vc::macos::platform {

AppError QProcessDetachedLauncher::launch(const QString& program, const QStringList& arguments,
                                          const QString& outputFile) {
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  process.setStandardOutputFile(outputFile, QIODevice::Append);
  process.setStandardErrorFile(outputFile, QIODevice::Append);
  // With the null device as input, a child that reads gets end of file at once.
  process.setStandardInputFile(QProcess::nullDevice());
  if (!process.startDetached()) return AppError::system(process.errorString());
  return {};
}

}  // namespace vc::macos::platform
