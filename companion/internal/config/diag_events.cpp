// The diagnostic event log: operations of Store on the diag_events table.
#include <algorithm>

#include "companion/internal/config/sqlite_stmt.h"
#include "companion/internal/config/store.h"

namespace vc::config {

using base::Error;

namespace {
constexpr int64_t kDefaultListLimit = 50;

// Leaves out untouched for text that is empty, {} or JSON null, so callers pass in an empty object
// as the default. A NULL column reads as empty text and ends here too. Other JSON, such as [1], is
// an error.
Error DecodeDetails(const std::string& text, base::Json& out) {
  if (text.empty() || text == "{}") return {};
  auto doc = base::ParseJson(text);
  if (!doc.ok()) return Error::Wrap("decode diagnostic event details", doc.error());
  if (!doc->is_object() && !doc->is_null())
    return Error::Wrap("decode diagnostic event details",
                       base::JsonTypeError(base::JsonTypeWord(*doc), "Go value of type map[string]interface {}"));
  if (doc->is_object()) out = base::Json(*doc);
  return {};
}

// The newest `limit` events, oldest first.
Error ScanNewest(sqlite3* db, int64_t limit, std::vector<DiagEvent>& events) {
  sqlite::Stmt s(db,
                 "SELECT id, level, code, message, details, occurred_at FROM diag_events "
                 "ORDER BY occurred_at DESC, id DESC LIMIT ?");
  if (s.error()) return Error::Wrap("list diagnostic events", s.error());
  s.Bind(1, limit);
  // Step returns false both at the end and on failure, so the error check after the loop tells a
  // full list from one cut short.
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
    if (Error err = DecodeDetails(s.Text(4), e.details)) return err;
    e.occurred_at = base::Instant::FromUnixMilli(*at);
    events.push_back(std::move(e));
  }
  if (s.error()) return Error::Wrap("iterate diagnostic events", s.error());
  // LIMIT keeps the right rows only with the newest first: of events 1 to 5 and limit 2 the query
  // yields 5, 4, turned here into 4, 5.
  std::reverse(events.begin(), events.end());
  return {};
}

// The list's order: by time, then by id (a clock stepped back files a new
// event among older ones).
bool Before(const DiagEvent& a, const DiagEvent& b) {
  return a.occurred_at != b.occurred_at ? a.occurred_at < b.occurred_at : a.id < b.id;
}

}  // namespace

// Details are checked and serialized before the insert, so details that cannot be stored leave the
// log unchanged; null counts as an empty object. The row and the recent window change under one
// hold of mu_, so that appends reach both in the same order.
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
  // Declared after the lock and before the statement: on return the statement is finalized, then
  // the progress handler removed, and only then can another thread take mu_.
  sqlite::InterruptOnDone interrupt(db_, ctx);
  sqlite::Stmt s(db_, "INSERT INTO diag_events (level, code, message, details, occurred_at) VALUES (?, ?, ?, ?, ?)");
  s.Bind(1, level);
  s.Bind(2, code);
  s.Bind(3, message);
  s.Bind(4, text);
  // One clock reading in whole milliseconds serves both the row and the window's event, which must
  // compare equal.
  const int64_t at = now_().UnixMilli();
  s.Bind(5, at);
  if (Error err = s.Run()) return Error::Wrap("append diagnostic event", err);

  // Without a window none is started here: one with just this event would hide the older ones.
  if (auto old = RecentDiagEvents()) {
    DiagEvent e;
    e.id = sqlite3_last_insert_rowid(db_);
    e.level = level;
    e.code = code;
    e.message = message;
    e.occurred_at = base::Instant::FromUnixMilli(at);
    // Decoded from the stored text, so the kept event equals the one read back.
    if (DecodeDetails(text, e.details)) {
      // The row is already stored, so the append still succeeds; dropping the window sends readers
      // to the store.
      setRecent(nullptr);
      return {};
    }
    auto window = std::make_shared<DiagEventWindow>(*old);
    auto& list = window->events;
    // After a clock step back the place can be in the middle or at the front. std::move only
    // casts, so the search sees e intact whichever argument is evaluated first.
    list.insert(std::upper_bound(list.begin(), list.end(), e, Before), std::move(e));
    if (list.size() > kRecentDiagEvents) {
      // The oldest goes, which is the new event itself if it sorts before the 100 already kept.
      list.erase(list.begin());
      window->complete = false;
    }
    setRecent(std::move(window));
  }
  return {};
}

Error Store::TrimDiagEvents(const base::Context& ctx, int64_t keep) {
  // Zero or less means no trimming, not an empty log.
  if (keep <= 0) return {};
  std::lock_guard lock(mu_);
  if (!db_) return Error::Wrap("trim diagnostic events", Error::New("sql: database is closed"));
  if (Error err = ctx.Err()) return Error::Wrap("trim diagnostic events", err);
  sqlite::InterruptOnDone interrupt(db_, ctx);
  // The subquery sorts as ScanNewest does; otherwise the surviving rows would not match the tail
  // kept in the window.
  sqlite::Stmt s(db_,
                 "DELETE FROM diag_events WHERE id NOT IN "
                 "(SELECT id FROM diag_events ORDER BY occurred_at DESC, id DESC LIMIT ?)");
  s.Bind(1, keep);
  if (Error err = s.Run()) return Error::Wrap("trim diagnostic events", err);

  // The log now holds its newest `keep` events: a window of at least that
  // many holds all of them.
  auto old = RecentDiagEvents();
  // With a larger keep, all of the window's events survive and its complete flag still holds, so
  // it stays as it is.
  if (old && static_cast<size_t>(keep) <= kRecentDiagEvents) {
    auto window = std::make_shared<DiagEventWindow>(*old);
    auto& list = window->events;
    // With 100 events and keep 7 the first 93 go; 5 events and keep 7 are left alone.
    if (list.size() > static_cast<size_t>(keep)) list.erase(list.begin(), list.end() - keep);
    window->complete = true;
    setRecent(std::move(window));
  }
  return {};
}

// Reads the table rather than the window, so writes of other connections show up.
base::Result<std::vector<DiagEvent>> Store::ListDiagEvents(const base::Context& ctx, int64_t limit) {
  if (limit <= 0) limit = kDefaultListLimit;
  std::lock_guard lock(mu_);
  if (!db_) return Error::Wrap("list diagnostic events", Error::New("sql: database is closed"));
  if (Error err = ctx.Err()) return Error::Wrap("list diagnostic events", err);
  sqlite::InterruptOnDone interrupt(db_, ctx);
  std::vector<DiagEvent> events;
  if (Error err = ScanNewest(db_, limit, events)) return err;
  return events;
}

// Takes recent_mu_ alone, so a reader does not wait for database work done under mu_. The result
// is null when no window is kept, and a window once handed out stays valid after it is replaced.
std::shared_ptr<const DiagEventWindow> Store::RecentDiagEvents() const {
  std::lock_guard lock(recent_mu_);
  return recent_;
}

Error Store::ReloadRecentDiagEvents(const base::Context& ctx) {
  std::lock_guard lock(mu_);
  // Readers keep the old window until the new one is read; a failed read
  // leaves none, so that they ask the store and see its error.
  auto window = std::make_shared<DiagEventWindow>();
  Error err;
  if (!db_) {
    err = Error::Wrap("list diagnostic events", Error::New("sql: database is closed"));
  } else if (Error done = ctx.Err()) {
    err = Error::Wrap("list diagnostic events", done);
  } else {
    sqlite::InterruptOnDone interrupt(db_, ctx);
    // One more than kept tells whether older events exist.
    err = ScanNewest(db_, static_cast<int64_t>(kRecentDiagEvents) + 1, window->events);
  }
  if (err) {
    setRecent(nullptr);
    return err;
  }
  // Reading 101 events means that an older one exists, so the first is dropped to leave 100; with
  // 100 or fewer the whole log is here.
  window->complete = window->events.size() <= kRecentDiagEvents;
  if (!window->complete) window->events.erase(window->events.begin());
  setRecent(std::move(window));
  return {};
}

// The methods here call this with mu_ held, so the lock order is mu_ first, then recent_mu_.
void Store::setRecent(std::shared_ptr<const DiagEventWindow> recent) {
  std::lock_guard lock(recent_mu_);
  recent_ = std::move(recent);
}

}  // namespace vc::config
