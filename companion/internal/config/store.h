// The state store: the configuration and the diagnostic event log in one
// SQLite database file.
//
// One connection serves the whole process; a mutex makes every statement and
// every save transaction run one at a time. The database file and its -wal
// and -shm files are readable by the owner only (they hold tokens, keys and
// client passwords).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "companion/internal/base/context.h"
#include "companion/internal/base/error.h"
#include "companion/internal/base/instant.h"
#include "companion/internal/base/json.h"
#include "companion/internal/config/config.h"
#include "companion/internal/config/diag_event.h"

struct sqlite3;

namespace vc::config {

// "config store not initialized": a database without configuration. Test with Error::Is.
const base::Error& ErrStoreNotInitialized();

using DefaultFactory = std::function<Config()>;

class Store {
 public:
  // Creates the folder (0700), opens the database and applies the schema.
  // now defaults to the system clock; tests pass their own.
  static base::Result<std::unique_ptr<Store>> Open(const std::string& path, DefaultFactory default_factory,
                                                   base::NowFunc now = nullptr);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // The stored configuration, migrated when needed, normalised and valid;
  // ErrStoreNotInitialized when none is stored.
  base::Result<Config> Load(const base::Context& ctx);

  struct Loaded {
    Config config;
    bool created = false;
  };
  // Load, or on ErrStoreNotInitialized save and return the defaults (created=true).
  base::Result<Loaded> LoadOrInit(const base::Context& ctx);

  // Replaces the stored configuration with the normal form of cfg, all or nothing.
  base::Error Save(const base::Context& ctx, const Config& cfg);

  // One read-change-write cycle in one write transaction: the write lock is
  // taken before the read, so a save made meanwhile by another process (or
  // connection) is never overwritten with older data. `change` edits the
  // stored configuration (the defaults when none is stored and `ensure` is
  // set); it may clear `save` to leave the store as it is, or return an error
  // to abort. It runs under the store's lock: it must not call the store.
  struct Updated {
    Config config;  // what the store holds afterwards (normal form)
    bool saved = false;    // `change` asked for the save
    bool created = false;  // none was stored: the defaults were saved
  };
  using Change = std::function<base::Error(Config&, bool& save)>;
  base::Result<Updated> Update(const base::Context& ctx, bool ensure, const Change& change);

  // Update (with `ensure`) whose change sees the stored configuration before
  // it is judged; only the result must be valid, and it is saved when the
  // change asks or the stored one was not. So a change can repair a stored
  // value that today's rules refuse (one an older build wrote); when it does
  // not, the error is Validate's on the result.
  base::Result<Updated> Repair(const base::Context& ctx, const Change& change);

  // SQLite's data version of this connection: it changes whenever another
  // connection (another process) commits to the database.
  base::Result<int64_t> DataVersion();

  // Diagnostic event log.
  base::Error AppendDiagEvent(const base::Context& ctx, const std::string& level, const std::string& code,
                              const std::string& message, const base::Json& details = base::Json::object());
  base::Error TrimDiagEvents(const base::Context& ctx, int64_t keep);
  base::Result<std::vector<DiagEvent>> ListDiagEvents(const base::Context& ctx, int64_t limit);
  // The newest kRecentDiagEvents events, kept in memory: filled when the store
  // opens and on every append and trim of this connection, so that frequent
  // readers wait for neither the store's lock nor SQLite. Null when they
  // could not be read or the store is closed. Writes of other connections
  // show only after ReloadRecentDiagEvents.
  std::shared_ptr<const DiagEventWindow> RecentDiagEvents() const;
  base::Error ReloadRecentDiagEvents(const base::Context& ctx);

  const std::string& Path() const { return path_; }
  // Closes the database; later calls fail. Safe to call twice.
  base::Error Close();

 private:
  Store(std::string path, DefaultFactory factory, base::NowFunc now);
  enum class Stored {
    kJudged,    // read and validated before the change
    kUnjudged,  // read; only the change's result is validated
    kSkipped,   // not read: `change` fills the whole configuration
  };
  base::Result<Updated> Update(const base::Context& ctx, bool ensure, const Change& change, Stored stored);

  std::string path_;
  DefaultFactory factory_;
  base::NowFunc now_;
  std::mutex mu_;  // guards db_ and every statement on it
  sqlite3* db_ = nullptr;

  // Replaced (never changed) under recent_mu_, itself taken only under mu_ by
  // writers, so readers take recent_mu_ alone and only to copy the pointer.
  mutable std::mutex recent_mu_;
  std::shared_ptr<const DiagEventWindow> recent_;
  void setRecent(std::shared_ptr<const DiagEventWindow> recent);

  friend class StoreOps;
};

}  // namespace vc::config
