/*
 * Fills the LAN slot of the extensions with one PairedLanSessions, making a default verifier when
 * the caller passes null.
 */
#include "companion/internal/runtime/lan/lan_install.h"

#include "companion/internal/runtime/lan/lan_sessions.h"

namespace vc::runtime {

void InstallLanSessions(Extensions& ext, std::shared_ptr<auth::Verifier> verifier) {
  if (!verifier) verifier = std::make_shared<auth::Verifier>();
  ext.lan = std::make_shared<PairedLanSessions>(std::move(verifier));
}

}  // namespace vc::runtime
