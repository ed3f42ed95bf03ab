/*
 * Defines lcRuntime, with debug messages off unless logging rules enable them.
 */
#include "macos/runtime/runtime_log.h"

namespace vc::macos::runtime {
Q_LOGGING_CATEGORY(lcRuntime, "velmarin.app.runtime", QtInfoMsg)
}
