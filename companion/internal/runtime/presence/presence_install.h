// Plugs the presence session and the LAN local sessions into the runtime's
// seams (see Extensions in app.h). The command line calls both on the
// Options it builds App from; tests pass their own timings.
#pragma once

#include <memory>

#include "companion/internal/auth/verifier.h"
#include "companion/internal/runtime/app.h"
#include "companion/internal/runtime/presence_session.h"

namespace vc::runtime {

// run_presence_session, classify_presence_reset and check_announceable.
void InstallPresence(Extensions& ext, PresenceOptions options);
inline void InstallPresence(Extensions& ext) { InstallPresence(ext, PresenceOptions{}); }

// authorize_local_probe and handle_local_probe_frame, sharing one token
// verifier (absent: a verifier with the standard key-fetch limits).
void InstallLocalSessions(Extensions& ext, std::shared_ptr<auth::Verifier> verifier);
inline void InstallLocalSessions(Extensions& ext) { InstallLocalSessions(ext, nullptr); }

}  // namespace vc::runtime
