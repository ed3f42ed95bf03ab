// What the admin HTTP server asks of the runtime: eleven operations, each
// answering finished JSON text (or, for the display name, nothing) or an error
// whose text the server shows to the caller. The runtime fills every member;
// the server calls them from several threads at once, with the request's
// context, which is cancelled when the caller goes away or the server stops.
// The four reads (snapshot, health, diagnostics, backend) are called on the
// server's I/O threads and must not wait for anything but short locks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "companion/internal/base/context.h"
#include "companion/internal/base/error.h"

namespace vc::local {

using base::Context;
using base::Error;
using base::Result;

struct Handlers {
  // "/v1/runtime": the runtime snapshot, without secrets.
  std::function<Result<std::string>(const Context&)> SnapshotJSON;
  // "/v1/health": the health summary.
  std::function<Result<std::string>(const Context&)> HealthSummaryJSON;
  // "/v1/diagnostics": the newest `limit` events, oldest first (limit >= 1).
  std::function<Result<std::string>(const Context&, int64_t limit)> DiagEventsJSON;
  // "/v1/backend": the backend status.
  std::function<Result<std::string>(const Context&)> BackendStatusJSON;
  // "/v1/pairing/begin": the pairing state after beginning (display name may be empty).
  std::function<Result<std::string>(const Context&, const std::string& display_name)> BeginPairingJSON;
  // "/v1/pairing/poll": the pairing state after one poll.
  std::function<Result<std::string>(const Context&)> PollPairingJSON;
  // "/v1/pairing/reset": the pairing state after the reset (reason may be empty).
  std::function<Result<std::string>(const Context&, const std::string& reason)> ResetPairingJSON;
  // "/v1/clients/probe": every client record after probing the one named (all when empty).
  std::function<Result<std::string>(const Context&, const std::string& client_id)> ProbeClientsJSON;
  // "/v1/clients/save": the saved client record; the body is passed on undecoded.
  std::function<Result<std::string>(const Context&, const std::string& body)> SaveClientJSON;
  // "/v1/clients/delete": {"deleted": id}.
  std::function<Result<std::string>(const Context&, const std::string& client_id)> DeleteClientJSON;
  // "/v1/config/display-name": nothing on success.
  std::function<Error(const Context&, const std::string& name)> UpdateDisplayName;
};

}  // namespace vc::local
