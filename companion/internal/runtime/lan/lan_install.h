// Plugs the LAN sessions into the runtime (see LanSessions in extensions.h).
// The command line calls it on the Options it builds App from.
#pragma once

#include <memory>

#include "companion/internal/auth/verifier.h"
#include "companion/internal/runtime/app.h"

namespace vc::runtime {

// Every App's LAN sessions share one token verifier (absent: a verifier with
// the standard key-fetch limits).
void InstallLanSessions(Extensions& ext, std::shared_ptr<auth::Verifier> verifier);
inline void InstallLanSessions(Extensions& ext) { InstallLanSessions(ext, nullptr); }

}  // namespace vc::runtime
