// The relay's state for each torrent client: one HTTP client (its own cookie
// store and TLS settings) and the session data of the client's type, kept
// from one exchange to the next until the client's settings change or the
// client is saved or deleted.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "companion/internal/base/error.h"
#include "companion/internal/base/http/http_client.h"
#include "companion/internal/config/config.h"

namespace vc::runtime::relay {

struct ProxyClientState {
  // Held for one whole exchange with the client, logins and resends included.
  std::mutex mu;
  std::string fingerprint;
  std::unique_ptr<base::HttpClient> client;
  // Used only under mu.
  std::string transmission_session_id;
  bool deluge_ready = false;
};

// The HTTP client for one torrent client: a fresh cookie store, certificate
// checks skipped only when the record says so, and the record's CA bundle
// trusted besides the system roots. Fails only for a CA bundle that holds no
// certificate: "client <id> has an invalid custom CA bundle".
base::Result<std::unique_ptr<base::HttpClient>> NewProxyHTTPClient(const config::ClientConfig& rec);

// The states by client id. The map's lock is held for one lookup,
// replacement or removal, never during an exchange.
class ProxyStates {
 public:
  // The state for rec.id; a new one when there is none or rec's connection
  // settings differ from those the state was built from. A state being used
  // by an exchange when it is replaced stays alive for that exchange.
  base::Result<std::shared_ptr<ProxyClientState>> ForClient(const config::ClientConfig& rec);
  void Reset(const std::string& client_id);
  bool Has(const std::string& client_id) const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<ProxyClientState>> states_;
};

}  // namespace vc::runtime::relay
