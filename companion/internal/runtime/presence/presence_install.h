// Plugs the presence session into the runtime's seams (see Extensions in
// app.h). The command line calls it on the Options it builds App from; tests
// pass their own timings.
#pragma once

#include "companion/internal/runtime/app.h"
#include "companion/internal/runtime/presence/presence_session.h"

namespace vc::runtime {

// run_presence_session, classify_presence_reset and check_announceable.
void InstallPresence(Extensions& ext, PresenceOptions options);
inline void InstallPresence(Extensions& ext) { InstallPresence(ext, PresenceOptions{}); }

}  // namespace vc::runtime
