// The runtime options the companion program runs with: the pieces that plug
// into the runtime (presence transport, HTTP relay, LAN probe listener) as
// far as they are available in this build.
#pragma once

#include "companion/internal/runtime/app.h"

namespace vc::cmd {

runtime::Options CompanionRuntimeOptions();

}  // namespace vc::cmd
