// What the session commands need from the runtime they serve, and nothing
// more: the configuration (read afresh and changed in one cycle), the
// runtime's state for "diag.companion_status", the event record and log, the
// torrent clients' kept logins, the time limits and clock, and the HTTP relay
// for "http.request". App is the host; tests may put a smaller one in its
// place.
#pragma once

#include <functional>
#include <string>

#include "companion/internal/base/context.h"
#include "companion/internal/base/error.h"
#include "companion/internal/base/json.h"
#include "companion/internal/config/config.h"
#include "companion/internal/protocol/frame.h"
#include "companion/internal/runtime/client_sessions.h"
#include "companion/internal/runtime/logger.h"
#include "companion/internal/runtime/records.h"
#include "companion/internal/runtime/session/session_writer.h"
#include "companion/internal/runtime/timing.h"

namespace vc::runtime {

// Edits a freshly loaded configuration; clearing `save` leaves it as it is,
// an error aborts the cycle.
using ConfigChange = std::function<base::Error(config::Config&, bool& save)>;

class SessionHost {
 public:
  virtual ~SessionHost() = default;

  // The stored configuration as it is now (another process may have saved).
  virtual base::Result<config::Config> LoadStoredConfig(const base::Context& ctx) = 0;
  // One load-change-save cycle; concurrent cycles never undo one another.
  // `ensure` loads with LoadOrInit. The saved (or loaded, when not saved)
  // configuration goes to *result.
  virtual base::Error UpdateConfig(const base::Context& ctx, bool ensure, const ConfigChange& change,
                                   config::Config* result = nullptr) = 0;
  // The runtime's state as the admin API shows it.
  virtual Snapshot GetSnapshot() const = 0;

  // Never fails toward the caller.
  virtual void RecordEvent(const base::Context& ctx, const std::string& level, const std::string& code,
                           const std::string& message, const base::Json& details = base::Json::object()) = 0;
  virtual Logger& Log() const = 0;

  // The torrent clients' logged-in adapters kept between commands.
  virtual ClientSessions& TorrentClientSessions() = 0;
  // Every limit and the wall clock.
  virtual const Timing& GetTiming() const = 0;

  // Answers one "http.request" frame exactly once (the HTTP relay); an error
  // means the answer could not be written.
  virtual base::Error HandleHttpRequest(const base::Context& ctx, SessionWriter& writer,
                                        const protocol::Frame& frame) = 0;
};

}  // namespace vc::runtime
