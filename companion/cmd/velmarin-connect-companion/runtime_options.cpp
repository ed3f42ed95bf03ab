#include "companion/cmd/velmarin-connect-companion/runtime_options.h"

namespace vc::cmd {

runtime::Options CompanionRuntimeOptions() {
  // The registry, the local network provider and the probe address keep the
  // runtime's own defaults.
  return runtime::Options{};
}

}  // namespace vc::cmd
