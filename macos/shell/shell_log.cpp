/*
 * Defines the logging category, with debug messages off by default.
 */
#include "macos/shell/shell_log.h"

namespace vc::macos::shell {
Q_LOGGING_CATEGORY(lcShell, "velmarin.app.shell", QtInfoMsg)
}
