// The admin API's reads (runtime snapshot, health summary, diagnostic events,
// backend status) as encoded replies. They wait for nothing but short locks,
// so the admin server answers them on its I/O threads; each keeps its last
// encoded reply for as long as what it shows is unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "companion/internal/config/diag_event.h"
#include "companion/internal/runtime/health.h"
#include "companion/internal/runtime/records.h"
#include "companion/internal/runtime/reply_cache.h"

namespace vc::runtime {

struct AdminReadCaches {
  ReplyCache<Snapshot> runtime;
  // The summary with its check time left out: that time is written into
  // the kept text on every answer.
  ReplyCache<HealthSummary> health;
  // Keyed by the store's window of recent events: a new one replaces it on every change.
  ReplyCache<std::pair<int64_t, std::shared_ptr<const config::DiagEventWindow>>> diagnostics;
  ReplyCache<BackendStatus> backend;
};

}  // namespace vc::runtime
