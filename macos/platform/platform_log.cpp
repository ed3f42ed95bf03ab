/*
 * Defines the shared logging category; by default, debug messages are dropped.
 */
#include "macos/platform/platform_log.h"

namespace vc::macos::platform {
Q_LOGGING_CATEGORY(lcPlatform, "velmarin.app.platform", QtInfoMsg)
}
