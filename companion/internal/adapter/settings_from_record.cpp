#include "companion/internal/adapter/common.h"
#include "companion/internal/config/config.h"

namespace vc::adapter {

// The members of a client record the adapters read; the rest (label, host
// kind, API key, CA bundle, bookkeeping) they ignore.
ClientSettings SettingsFromRecord(const config::ClientConfig& c) {
  ClientSettings s;
  s.id = c.id;
  s.host = c.host;
  s.port = static_cast<int>(c.port);
  s.use_tls = c.use_tls;
  s.insecure_skip_verify = c.insecure_skip_verify;
  s.username = c.username;
  s.password = c.password;
  return s;
}

}  // namespace vc::adapter
