#include "companion/internal/runtime/admin_reads.h"

#include <algorithm>
#include <cstddef>

#include "companion/internal/runtime/app.h"

namespace vc::runtime {
namespace {

// The member that BuildHealthSummary fills from the clock, as ToJson writes
// it for the zero time; the kept text is split around its value.
std::string CheckedAtMember(base::Instant t) { return "\"checked_at\":\"" + base::FormatRFC3339(t) + "\""; }

}  // namespace

Result<std::string> App::SnapshotJSON() {
  return admin_reads_->runtime.Get(GetSnapshot(), [](const Snapshot& s) { return base::WriteJson(ToJson(s)); });
}

Result<std::string> App::HealthSummaryJSON(const Context& ctx) {
  auto summary = GetHealthSummary(ctx);
  if (!summary.ok()) return summary.error();
  const base::Instant checked_at = summary->checked_at;
  summary->checked_at = base::Instant::Zero();
  std::string text = admin_reads_->health.Get(std::move(summary).value(),
                                              [](const HealthSummary& h) { return base::WriteJson(ToJson(h)); });
  // "status" comes first and holds one of three words, so the first
  // "checked_at" member is the summary's own.
  const std::string zero = CheckedAtMember(base::Instant::Zero());
  size_t at = text.find(zero);
  if (at == std::string::npos) return text;  // never: ToJson always writes the member
  return text.replace(at, zero.size(), CheckedAtMember(checked_at));
}

Result<std::string> App::DiagEventsJSON(const Context& ctx, int64_t limit) {
  auto encode = [](auto first, auto last) {
    base::OrderedJson list = base::OrderedJson::array();
    for (auto it = first; it != last; ++it) list.push_back(config::ToJson(*it));
    return base::WriteJson(list);
  };
  auto recent = store_->RecentDiagEvents();
  if (recent && limit > 0 && (static_cast<size_t>(limit) <= recent->events.size() || recent->complete)) {
    if (Error err = ctx.Err()) return Error::Wrap("list diagnostic events", err);
    return admin_reads_->diagnostics.Get(std::pair{limit, recent}, [&](const auto& in) {
      const auto& events = in.second->events;
      const size_t n = std::min(events.size(), static_cast<size_t>(in.first));
      return encode(events.end() - static_cast<std::ptrdiff_t>(n), events.end());
    });
  }
  // More than the window holds: the store answers.
  auto events = store_->ListDiagEvents(ctx, limit);
  if (!events.ok()) return events.error();
  return encode(events->begin(), events->end());
}

Result<std::string> App::BackendStatusJSON() {
  return admin_reads_->backend.Get(GetBackendStatus(), [](const BackendStatus& s) { return base::WriteJson(ToJson(s)); });
}

}  // namespace vc::runtime
