// The diagnostic event log: operations of Store on the diag_events table.
#include <algorithm>

#include "companion/internal/config/sqlite_stmt.h"
#include "companion/internal/config/store.h"

namespace vc::config {

using base::Error;

namespace {
constexpr int64_t kDefaultListLimit = 50;
}

Error Store::AppendDiagEvent(const base::Context& ctx, const std::string& level, const std::string& code,
                             const std::string& message, const base::Json& details) {
  std::string text = "{}";
  if (!details.is_null() && !(details.is_object() && details.empty())) {
    if (!details.is_object())
      return Error::Wrap("marshal diagnostic details", Error::New("details must be a JSON object"));
    auto m = base::Marshal(details);
    if (!m.ok()) return Error::Wrap("marshal diagnostic details", m.error());
    text = std::move(*m);
  }
  std::lock_guard lock(mu_);
  if (!db_) return Error::Wrap("append diagnostic event", Error::New("sql: database is closed"));
  if (Error err = ctx.Err()) return Error::Wrap("append diagnostic event", err);
  sqlite::InterruptOnDone interrupt(db_, ctx);
  sqlite::Stmt s(db_, "INSERT INTO diag_events (level, code, message, details, occurred_at) VALUES (?, ?, ?, ?, ?)");
  s.Bind(1, level);
  s.Bind(2, code);
  s.Bind(3, message);
  s.Bind(4, text);
  s.Bind(5, now_().UnixMilli());
  if (Error err = s.Run()) return Error::Wrap("append diagnostic event", err);
  return {};
}

Error Store::TrimDiagEvents(const base::Context& ctx, int64_t keep) {
  if (keep <= 0) return {};
  std::lock_guard lock(mu_);
  if (!db_) return Error::Wrap("trim diagnostic events", Error::New("sql: database is closed"));
  if (Error err = ctx.Err()) return Error::Wrap("trim diagnostic events", err);
  sqlite::InterruptOnDone interrupt(db_, ctx);
  sqlite::Stmt s(db_,
                 "DELETE FROM diag_events WHERE id NOT IN "
                 "(SELECT id FROM diag_events ORDER BY occurred_at DESC, id DESC LIMIT ?)");
  s.Bind(1, keep);
  if (Error err = s.Run()) return Error::Wrap("trim diagnostic events", err);
  return {};
}

base::Result<std::vector<DiagEvent>> Store::ListDiagEvents(const base::Context& ctx, int64_t limit) {
  if (limit <= 0) limit = kDefaultListLimit;
  std::unique_lock lock(mu_);
  if (!db_) return Error::Wrap("list diagnostic events", Error::New("sql: database is closed"));
  if (Error err = ctx.Err()) return Error::Wrap("list diagnostic events", err);
  // The list is read on every health poll; the unindexed sort over the whole
  // log dominated the cost under load, so an unchanged database answers from
  // the last result (copied after the lock is let go).
  int64_t version = 0;
  bool versioned = false;
  {
    sqlite::InterruptOnDone interrupt(db_, ctx);
    sqlite::Stmt v(db_, "PRAGMA data_version");
    if (v.Step()) {
      auto n = v.Int(0);
      if (n.ok()) version = *n, versioned = true;
    }
    if (v.error()) return Error::Wrap("list diagnostic events", v.error());
  }
  const int64_t changes = sqlite3_total_changes64(db_);
  if (versioned && diag_cache_.events && diag_cache_.limit == limit && diag_cache_.data_version == version &&
      diag_cache_.total_changes == changes) {
    std::shared_ptr<const std::vector<DiagEvent>> cached = diag_cache_.events;
    lock.unlock();
    return *cached;
  }
  diag_cache_ = {};
  sqlite::InterruptOnDone interrupt(db_, ctx);
  sqlite::Stmt s(db_,
                 "SELECT id, level, code, message, details, occurred_at FROM diag_events "
                 "ORDER BY occurred_at DESC, id DESC LIMIT ?");
  if (s.error()) return Error::Wrap("list diagnostic events", s.error());
  s.Bind(1, limit);
  std::vector<DiagEvent> events;
  while (s.Step()) {
    DiagEvent e;
    auto id = s.Int(0);
    auto at = s.Int(5);
    if (!id.ok()) return Error::Wrap("scan diagnostic event", id.error());
    if (!at.ok()) return Error::Wrap("scan diagnostic event", at.error());
    e.id = *id;
    e.level = s.Text(1);
    e.code = s.Text(2);
    e.message = s.Text(3);
    std::string details = s.Text(4);
    if (!details.empty() && details != "{}") {
      auto doc = base::ParseJson(details);
      if (!doc.ok()) return Error::Wrap("decode diagnostic event details", doc.error());
      if (!doc->is_object() && !doc->is_null())
        return Error::Wrap("decode diagnostic event details",
                           base::JsonTypeError(base::JsonTypeWord(*doc), "Go value of type map[string]interface {}"));
      if (doc->is_object()) e.details = base::Json(*doc);
    }
    e.occurred_at = base::Instant::FromUnixMilli(*at);
    events.push_back(std::move(e));
  }
  if (s.error()) return Error::Wrap("iterate diagnostic events", s.error());
  std::reverse(events.begin(), events.end());
  if (versioned)
    diag_cache_ = DiagListCache{limit, version, changes, std::make_shared<const std::vector<DiagEvent>>(events)};
  return events;
}

}  // namespace vc::config
