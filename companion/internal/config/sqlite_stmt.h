// A thin RAII layer over the SQLite C API for the state store: statements
// are prepared per use, every value is bound (never spliced into SQL text),
// and errors carry the engine's message.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "companion/internal/base/context.h"
#include "companion/internal/base/error.h"

namespace vc::config::sqlite {

// The engine's message for the last failure on db; for a statement that an
// InterruptOnDone stopped, the context's error (canceled or deadline).
base::Error DbError(sqlite3* db);

// While alive, a long-running statement on db is interrupted once ctx is
// done. One at a time per thread; the caller holds the store's lock.
class InterruptOnDone {
 public:
  InterruptOnDone(sqlite3* db, const base::Context& ctx);
  ~InterruptOnDone();
  InterruptOnDone(const InterruptOnDone&) = delete;
  InterruptOnDone& operator=(const InterruptOnDone&) = delete;

 private:
  sqlite3* db_;
  const base::Context* ctx_;
};

class Stmt {
 public:
  Stmt(sqlite3* db, std::string_view sql);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  // The preparation error, if any.
  const base::Error& error() const { return err_; }

  // Binds by 1-based index. Null when the optional is empty.
  void Bind(int i, std::string_view text);
  void Bind(int i, int64_t v);
  void BindNull(int i);

  // Steps once: true with a row, false at the end; error() tells a failure.
  bool Step();
  // Steps to the end; returns the failure.
  base::Error Run();

  bool IsNull(int col) const;
  std::string Text(int col) const;
  // Reads an integer column: integers as they are, integral floats, and
  // texts that are whole decimal integers.
  base::Result<int64_t> Int(int col) const;
  std::string ColumnName(int col) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  base::Error err_;
};

// Runs one statement without parameters.
base::Error Exec(sqlite3* db, std::string_view sql);

}  // namespace vc::config::sqlite
