/*
 * Defines the logging category with debug messages off by default.
 */
#include "macos/model/api_log.h"

namespace vc::macos::model {
Q_LOGGING_CATEGORY(lcApi, "velmarin.app.api", QtInfoMsg)
}
