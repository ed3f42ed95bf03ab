// The written replies of the four admin reads, each kept for as long as the
// record it was written from is unchanged: the reads are asked often (the
// dashboard and the desktop app poll them) and mostly show the same state.
// Safe for concurrent callers.
#pragma once

#include <string>
#include <vector>

#include "companion/internal/adminapi/records.h"
#include "companion/internal/adminapi/reply_cache.h"

namespace vc::adminapi {

class CachedReplies {
 public:
  std::string Write(const Snapshot& s);
  // The summary's check time changes on every call: it is written into the
  // kept text rather than being part of what is compared.
  std::string Write(HealthSummary h);
  std::string Write(const EventList& events);
  std::string Write(const BackendStatus& s);

 private:
  ReplyCache<Snapshot> runtime_;
  ReplyCache<HealthSummary> health_;
  ReplyCache<EventList> diagnostics_;
  ReplyCache<BackendStatus> backend_;
};

}  // namespace vc::adminapi
