#include "companion/cmd/velmarin-connect-companion/runtime_options.h"

#include <memory>

#include "companion/internal/runtime/lan/lan_install.h"
#include "companion/internal/runtime/presence/presence_install.h"
#include "companion/internal/runtime/relay/relay.h"

namespace vc::cmd {

runtime::Options CompanionRuntimeOptions() {
  // The registry, the local network provider and the probe address keep the
  // runtime's own defaults; the presence session, the LAN sessions and the
  // HTTP relay plug into its seams.
  runtime::Options options;
  runtime::InstallPresence(options.extensions);
  runtime::InstallLanSessions(options.extensions);
  runtime::relay::Relay::Install(options.extensions, std::make_shared<runtime::relay::Relay>());
  return options;
}

}  // namespace vc::cmd
