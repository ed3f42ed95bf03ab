// The admin server's handler table: each admin operation as the runtime
// answers it, as JSON text.
#include "companion/internal/runtime/app.h"

namespace vc::runtime {
namespace {

// Shared by the three pairing handlers. An error passes through unchanged; a state goes through
// PublicPairingState before it is encoded, so the stored record itself is never what gets written
// out.
Result<std::string> PairingJSON(const Result<config::PairingState>& r) {
  if (!r.ok()) return r.error();
  return base::WriteJson(config::ToJson(PublicPairingState(*r)));
}

}  // namespace

// Each handler captures this App by plain pointer, so the table must not be called after the App
// is gone. Close shuts the admin server down and joins its threads before the store closes.
local::Handlers App::AdminHandlers() {
  local::Handlers h;
  h.SnapshotJSON = [this](const Context&) { return SnapshotJSON(); };
  h.HealthSummaryJSON = [this](const Context& ctx) { return HealthSummaryJSON(ctx); };
  h.DiagEventsJSON = [this](const Context& ctx, int64_t limit) { return DiagEventsJSON(ctx, limit); };
  h.BackendStatusJSON = [this](const Context&) { return BackendStatusJSON(); };
  h.BeginPairingJSON = [this](const Context& ctx, const std::string& name) {
    return PairingJSON(BeginPairing(ctx, name));
  };
  h.PollPairingJSON = [this](const Context& ctx) { return PairingJSON(PollPairing(ctx)); };
  h.ResetPairingJSON = [this](const Context& ctx, const std::string& reason) {
    return PairingJSON(ResetPairing(ctx, reason));
  };
  h.ProbeClientsJSON = [this](const Context& ctx, const std::string& id) { return ProbeClientsJSON(ctx, id); };
  h.SaveClientJSON = [this](const Context& ctx, const std::string& body) { return SaveClientJSON(ctx, body); };
  h.DeleteClientJSON = [this](const Context& ctx, const std::string& id) { return DeleteClientJSON(ctx, id); };
  // Passes on the bare Error of the update; there is no JSON text to return on success.
  h.UpdateDisplayName = [this](const Context& ctx, const std::string& name) { return UpdateDisplayName(ctx, name); };
  return h;
}

}  // namespace vc::runtime
