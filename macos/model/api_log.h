// The admin API client's logging category: every failed request with its
// route and cause, to standard error.
#pragma once

#include <QLoggingCategory>

namespace vc::macos::model {
Q_DECLARE_LOGGING_CATEGORY(lcApi)
}
