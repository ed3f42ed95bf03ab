#include "companion/internal/adminapi/cached_replies.h"

namespace vc::adminapi {
namespace {

// The "checked_at" member as the writer writes it.
std::string CheckedAtMember(base::Instant t) { return "\"checked_at\":\"" + base::FormatRFC3339(t) + "\""; }

}  // namespace

std::string CachedReplies::Write(const Snapshot& s) {
  return runtime_.Get(s, [](const Snapshot& in) { return WriteReply(in); });
}

std::string CachedReplies::Write(HealthSummary h) {
  const base::Instant checked_at = h.checked_at;
  h.checked_at = base::Instant::Zero();
  std::string text = health_.Get(std::move(h), [](const HealthSummary& in) { return WriteReply(in); });
  // "status" comes first and holds one of three words, so the first
  // "checked_at" member is the summary's own.
  const std::string zero = CheckedAtMember(base::Instant::Zero());
  size_t at = text.find(zero);
  if (at == std::string::npos) return text;  // never: the writer always writes the member
  return text.replace(at, zero.size(), CheckedAtMember(checked_at));
}

std::string CachedReplies::Write(const EventList& events) {
  return diagnostics_.Get(events, [](const EventList& in) { return WriteReply(in); });
}

std::string CachedReplies::Write(const BackendStatus& s) {
  return backend_.Get(s, [](const BackendStatus& in) { return WriteReply(in); });
}

}  // namespace vc::adminapi
