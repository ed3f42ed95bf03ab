// The runtime's fixed time limits and its wall clock, in one record so that
// tests can shrink every wait and move the clock instead of sleeping.
#pragma once

#include <chrono>

#include "companion/internal/base/instant.h"

namespace vc::runtime {

struct Timing {
  // One token refresh or pairing poll run by the backend supervisor.
  std::chrono::milliseconds short_timeout{15'000};
  // One torrent-client operation of a session command.
  std::chrono::milliseconds client_operation_timeout{20'000};
  // Supervisor wait after a session that ended with an error or a failed refresh.
  std::chrono::milliseconds retry_wait{3'000};
  // Supervisor wait after a pending or unpaired pass.
  std::chrono::milliseconds idle_wait{2'000};
  // The access token is refreshed when it expires within this margin.
  std::chrono::milliseconds refresh_margin{120'000};
  // How long a torrent client's logged-in adapter is kept after its last command.
  std::chrono::milliseconds client_session_idle{60'000};
  // How long stopping the supervisor waits for it to end.
  std::chrono::milliseconds supervisor_stop_wait{5'000};
  // How often a running companion looks for saves made by other processes.
  std::chrono::milliseconds config_watch_interval{500};
  // The wall clock (UTC) for every recorded time and expiry check.
  base::NowFunc now = base::SystemNow;
};

}  // namespace vc::runtime
