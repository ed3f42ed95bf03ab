// The runtime package's logging category: the companion's starts and stops,
// the release feed, updates and the start-at-login item, each failure with
// its cause, to standard error.
#pragma once

#include <QLoggingCategory>

namespace vc::macos::runtime {
Q_DECLARE_LOGGING_CATEGORY(lcRuntime)
}
