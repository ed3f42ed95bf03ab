/*
 * Gives each service call a default body that fails with one shared error, so an implementation
 * overrides just the calls it supports. The defaults ignore their arguments and touch no state of
 * the object.
 */
#include "companion/internal/adminapi/service.h"

#include "companion/internal/adminapi/refusal.h"

namespace vc::adminapi {
namespace {

// The error is built on the first call, and C++ lets one thread initialize the static while others
// wait, which matters as the server calls in from several threads. The defaults return by value,
// so callers get copies and not this reference.
const Error& NotAvailable() {
  static const Error e = Error::New(std::string(kNotAvailable));
  return e;
}

}  // namespace

Result<Snapshot> Service::RuntimeSnapshot(const Context&) { return NotAvailable(); }
Result<HealthSummary> Service::Health(const Context&) { return NotAvailable(); }
Result<EventList> Service::DiagEvents(const Context&, int64_t) { return NotAvailable(); }
Result<BackendStatus> Service::Backend(const Context&) { return NotAvailable(); }
Result<config::PairingState> Service::BeginPairing(const Context&, const BeginPairingRequest&) {
  return NotAvailable();
}
Result<config::PairingState> Service::PollPairing(const Context&) { return NotAvailable(); }
Result<config::PairingState> Service::ResetPairing(const Context&, const ResetPairingRequest&) {
  return NotAvailable();
}
Result<std::vector<config::ClientConfig>> Service::ProbeClients(const Context&, const ProbeClientsRequest&) {
  return NotAvailable();
}
Result<config::ClientConfig> Service::SaveClient(const Context&, const config::ClientConfig&) {
  return NotAvailable();
}
Error Service::DeleteClient(const Context&, const DeleteClientRequest&) { return NotAvailable(); }
Error Service::UpdateDisplayName(const Context&, const DisplayNameRequest&) { return NotAvailable(); }

}  // namespace vc::adminapi
