/*
 * Keeps one HTTP client with its session data for each torrent client id. A lookup compares the
 * record's fingerprint with the stored one and either returns the stored state or builds a new one
 * from the record. The map is guarded by its mutex, while the states are shared pointers, so an
 * exchange can go on with a state that has just been replaced or removed.
 */
#include "companion/internal/runtime/relay/relay_state.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "companion/internal/base/text.h"
#include "companion/internal/runtime/relay/relay_checks.h"

namespace vc::runtime::relay {
namespace {

// Counting stops at the first certificate that cannot be read, so a bundle with one good
// certificate before a broken one gives 1 and is accepted.
int CountPemCertificates(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!bio) return 0;
  int count = 0;
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    ++count;
    X509_free(cert);
  }
  BIO_free(bio);
  ERR_clear_error();  // the read that ends the loop leaves an error behind
  return count;
}

}  // namespace

base::Result<std::unique_ptr<base::HttpClient>> NewProxyHTTPClient(const config::ClientConfig& rec) {
  base::HttpClientOptions options;
  options.cookies = true;
  options.insecure_skip_verify = rec.insecure_skip_verify;
  if (!base::TrimSpace(rec.ca_cert_pem).empty()) {
    if (CountPemCertificates(rec.ca_cert_pem) == 0)
      return base::Error::New("client " + rec.id + " has an invalid custom CA bundle");
    options.extra_ca_pem = rec.ca_cert_pem;
  }
  return std::make_unique<base::HttpClient>(std::move(options));
}

base::Result<std::shared_ptr<ProxyClientState>> ProxyStates::ForClient(const config::ClientConfig& rec) {
  const std::string fingerprint = ProxyClientFingerprint(rec);
  std::lock_guard lk(mu_);
  auto it = states_.find(rec.id);
  if (it != states_.end() && it->second->fingerprint == fingerprint) return it->second;
  // Built before the map is changed: when this fails, an older state under the same id stays
  // stored.
  auto client = NewProxyHTTPClient(rec);
  if (!client.ok()) return client.error();
  auto state = std::make_shared<ProxyClientState>();
  state->fingerprint = fingerprint;
  state->client = std::move(client).value();
  states_[rec.id] = state;
  return state;
}

void ProxyStates::Reset(const std::string& client_id) {
  std::shared_ptr<ProxyClientState> dropped;
  {
    std::lock_guard lk(mu_);
    auto it = states_.find(client_id);
    if (it == states_.end()) return;
    dropped = std::move(it->second);
    states_.erase(it);
  }
  // An exchange still running on it keeps it alive; otherwise its HTTP
  // client closes here, outside the map's lock.
}

bool ProxyStates::Has(const std::string& client_id) const {
  std::lock_guard lk(mu_);
  return states_.count(client_id) > 0;
}

}  // namespace vc::runtime::relay
