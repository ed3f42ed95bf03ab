#include "companion/internal/runtime/lan/lan_install.h"

#include "companion/internal/runtime/lan/lan_sessions.h"

namespace vc::runtime {

void InstallLocalSessions(Extensions& ext, std::shared_ptr<auth::Verifier> verifier) {
  if (!verifier) verifier = std::make_shared<auth::Verifier>();
  ext.make_local_sessions = [verifier = std::move(verifier)](App& app) -> std::shared_ptr<localprobe::SessionHooks> {
    return std::make_shared<LocalSessions>(app, verifier);
  };
}

}  // namespace vc::runtime
