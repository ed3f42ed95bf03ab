/*
 * Maps each client type to a factory and builds adapters from that map. NewRegistry fills it with
 * the three built-in factories, each of which reduces a client record to adapter settings before
 * it calls its constructor function. Open picks a factory by the record's type and runs it. One
 * shared mutex guards the map: Register takes it exclusively, while Open and Registered share it.
 */
#include "companion/internal/adapter/registry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "companion/internal/adapter/common.h"
#include "companion/internal/adapter/deluge_client.h"
#include "companion/internal/adapter/qbittorrent_client.h"
#include "companion/internal/adapter/transmission_client.h"

namespace vc::adapter {

ClientSettings SettingsFromRecord(const config::ClientConfig& c);

std::vector<ClientType> SupportedTypes() { return {"qbittorrent", "transmission", "deluge"}; }

base::Error Registry::Register(const ClientType& type, Factory factory) {
  if (!factory) return base::Error::New("factory for " + type + " is nil");
  std::vector<ClientType> supported = SupportedTypes();
  if (std::find(supported.begin(), supported.end(), type) == supported.end())
    return base::Error::New("client type " + type + " is not supported by the core contract");
  // The duplicate check and the insert sit under one exclusive lock, so two threads registering
  // the same type cannot both pass.
  std::unique_lock lock(mu_);
  if (factories_.count(type)) return base::Error::New("factory for " + type + " already registered");
  factories_.emplace(type, std::move(factory));
  return {};
}

base::Result<std::unique_ptr<Client>> Registry::Open(const config::ClientConfig& record) const {
  // Copied out under the lock and called after its release, so a slow factory holds up no
  // registration.
  Factory factory;
  {
    std::shared_lock lock(mu_);
    auto it = factories_.find(record.type);
    if (it != factories_.end()) factory = it->second;
  }
  if (!factory) return base::Error::New("no adapter is registered for " + record.type);
  return factory(record);
}

std::vector<ClientType> Registry::Registered() const {
  std::shared_lock lock(mu_);
  std::vector<ClientType> out;
  for (const auto& [type, f] : factories_) out.push_back(type);  // the map keeps byte order
  return out;
}

namespace {
template <class New>
Factory Builtin(New make) {
  return [make](const config::ClientConfig& c) -> base::Result<std::unique_ptr<Client>> {
    return make(SettingsFromRecord(c));
  };
}

void MustRegisterBuiltin(Registry* r, const ClientType& type, Factory f) {
  // A refusal, such as a type listed twice, ends the process rather than leaving a registry
  // without one of its built-ins.
  if (base::Error err = r->Register(type, std::move(f))) {
    std::fprintf(stderr, "adapter registry: %s\n", err.Text().c_str());
    std::abort();
  }
}
}  // namespace

std::unique_ptr<Registry> NewRegistry() {
  auto r = std::make_unique<Registry>();
  MustRegisterBuiltin(r.get(), "qbittorrent", Builtin(NewQBittorrentClient));
  MustRegisterBuiltin(r.get(), "transmission", Builtin(NewTransmissionClient));
  MustRegisterBuiltin(r.get(), "deluge", Builtin(NewDelugeClient));
  return r;
}

}  // namespace vc::adapter
