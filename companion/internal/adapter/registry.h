// The adapters by client type.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "companion/internal/adapter/client.h"
#include "companion/internal/base/error.h"
#include "companion/internal/config/config.h"

namespace vc::adapter {

// Builds one adapter for a client record; does no I/O. Adapters log nothing,
// so no logger is handed to them.
using Factory = std::function<base::Result<std::unique_ptr<Client>>(const config::ClientConfig&)>;

// "qbittorrent", "transmission", "deluge": the types the contract covers.
std::vector<ClientType> SupportedTypes();

class Registry {
 public:
  // Checks, in order: a missing factory, a type outside SupportedTypes, a
  // type already registered.
  base::Error Register(const ClientType& type, Factory factory);
  // A fresh adapter for the record, from the factory of its type.
  base::Result<std::unique_ptr<Client>> Open(const config::ClientConfig& record) const;
  // Every registered type in ascending byte order.
  std::vector<ClientType> Registered() const;

 private:
  mutable std::shared_mutex mu_;
  std::map<ClientType, Factory> factories_;
};

// A registry holding the three built-in adapters.
std::unique_ptr<Registry> NewRegistry();

}  // namespace vc::adapter
