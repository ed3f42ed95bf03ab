/*
 * Wraps SQLite statements so that callers can bind, step and read columns without checking each
 * call. A Stmt keeps its first error, after which Step returns false, so one check at the end is
 * enough. InterruptOnDone ties the statements run on a connection to a context, and through a
 * thread-local pointer DbError then reports the context's own error instead of SQLite's interrupt.
 */
#include "companion/internal/config/sqlite_stmt.h"

#include <charconv>
#include <cmath>

#include "companion/internal/base/text.h"

namespace vc::config::sqlite {

namespace {
// The context whose end interrupts statements on this thread, so that an
// interrupted statement reports the context's own error.
thread_local const base::Context* tl_interrupt_ctx = nullptr;

// A nonzero return makes SQLite stop the running statement with SQLITE_INTERRUPT.
int ProgressCheck(void* arg) { return static_cast<const base::Context*>(arg)->Done() ? 1 : 0; }
}  // namespace

// Reads the connection's latest error, so it must run right after the failing call and on the same
// thread.
base::Error DbError(sqlite3* db) {
  if (db && sqlite3_errcode(db) == SQLITE_INTERRUPT && tl_interrupt_ctx && tl_interrupt_ctx->Done())
    return tl_interrupt_ctx->Err();
  const char* msg = db ? sqlite3_errmsg(db) : nullptr;
  return base::Error::New(msg ? msg : "out of memory");
}

// SQLite keeps one progress handler per connection, and the destructor clears it and the thread's
// pointer instead of restoring earlier ones, so these objects must not be nested. The context must
// outlive the object, which keeps only its address.
InterruptOnDone::InterruptOnDone(sqlite3* db, const base::Context& ctx) : db_(db), ctx_(&ctx) {
  sqlite3_progress_handler(db_, 1000, &ProgressCheck, const_cast<base::Context*>(ctx_));
  tl_interrupt_ctx = ctx_;
}
InterruptOnDone::~InterruptOnDone() {
  sqlite3_progress_handler(db_, 0, nullptr, nullptr);
  tl_interrupt_ctx = nullptr;
}

Stmt::Stmt(sqlite3* db, std::string_view sql) : db_(db) {
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
    // The message is taken before finalize touches the connection again. The null stmt_ then turns
    // Bind and Step into no-ops.
    err_ = DbError(db_);
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
}

Stmt::~Stmt() { sqlite3_finalize(stmt_); }

void Stmt::Bind(int i, std::string_view text) {
  if (!stmt_) return;
  // An empty view may carry a null pointer; SQLite would store NULL then.
  static const char kEmpty[] = "";
  const char* data = text.data() ? text.data() : kEmpty;
  // SQLITE_TRANSIENT makes SQLite copy the text, so the view may end before the statement runs.
  if (sqlite3_bind_text(stmt_, i, data, static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK && err_.ok())
    err_ = DbError(db_);
}

void Stmt::Bind(int i, int64_t v) {
  if (stmt_ && sqlite3_bind_int64(stmt_, i, v) != SQLITE_OK && err_.ok()) err_ = DbError(db_);
}

void Stmt::BindNull(int i) {
  if (stmt_ && sqlite3_bind_null(stmt_, i) != SQLITE_OK && err_.ok()) err_ = DbError(db_);
}

bool Stmt::Step() {
  if (!stmt_ || !err_.ok()) return false;
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) err_ = DbError(db_);
  return false;
}

base::Error Stmt::Run() {
  while (Step()) {
  }
  return err_;
}

bool Stmt::IsNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

std::string Stmt::Text(int col) const {
  // The text is fetched before the byte count because fetching may convert the value; the count
  // preserves embedded zero bytes.
  const unsigned char* p = sqlite3_column_text(stmt_, col);
  int n = sqlite3_column_bytes(stmt_, col);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

std::string Stmt::ColumnName(int col) const {
  const char* n = sqlite3_column_name(stmt_, col);
  return n ? n : "";
}

base::Result<int64_t> Stmt::Int(int col) const {
  auto fail = [&](std::string_view type, const std::string& shown) {
    return base::Error::New("sql: Scan error on column index " + std::to_string(col) + ", name " +
                            base::Quote(ColumnName(col)) + ": converting driver.Value type " + std::string(type) +
                            " (" + shown + ") to a int64: invalid syntax");
  };
  switch (sqlite3_column_type(stmt_, col)) {
    case SQLITE_INTEGER:
      return static_cast<int64_t>(sqlite3_column_int64(stmt_, col));
    case SQLITE_FLOAT: {
      double d = sqlite3_column_double(stmt_, col);
      // 3.0 becomes 3, while 3.5 fails. The bound lies just under 2^63, about 9.223e18, from where
      // the cast would be undefined.
      if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18) return static_cast<int64_t>(d);
      return fail("float64", std::to_string(d));
    }
    case SQLITE_NULL:
      return base::Error::New("sql: Scan error on column index " + std::to_string(col) + ", name " +
                              base::Quote(ColumnName(col)) + ": converting NULL to int64 is unsupported");
    default: {
      std::string t = Text(col);
      int64_t v = 0;
      const char* b = t.data();
      const char* e = t.data() + t.size();
      // std::from_chars takes no leading plus, so +5 is read from the 5. Leftover text, as in 5x,
      // or a value out of range fails below.
      if (!t.empty() && *b == '+') ++b;
      auto r = std::from_chars(b, e, v);
      if (!t.empty() && r.ec == std::errc() && r.ptr == e) return v;
      return fail("string", base::Quote(t));
    }
  }
}

base::Error Exec(sqlite3* db, std::string_view sql) {
  Stmt s(db, sql);
  if (s.error()) return s.error();
  return s.Run();
}

}  // namespace vc::config::sqlite
