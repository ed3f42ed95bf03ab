// What the admin API asks of the runtime: one call per route that needs it,
// each answering a record (written to JSON by the admin server) or an error
// whose text the server shows to the caller. The server calls these from
// several threads at once, with the request's context, which is cancelled
// when the caller goes away or the server stops. The four reads (snapshot,
// health, diagnostics, backend) are called on the server's I/O threads and
// must not wait for anything but short locks.
//
// A call an implementation leaves out fails with "not available".
#pragma once

#include <cstdint>
#include <vector>

#include "companion/internal/adminapi/records.h"
#include "companion/internal/adminapi/requests.h"
#include "companion/internal/base/context.h"
#include "companion/internal/base/error.h"

namespace vc::adminapi {

using base::Context;
using base::Error;
using base::Result;

class Service {
 public:
  virtual ~Service() = default;

  // "/v1/runtime".
  virtual Result<Snapshot> RuntimeSnapshot(const Context& ctx);
  // "/v1/health".
  virtual Result<HealthSummary> Health(const Context& ctx);
  // "/v1/diagnostics": the newest `limit` events, oldest first (limit >= 1).
  virtual Result<EventList> DiagEvents(const Context& ctx, int64_t limit);
  // "/v1/backend".
  virtual Result<BackendStatus> Backend(const Context& ctx);
  // "/v1/pairing/begin", "/v1/pairing/poll", "/v1/pairing/reset": the pairing
  // state afterwards (written without its secrets).
  virtual Result<config::PairingState> BeginPairing(const Context& ctx, const BeginPairingRequest& request);
  virtual Result<config::PairingState> PollPairing(const Context& ctx);
  virtual Result<config::PairingState> ResetPairing(const Context& ctx, const ResetPairingRequest& request);
  // "/v1/clients/probe": every client after probing the chosen ones.
  virtual Result<std::vector<config::ClientConfig>> ProbeClients(const Context& ctx,
                                                                  const ProbeClientsRequest& request);
  // "/v1/clients/save": the saved record.
  virtual Result<config::ClientConfig> SaveClient(const Context& ctx, const config::ClientConfig& client);
  // "/v1/clients/delete".
  virtual Error DeleteClient(const Context& ctx, const DeleteClientRequest& request);
  // "/v1/config/display-name".
  virtual Error UpdateDisplayName(const Context& ctx, const DisplayNameRequest& request);
};

}  // namespace vc::adminapi
