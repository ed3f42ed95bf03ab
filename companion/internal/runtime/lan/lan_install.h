// Plugs the LAN local sessions into the runtime's seams (see Extensions in
// app.h). The command line calls it on the Options it builds App from.
#pragma once

#include <memory>

#include "companion/internal/auth/verifier.h"
#include "companion/internal/runtime/app.h"

namespace vc::runtime {

// make_local_sessions: every App's LAN sessions share one token verifier
// (absent: a verifier with the standard key-fetch limits).
void InstallLocalSessions(Extensions& ext, std::shared_ptr<auth::Verifier> verifier);
inline void InstallLocalSessions(Extensions& ext) { InstallLocalSessions(ext, nullptr); }

}  // namespace vc::runtime
