// The admin API's calls as the runtime answers them: records, which the
// admin server writes.
#include <algorithm>
#include <cstddef>

#include "companion/internal/runtime/app.h"

namespace vc::runtime {
namespace {

class AppAdminService final : public adminapi::Service {
 public:
  explicit AppAdminService(App& app) : app_(app) {}

  Result<Snapshot> RuntimeSnapshot(const Context&) override { return app_.GetSnapshot(); }
  Result<HealthSummary> Health(const Context& ctx) override { return app_.GetHealthSummary(ctx); }
  Result<adminapi::EventList> DiagEvents(const Context& ctx, int64_t limit) override {
    config::Store& store = app_.GetStore();
    // The store's window of recent events answers without its lock or SQLite
    // when it holds what is asked; shared as it is, its reply is kept.
    auto recent = store.RecentDiagEvents();
    if (recent && limit > 0 && (static_cast<size_t>(limit) <= recent->events.size() || recent->complete)) {
      if (Error err = ctx.Err()) return Error::Wrap("list diagnostic events", err);
      return adminapi::EventList{std::shared_ptr<const std::vector<config::DiagEvent>>(recent, &recent->events),
                                 std::min(recent->events.size(), static_cast<size_t>(limit))};
    }
    // More than the window holds: the store answers.
    auto events = store.ListDiagEvents(ctx, limit);
    if (!events.ok()) return events.error();
    return adminapi::EventList::Of(std::move(events).value());
  }
  Result<BackendStatus> Backend(const Context&) override { return app_.GetBackendStatus(); }
  Result<config::PairingState> BeginPairing(const Context& ctx, const adminapi::BeginPairingRequest& r) override {
    return app_.BeginPairing(ctx, r.display_name);
  }
  Result<config::PairingState> PollPairing(const Context& ctx) override { return app_.PollPairing(ctx); }
  Result<config::PairingState> ResetPairing(const Context& ctx, const adminapi::ResetPairingRequest& r) override {
    return app_.ResetPairing(ctx, r.reason);
  }
  Result<std::vector<config::ClientConfig>> ProbeClients(const Context& ctx,
                                                          const adminapi::ProbeClientsRequest& r) override {
    return app_.ProbeClients(ctx, r.client_id);
  }
  Result<config::ClientConfig> SaveClient(const Context& ctx, const config::ClientConfig& client) override {
    return app_.SaveClient(ctx, client);
  }
  Error DeleteClient(const Context& ctx, const adminapi::DeleteClientRequest& r) override {
    return app_.DeleteClient(ctx, r.client_id);
  }
  Error UpdateDisplayName(const Context& ctx, const adminapi::DisplayNameRequest& r) override {
    return app_.UpdateDisplayName(ctx, r.name);
  }

 private:
  App& app_;
};

}  // namespace

std::shared_ptr<adminapi::Service> App::AdminService() { return std::make_shared<AppAdminService>(*this); }

}  // namespace vc::runtime
