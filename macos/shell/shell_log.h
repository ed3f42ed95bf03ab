// The shell's logging category: quit decisions, hand-overs between launches
// and failures of the windows' roads, to standard error.
#pragma once

#include <QLoggingCategory>

namespace vc::macos::shell {
Q_DECLARE_LOGGING_CATEGORY(lcShell)
}
