// A stand-in for the companion runtime behind the admin server, holding its
// state in memory: identity, pairing (approved after a few polls), clients
// and diagnostic events. For the dashboard's browser test only.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "companion/internal/adminapi/service.h"

namespace vc::local::testing {

using base::Context;
using base::Error;
using base::Result;

class InMemoryRuntime : public adminapi::Service {
 public:
  // pairing: "paired", "pending" or "unpaired". A pending pairing is approved
  // on the `approve_after`-th poll.
  InMemoryRuntime(std::string pairing, int approve_after);

  Result<adminapi::Snapshot> RuntimeSnapshot(const Context& ctx) override;
  Result<adminapi::HealthSummary> Health(const Context& ctx) override;
  Result<adminapi::EventList> DiagEvents(const Context& ctx, int64_t limit) override;
  Result<adminapi::BackendStatus> Backend(const Context& ctx) override;
  Result<config::PairingState> BeginPairing(const Context& ctx, const adminapi::BeginPairingRequest& r) override;
  Result<config::PairingState> PollPairing(const Context& ctx) override;
  Result<config::PairingState> ResetPairing(const Context& ctx, const adminapi::ResetPairingRequest& r) override;
  Result<std::vector<config::ClientConfig>> ProbeClients(const Context& ctx,
                                                          const adminapi::ProbeClientsRequest& r) override;
  Result<config::ClientConfig> SaveClient(const Context& ctx, const config::ClientConfig& client) override;
  Error DeleteClient(const Context& ctx, const adminapi::DeleteClientRequest& r) override;
  Error UpdateDisplayName(const Context& ctx, const adminapi::DisplayNameRequest& r) override;

 private:
  config::PairingState PairingLocked() const;
  void Event(std::string level, std::string code, std::string message);

  mutable std::mutex mu_;
  std::string display_name_ = "Studio Mac";
  std::string companion_id_;
  std::string pairing_status_;
  std::string code_;
  int approve_after_;
  int polls_ = 0;
  std::vector<config::ClientConfig> clients_;  // with their passwords: the writer leaves them out
  std::vector<config::DiagEvent> events_;
  int next_event_id_ = 1;
  int next_client_ = 1;
};

}  // namespace vc::local::testing
