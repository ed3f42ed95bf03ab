// The platform layers' logging category: warnings with their cause go to
// standard error (the session's journal on Linux, the system log on macOS).
#pragma once

#include <QLoggingCategory>

namespace vc::macos::platform {
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
}
