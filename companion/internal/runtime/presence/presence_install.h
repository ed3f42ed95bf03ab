// Plugs the presence session into the runtime (see PresenceTransport in
// extensions.h). The command line calls it on the Options it builds App
// from; tests pass their own timings.
#pragma once

#include "companion/internal/runtime/app.h"
#include "companion/internal/runtime/presence/presence_session.h"

namespace vc::runtime {

// The WebSocket presence session, its reset reasons and its announce limits.
void InstallPresence(Extensions& ext, PresenceOptions options);
inline void InstallPresence(Extensions& ext) { InstallPresence(ext, PresenceOptions{}); }

}  // namespace vc::runtime
