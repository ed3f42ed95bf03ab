// The tests' and benchmarks' reach into App's own members: seeding a stored
// configuration without the save's checks, the supervisor's wake signal and
// the LAN listener's address and nonce (which a phone learns through the
// hosted service).
#pragma once

#include <string>

#include "companion/internal/runtime/app.h"

namespace vc::runtime::testing {

struct AppTestAccess {
  static Error StoreConfig(App& app, const config::Config& cfg) {
    return app.StoreConfig(Context::Background(), cfg);
  }
  static OneSlotSignal& BackendWake(App& app) { return app.BackendWake(); }
  static std::string LanAddress(const App& app) { return app.lan_listener_->Address(); }
  static std::string LanNonce(const App& app) { return app.lan_listener_->Nonce(); }
};

}  // namespace vc::runtime::testing
