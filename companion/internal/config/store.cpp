#include "companion/internal/config/store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <map>

#include "companion/internal/base/text.h"
#include "companion/internal/buildinfo/buildinfo.h"
#include "companion/internal/config/sqlite_stmt.h"

namespace vc::config {

using base::Error;
using base::Result;
using sqlite::Stmt;

// Marks a database that has no schema_version row. LoadOrInit and Update test for it with Is,
// which is how they tell an empty store, to be filled with defaults, from a read that failed.
const Error& ErrStoreNotInitialized() {
  static const Error err = Error::New("config store not initialized");
  return err;
}

namespace {

// A statement split over several literals is parenthesised: the joining is
// meant, and the compiler still warns of a missing comma between statements.
constexpr const char* kSchema[] = {
    "PRAGMA journal_mode = WAL;",
    "PRAGMA foreign_keys = ON;",
    "CREATE TABLE IF NOT EXISTS config_kv (key TEXT PRIMARY KEY, value TEXT NOT NULL, updated_at INTEGER NOT NULL);",
    ("CREATE TABLE IF NOT EXISTS pairing_state (id INTEGER PRIMARY KEY CHECK (id = 1), status TEXT NOT NULL, "
    "pairing_id TEXT, code TEXT, expires_at INTEGER, public_key_pem TEXT, private_key_pem TEXT, access_token TEXT, "
    "access_token_expires_at INTEGER, refresh_token TEXT, refresh_token_expires_at INTEGER, "
    "updated_at INTEGER NOT NULL);"),
    ("CREATE TABLE IF NOT EXISTS torrent_client_connections (id TEXT PRIMARY KEY, label TEXT NOT NULL, "
    "type TEXT NOT NULL, host_kind TEXT NOT NULL, host TEXT NOT NULL, port INTEGER NOT NULL, "
    "username TEXT NOT NULL DEFAULT '', password TEXT NOT NULL DEFAULT '', api_key TEXT NOT NULL DEFAULT '', "
    "use_tls INTEGER NOT NULL DEFAULT 0, insecure_skip_verify INTEGER NOT NULL DEFAULT 0, "
    "ca_cert_pem TEXT NOT NULL DEFAULT '', auth_state TEXT NOT NULL DEFAULT 'unknown', "
    "capabilities TEXT NOT NULL DEFAULT '{}', last_ok_at INTEGER, last_error TEXT NOT NULL DEFAULT '', "
    "updated_at INTEGER NOT NULL);"),
    ("CREATE TABLE IF NOT EXISTS diag_events (id INTEGER PRIMARY KEY AUTOINCREMENT, level TEXT NOT NULL, "
    "code TEXT NOT NULL, message TEXT NOT NULL, details TEXT NOT NULL DEFAULT '{}', occurred_at INTEGER NOT NULL);"),
};

// CREATE TABLE IF NOT EXISTS leaves an existing pairing_state table as it is, so a table made
// without the two key columns gains them here. Where the columns exist already, each statement
// fails with a message that Migrate accepts.
constexpr const char* kCompatibility[] = {
    "ALTER TABLE pairing_state ADD COLUMN public_key_pem TEXT;",
    "ALTER TABLE pairing_state ADD COLUMN private_key_pem TEXT;",
};

// Lowers the first letter so that the text reads on after a prefix: "No such file or directory"
// becomes "mkdir x: no such file or directory". The strerror buffer is copied at once, before
// another call can reuse it.
std::string ErrnoText(int e) {
  std::string s = std::strerror(e);
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

// Gives the parent folder without touching the disk. "a/b//x.db" gives "a/b", "/x.db" gives "/",
// and a bare "x.db" gives ".".
std::string DirName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // Steps back over a run of slashes, so "a//x" yields "a" and not "a/". Reaching 0 means that
  // only slashes came before the name, which is the root.
  size_t end = slash;
  while (end > 0 && path[end - 1] == '/') --end;
  return end == 0 ? "/" : path.substr(0, end);
}

// mkdir -p with mode 0700 for the folders it creates; existing ones keep theirs.
Error MakeDirs(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return Error::New("mkdir " + dir + ": not a directory");
  }
  // DirName returns "/" and "." unchanged, and this comparison ends the recursion there. Parents
  // are made first because mkdir creates one level only.
  std::string parent = DirName(dir);
  if (parent != dir) {
    if (Error err = MakeDirs(parent)) return err;
  }
  // EEXIST counts as success: another process may create the folder between the stat above and
  // this call.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return Error::New("mkdir " + dir + ": " + ErrnoText(errno));
  return {};
}

// The database holds tokens, keys and client passwords: the file and its
// -wal/-shm companions are for the owner only. A new file is created 0600
// before SQLite opens it (SQLite gives -wal and -shm the main file's mode);
// files left wider by an older install are narrowed.
void RestrictFileModes(const std::string& path) {
  // O_EXCL makes this call create the file or fail, so an existing database is never opened here.
  // A failure is not reported: the loop below handles an existing file, and a path that can't be
  // used shows up when SQLite opens it.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  for (const std::string& p : {path, path + "-wal", path + "-shm"}) {
    struct stat st;
    // Touches only regular files that belong to the effective user and have some group or other
    // bit set. Masking with 0700 keeps the owner's bits: 0644 becomes 0600. A companion file that
    // doesn't exist fails stat and is skipped.
    if (::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0 && st.st_uid == ::geteuid())
      ::chmod(p.c_str(), st.st_mode & 0700);
  }
}

// Runs on every open and keeps no record of what was applied, so each statement must be harmless
// when repeated. A new entry in either array has to keep to that.
Error Migrate(sqlite3* db) {
  for (const char* sql : kSchema)
    if (Error err = sqlite::Exec(db, sql)) return Error::Wrap("apply companion config migration", err);
  // These must follow kSchema, because ALTER TABLE needs pairing_state to exist. The error is
  // recognised by SQLite's message text; a failure with another message stops the opening.
  for (const char* sql : kCompatibility) {
    Error err = sqlite::Exec(db, sql);
    if (err && err.Text().find("duplicate column name") == std::string::npos)
      return Error::Wrap("apply companion compatibility migration", err);
  }
  return {};
}

// A leading decimal integer: leading blanks, optional sign, digits; the rest ignored.
template <class Int>
Result<Int> ParseLenientInt(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  bool neg = false;
  // Takes one sign at most. In "+-5" the second sign is not a digit, so the check below finds no
  // digits and fails.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  size_t start = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  // An empty text, a lone sign or "abc" ends here, while " -12abc" goes on as "-12".
  if (i == start) return Error::New("expected integer");
  // from_chars accepts a minus but no plus, so the sign is rebuilt: "+7" is parsed as "7" and "-7"
  // as "-7".
  std::string digits = (neg ? "-" : "") + s.substr(start, i - start);
  Int v{};
  auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // For a signed Int the text is well formed by now, so what can still fail is the range.
  // 99999999999 does not fit a 32-bit field and is reported, not clamped or wrapped.
  if (r.ec != std::errc()) return Error::New("strconv.ParseInt: parsing " + base::Quote(digits) + ": value out of range");
  return v;
}

// The trimmed text as a whole decimal integer; 0 when absent or not a whole integer.
int64_t StoredSchemaVersion(const std::map<std::string, std::string>& kv) {
  // Stricter than ParseLenientInt, which fills cfg.schema_version from the same row: "2abc" is 2
  // there and 0 here. MigrateLoadedConfig relies on this reading, so a malformed version counts as
  // older than the current one.
  auto it = kv.find("schema_version");
  if (it == kv.end()) return 0;
  std::string t = base::TrimSpace(it->second);
  const char* b = t.data();
  const char* e = t.data() + t.size();
  // from_chars does not take a leading plus, so it is stepped over. A lone "+" then leaves nothing
  // to parse and gives 0.
  if (b != e && *b == '+') ++b;
  int64_t v = 0;
  auto r = std::from_chars(b, e, v);
  // r.ptr stops at the first character that isn't part of the number; unless that is the end, the
  // text was not a whole integer.
  if (t.empty() || r.ec != std::errc() || r.ptr != e) return 0;
  return v;
}

// Decodes a JSON array of strings. A JSON null gives an empty list, and a null element an empty
// string: ["a", null] becomes "a" and "". On an error, out keeps what it held, because it is
// assigned only after the whole array has been read.
Error DecodeList(const std::string& text, std::vector<std::string>& out) {
  auto doc = base::ParseJson(text);
  if (!doc.ok()) return doc.error();
  if (doc->is_null()) {
    out.clear();
    return {};
  }
  if (!doc->is_array())
    return base::JsonTypeError(base::JsonTypeWord(*doc), "Go value of type []string");
  std::vector<std::string> list;
  for (const auto& e : *doc) {
    if (e.is_null()) {
      list.emplace_back();
    } else if (e.is_string()) {
      list.push_back(e.get<std::string>());
    } else {
      return base::JsonTypeError(base::JsonTypeWord(e), "Go value of type string");
    }
  }
  out = std::move(list);
  return {};
}

// Overlays the stored rows on cfg, which must already hold the defaults: a key without a row
// leaves its field alone, and a key not named here is ignored. The first bad number or list stops
// the work with cfg partly filled, so a caller must drop cfg on an error.
Error ApplyKV(const std::map<std::string, std::string>& kv, Config& cfg) {
  auto text = [&](const char* key, std::string& field) {
    if (auto it = kv.find(key); it != kv.end()) field = it->second;
  };
  auto integer = [&](const char* key, auto& field) -> Error {
    auto it = kv.find(key);
    if (it == kv.end()) return {};
    // The integer type comes from the field itself, so the range check follows the field's width
    // without a cast at the call.
    auto v = ParseLenientInt<std::remove_reference_t<decltype(field)>>(it->second);
    if (!v.ok()) return Error::Wrap(std::string("decode ") + key, v.error());
    field = *v;
    return {};
  };
  auto list = [&](const char* key, std::vector<std::string>& field) -> Error {
    auto it = kv.find(key);
    if (it == kv.end()) return {};
    if (Error err = DecodeList(it->second, field)) return Error::Wrap(std::string("decode ") + key, err);
    return {};
  };
  if (Error err = integer("schema_version", cfg.schema_version)) return err;
  text("identity.companion_id", cfg.identity.companion_id);
  text("identity.trust_owner_id", cfg.identity.trust_owner_id);
  text("identity.display_name", cfg.identity.display_name);
  text("identity.platform", cfg.identity.platform);
  text("identity.agent_version", cfg.identity.agent_version);
  text("backend.api_base_url", cfg.backend.api_base_url);
  text("backend.presence_url", cfg.backend.presence_url);
  text("backend.jwks_url", cfg.backend.jwks_url);
  text("backend.jwt_issuer", cfg.backend.jwt_issuer);
  text("backend.jwt_audience", cfg.backend.jwt_audience);
  if (Error err = integer("backend.relay_payload_cap_bytes", cfg.backend.relay_payload_cap_bytes)) return err;
  if (Error err = integer("backend.relay_stats_rate_cap_bps", cfg.backend.relay_stats_rate_cap_bps)) return err;
  if (Error err = list("backend.stun_servers", cfg.backend.stun_servers)) return err;
  // Only the exact text "true" enables it; "1" or "TRUE" disables it. FlattenKV writes "true" or
  // "false". Without a row the default stands.
  if (auto it = kv.find("admin.enabled"); it != kv.end()) cfg.admin.enabled = it->second == "true";
  text("admin.listen_address", cfg.admin.listen_address);
  if (Error err = list("admin.allowed_origins", cfg.admin.allowed_origins)) return err;
  text("diagnostics.log_level", cfg.diagnostics.log_level);
  text("diagnostics.log_format", cfg.diagnostics.log_format);
  if (Error err = integer("diagnostics.keep_diag_events", cfg.diagnostics.keep_diag_events)) return err;
  return {};
}

// Brings a loaded config up to the current schema and the running version, and returns whether it
// must be written back. It needs the raw rows beside cfg, because in cfg a stored value can't be
// told from a default that filled a gap.
bool MigrateLoadedConfig(Config& cfg, const std::map<std::string, std::string>& kv, const Config& defaults) {
  bool changed = false;
  // A missing or malformed version reads as 0 here. A stored version equal to or above the current
  // one is left alone, so this block does not run again once the raised number has been saved.
  if (StoredSchemaVersion(kv) < kCurrentSchemaVersion) {
    cfg.schema_version = kCurrentSchemaVersion;
    changed = true;
    if (cfg.identity.platform == kPlatformLinuxHeadless) {
      auto it = kv.find("admin.listen_address");
      // Looks at the stored row, not at cfg: only an absent or blank address, or the one loopback
      // address compared below, is replaced. Another address that was stored on purpose survives
      // the migration.
      std::string stored = it == kv.end() ? "" : base::TrimSpace(it->second);
      if ((stored.empty() || stored == "127.0.0.1:46901") && cfg.admin.listen_address != "0.0.0.0:46901")
        cfg.admin.listen_address = "0.0.0.0:46901";
    }
  }
  const std::string& running = defaults.identity.agent_version;
  // The factory's agent_version stands for the running build. Any difference counts, a lower
  // version included; a placeholder version never overwrites a stored one.
  if (!buildinfo::IsPlaceholderVersion(running) && running != cfg.identity.agent_version) {
    cfg.identity.agent_version = running;
    changed = true;
  }
  if (changed) Normalize(cfg);
  return changed;
}

// The reverse of ApplyKV: both must use the same keys and text forms. SaveAll deletes all rows
// first, so a field added to ApplyKV alone would lose its row at the next save.
std::vector<std::pair<std::string, std::string>> FlattenKV(const Config& cfg) {
  std::vector<std::pair<std::string, std::string>> kv = {
      {"schema_version", std::to_string(cfg.schema_version)},
      {"identity.companion_id", cfg.identity.companion_id},
      {"identity.trust_owner_id", cfg.identity.trust_owner_id},
      {"identity.display_name", cfg.identity.display_name},
      {"identity.platform", cfg.identity.platform},
      {"identity.agent_version", cfg.identity.agent_version},
      {"backend.api_base_url", cfg.backend.api_base_url},
      {"backend.presence_url", cfg.backend.presence_url},
      {"backend.jwks_url", cfg.backend.jwks_url},
      {"backend.jwt_issuer", cfg.backend.jwt_issuer},
      {"backend.jwt_audience", cfg.backend.jwt_audience},
      {"backend.relay_payload_cap_bytes", std::to_string(cfg.backend.relay_payload_cap_bytes)},
      {"backend.relay_stats_rate_cap_bps", std::to_string(cfg.backend.relay_stats_rate_cap_bps)},
      {"admin.enabled", cfg.admin.enabled ? "true" : "false"},
      {"admin.listen_address", cfg.admin.listen_address},
      {"diagnostics.log_level", cfg.diagnostics.log_level},
      {"diagnostics.log_format", cfg.diagnostics.log_format},
      {"diagnostics.keep_diag_events", std::to_string(cfg.diagnostics.keep_diag_events)},
  };
  auto list = [](const std::vector<std::string>& v) {
    base::OrderedJson a = base::OrderedJson::array();
    for (const auto& s : v) a.push_back(s);
    return base::WriteJson(a);
  };
  // A list gets a row only when it has entries. Without a row, ApplyKV leaves the default list in
  // place on the next load.
  if (!cfg.backend.stun_servers.empty()) kv.emplace_back("backend.stun_servers", list(cfg.backend.stun_servers));
  if (!cfg.admin.allowed_origins.empty())
    kv.emplace_back("admin.allowed_origins", list(cfg.admin.allowed_origins));
  return kv;
}

// Used for the pairing columns, which may be NULL. The text columns of the client table are NOT
// NULL, so SaveAll binds those directly, empty or not.
void BindNullString(Stmt& s, int i, const std::string& v) {
  if (v.empty()) {
    s.BindNull(i);
  } else {
    s.Bind(i, v);
  }
}

// Stores an unset time as NULL and not as 0, which would be a real moment in 1970. ReadNullTime
// turns the NULL back into the zero Instant.
void BindNullTime(Stmt& s, int i, const base::Instant& t) {
  if (t.IsZero()) {
    s.BindNull(i);
  } else {
    s.Bind(i, t.UnixMilli());
  }
}

// A NULL is a valid answer, "not set", and not an error; a value that can't be read as an integer
// is one.
Result<base::Instant> ReadNullTime(const Stmt& s, int col) {
  if (s.IsNull(col)) return base::Instant::Zero();
  auto ms = s.Int(col);
  if (!ms.ok()) return ms.error();
  return base::Instant::FromUnixMilli(*ms);
}

}  // namespace

// Statement-level work on the open connection; callers hold the store's mutex.
class StoreOps {
 public:
  // Called ahead of the statements below, so that a context that is already done stops the work
  // before the next one starts. InterruptOnDone, set up by the callers, covers a statement that is
  // already running.
  static Error Check(const base::Context& ctx) { return ctx.Err(); }

  // Returns the rows as raw text, undecoded, since ApplyKV and MigrateLoadedConfig interpret the
  // same values differently.
  static Result<std::map<std::string, std::string>> LoadKV(sqlite3* db, const base::Context& ctx) {
    if (Error err = Check(ctx)) return Error::Wrap("query config_kv", err);
    Stmt s(db, "SELECT key, value FROM config_kv");
    if (s.error()) return Error::Wrap("query config_kv", s.error());
    std::map<std::string, std::string> kv;
    while (s.Step()) kv[s.Text(0)] = s.Text(1);
    // Step returns false both at the end and on a failure, so this check keeps a broken read from
    // passing as a short but complete table.
    if (s.error()) return Error::Wrap("iterate config_kv", s.error());
    return kv;
  }

  // The table's CHECK (id = 1) allows one row at most, so a single Step is enough. The column
  // numbers below follow the order of the SELECT list; changing one means changing the other.
  static Result<PairingState> LoadPairing(sqlite3* db, const base::Context& ctx) {
    if (Error err = Check(ctx)) return Error::Wrap("load pairing_state", err);
    Stmt s(db,
           "SELECT status, pairing_id, code, expires_at, public_key_pem, private_key_pem, access_token, "
           "access_token_expires_at, refresh_token, refresh_token_expires_at FROM pairing_state WHERE id = 1");
    if (s.error()) return Error::Wrap("load pairing_state", s.error());
    PairingState p;
    // No row is a normal state and gives an unpaired PairingState, but only after a failed step
    // has been ruled out.
    if (!s.Step()) {
      if (s.error()) return Error::Wrap("load pairing_state", s.error());
      p.status = std::string(kPairingUnpaired);
      return p;
    }
    p.status = s.Text(0);
    p.pairing_id = s.Text(1);
    p.code = s.Text(2);
    p.public_key_pem = s.Text(4);
    p.private_key_pem = s.Text(5);
    p.access_token = s.Text(6);
    p.refresh_token = s.Text(8);
    // Pairs each time column with its field. These are read apart from the texts because a time
    // can be NULL or unreadable, and an unreadable one fails the load.
    for (auto [col, field] : {std::pair{3, &p.expires_at}, std::pair{7, &p.access_token_expires_at},
                              std::pair{9, &p.refresh_token_expires_at}}) {
      auto t = ReadNullTime(s, col);
      if (!t.ok()) return Error::Wrap("load pairing_state", t.error());
      *field = *t;
    }
    return p;
  }

  // Ordering by label and then id gives clients with equal labels a fixed order. One unreadable
  // row fails the whole load, so a later save can't silently drop that client.
  static Result<std::vector<ClientConfig>> LoadClients(sqlite3* db, const base::Context& ctx) {
    if (Error err = Check(ctx)) return Error::Wrap("query torrent_client_connections", err);
    Stmt s(db,
           "SELECT id, label, type, host_kind, host, port, username, password, api_key, use_tls, "
           "insecure_skip_verify, ca_cert_pem, auth_state, capabilities, last_ok_at, last_error "
           "FROM torrent_client_connections ORDER BY label, id");
    if (s.error()) return Error::Wrap("query torrent_client_connections", s.error());
    std::vector<ClientConfig> clients;
    while (s.Step()) {
      ClientConfig c;
      c.id = s.Text(0);
      c.label = s.Text(1);
      c.type = s.Text(2);
      c.host_kind = s.Text(3);
      c.host = s.Text(4);
      auto port = s.Int(5);
      auto tls = s.Int(9);
      auto skip = s.Int(10);
      auto last_ok = ReadNullTime(s, 14);
      // The four conversions are checked together before any of them is dereferenced below; the
      // first failure in this order is the one reported.
      for (const Error& err : {port.error(), tls.error(), skip.error(), last_ok.error()})
        if (err) return Error::Wrap("scan torrent client connection", err);
      // SQLite integers have 64 bits, so the value is checked before the cast: 4294967297 would
      // otherwise turn into port 1. This guards the conversion only, not whether the number is a
      // usable port.
      if (*port < INT_MIN || *port > INT_MAX)
        return Error::Wrap("scan torrent client connection", Error::New("port value out of range"));
      c.port = static_cast<int>(*port);
      c.username = s.Text(6);
      c.password = s.Text(7);
      c.api_key = s.Text(8);
      // Only 1 means true for both flags, which is what SaveAll writes.
      c.use_tls = *tls == 1;
      c.insecure_skip_verify = *skip == 1;
      c.ca_cert_pem = s.Text(11);
      c.auth_state = s.Text(12);
      std::string caps = s.Text(13);
      // An empty text, "{}" and a JSON null all leave capabilities at its initial value. Any other
      // JSON that isn't an object is an error.
      if (!caps.empty() && caps != "{}") {
        auto doc = base::ParseJson(caps);
        if (!doc.ok()) return Error::Wrap("decode client capabilities", doc.error());
        if (!doc->is_object() && !doc->is_null())
          return Error::Wrap("decode client capabilities",
                             base::JsonTypeError(base::JsonTypeWord(*doc), "Go value of type map[string]interface {}"));
        if (doc->is_object()) c.capabilities = base::Json(*doc);
      }
      c.last_ok_at = *last_ok;
      c.last_error = s.Text(15);
      clients.push_back(std::move(c));
    }
    if (s.error()) return Error::Wrap("iterate torrent client connections", s.error());
    return clients;
  }

  // The whole stored configuration over `defaults`; kv gets the raw rows.
  static Error LoadConfig(sqlite3* db, const base::Context& ctx, const Config& defaults,
                          std::map<std::string, std::string>& kv, Config& cfg) {
    // The caller supplies the transaction that makes the three reads agree with each other. On an
    // error cfg may be half filled and must not be used.
    auto loaded = LoadKV(db, ctx);
    if (!loaded.ok()) return loaded.error();
    kv = std::move(*loaded);
    // The schema_version row is the sign of an initialised store; other rows without it don't
    // count. The error is returned unwrapped for the callers that test for it.
    if (!kv.count("schema_version")) return ErrStoreNotInitialized();
    cfg = defaults;
    if (Error err = ApplyKV(kv, cfg)) return err;
    auto pairing = LoadPairing(db, ctx);
    if (!pairing.ok()) return pairing.error();
    // Unlike the key/value fields, pairing and clients are not merged with the defaults: what the
    // tables hold replaces them, even when there are no clients.
    cfg.identity.pairing = std::move(*pairing);
    auto clients = LoadClients(db, ctx);
    if (!clients.ok()) return clients.error();
    cfg.clients = std::move(*clients);
    return {};
  }

  // Empties and refills each table instead of updating rows, so removed clients and keys vanish
  // without a comparison. It must run inside a transaction, as in Update: a failure after a DELETE
  // would otherwise leave the table empty or partly filled. All rows of one save carry the same
  // updated_at.
  static Error SaveAll(sqlite3* db, const base::Context& ctx, const Config& cfg, base::Instant now) {
    int64_t updated = now.UnixMilli();
    if (Error err = Check(ctx)) return Error::Wrap("clear config_kv", err);
    if (Error err = sqlite::Exec(db, "DELETE FROM config_kv")) return Error::Wrap("clear config_kv", err);
    for (const auto& [key, value] : FlattenKV(cfg)) {
      if (Error err = Check(ctx)) return Error::Wrap("save config_kv key " + key, err);
      Stmt s(db, "INSERT INTO config_kv (key, value, updated_at) VALUES (?, ?, ?)");
      s.Bind(1, key);
      s.Bind(2, value);
      s.Bind(3, updated);
      if (Error err = s.Run()) return Error::Wrap("save config_kv key " + key, err);
    }

    if (Error err = Check(ctx)) return Error::Wrap("clear pairing_state", err);
    if (Error err = sqlite::Exec(db, "DELETE FROM pairing_state")) return Error::Wrap("clear pairing_state", err);
    {
      const PairingState& p = cfg.identity.pairing;
      // The id is fixed at 1 in the SQL, so parameter 1 is the status and each index is one below
      // its column's place in the list.
      Stmt s(db,
             "INSERT INTO pairing_state (id, status, pairing_id, code, expires_at, public_key_pem, private_key_pem, "
             "access_token, access_token_expires_at, refresh_token, refresh_token_expires_at, updated_at) "
             "VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
      s.Bind(1, p.status);
      BindNullString(s, 2, p.pairing_id);
      BindNullString(s, 3, p.code);
      BindNullTime(s, 4, p.expires_at);
      BindNullString(s, 5, p.public_key_pem);
      BindNullString(s, 6, p.private_key_pem);
      BindNullString(s, 7, p.access_token);
      BindNullTime(s, 8, p.access_token_expires_at);
      BindNullString(s, 9, p.refresh_token);
      BindNullTime(s, 10, p.refresh_token_expires_at);
      s.Bind(11, updated);
      if (Error err = s.Run()) return Error::Wrap("save pairing_state", err);
    }

    if (Error err = Check(ctx)) return Error::Wrap("clear torrent_client_connections", err);
    if (Error err = sqlite::Exec(db, "DELETE FROM torrent_client_connections"))
      return Error::Wrap("clear torrent_client_connections", err);
    // The id is the primary key, so a second client with the same id makes its INSERT fail, and
    // with it the whole save.
    for (const ClientConfig& c : cfg.clients) {
      std::string caps = "{}";
      // Whatever isn't a non-empty object is stored as "{}", which LoadClients skips without
      // parsing.
      if (c.capabilities.is_object() && !c.capabilities.empty()) {
        auto m = base::Marshal(c.capabilities);
        if (!m.ok()) return Error::Wrap("marshal client " + c.id + " capabilities", m.error());
        caps = *m;
      }
      if (Error err = Check(ctx)) return Error::Wrap("save client " + c.id, err);
      Stmt s(db,
             "INSERT INTO torrent_client_connections (id, label, type, host_kind, host, port, username, password, "
             "api_key, use_tls, insecure_skip_verify, ca_cert_pem, auth_state, capabilities, last_ok_at, last_error, "
             "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
      s.Bind(1, c.id);
      s.Bind(2, c.label);
      s.Bind(3, c.type);
      s.Bind(4, c.host_kind);
      s.Bind(5, c.host);
      s.Bind(6, int64_t{c.port});
      s.Bind(7, c.username);
      s.Bind(8, c.password);
      s.Bind(9, c.api_key);
      // Flags are written as 1 or 0, since LoadClients takes nothing but 1 for true.
      s.Bind(10, int64_t{c.use_tls ? 1 : 0});
      s.Bind(11, int64_t{c.insecure_skip_verify ? 1 : 0});
      s.Bind(12, c.ca_cert_pem);
      s.Bind(13, c.auth_state);
      s.Bind(14, caps);
      BindNullTime(s, 15, c.last_ok_at);
      s.Bind(16, c.last_error);
      s.Bind(17, updated);
      if (Error err = s.Run()) return Error::Wrap("save client " + c.id, err);
    }
    return {};
  }
};

// Opens nothing: db_ is set by Open once the connection is ready. An empty time function is
// replaced by the system clock, so Update can call now_ without a check.
Store::Store(std::string path, DefaultFactory factory, base::NowFunc now)
    : path_(std::move(path)), factory_(std::move(factory)), now_(std::move(now)) {
  if (!now_) now_ = base::SystemNow;
}

// Does nothing more to the database after an explicit Close, which has set db_ to null.
Store::~Store() { (void)Close(); }

// The order matters: the folder and a private file exist before SQLite opens the path, and the
// busy timeout is set before Migrate, which may meet another process's lock. Until the Store
// exists, each failure path has to close the handle itself.
Result<std::unique_ptr<Store>> Store::Open(const std::string& path, DefaultFactory default_factory,
                                           base::NowFunc now) {
  if (!default_factory) return Error::New("defaultFactory is required");
  if (Error err = MakeDirs(DirName(path))) return Error::Wrap("create config dir", err);
  RestrictFileModes(path);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                           nullptr);
  // sqlite3_open_v2 usually hands back a handle even when it fails. The message is read from it
  // first, and then it must still be closed.
  if (rc != SQLITE_OK) {
    Error err = sqlite::DbError(db);
    sqlite3_close_v2(db);
    return Error::Wrap("open sqlite database", err);
  }
  // Several processes share the file (the `client` commands beside a running
  // service): wait for a writer instead of failing with "database is locked".
  sqlite3_busy_timeout(db, 5000);
  if (Error err = Migrate(db)) {
    sqlite3_close_v2(db);
    return err;
  }
  // Durability differs by table. Diagnostic events run with NORMAL: in WAL
  // mode a commit then costs no fsync, and a power loss may drop the last
  // few events but never corrupts the file. A configuration save switches to
  // FULL for its transaction (see Save): it must survive a power loss,
  // because the service rotates refresh tokens, and losing the save that
  // followed a refresh would leave a spent token that the service treats as
  // reused and answers by ending the pairing. The FULL commit's fsync also
  // makes every earlier NORMAL commit durable.
  if (Error err = sqlite::Exec(db, "PRAGMA synchronous = NORMAL;")) {
    sqlite3_close_v2(db);
    return Error::Wrap("apply companion config migration", err);
  }
  // Repeated because the migration may have brought the -wal and -shm files into being since the
  // first call.
  RestrictFileModes(path);
  std::unique_ptr<Store> store(new Store(path, std::move(default_factory), std::move(now)));
  // From here the Store owns the handle, and its destructor closes it.
  store->db_ = db;
  // Unreadable events leave the window empty: their readers then go to the
  // store and report what it says.
  (void)store->ReloadRecentDiagEvents(base::Context::Background());
  return store;
}

// Waits for a running Load or Update through mu_. A second call finds db_ null and succeeds; Load,
// Update and DataVersion report ClosedError from then on.
Error Store::Close() {
  std::lock_guard lock(mu_);
  setRecent(nullptr);
  if (!db_) return {};
  int rc = sqlite3_close_v2(db_);
  Error err = rc == SQLITE_OK ? Error() : sqlite::DbError(db_);
  db_ = nullptr;
  return err;
}

namespace {
// Callers wrap this with the operation that found db_ null.
Error ClosedError() { return Error::New("sql: database is closed"); }
}  // namespace

// Reads under the lock, then normalises, migrates and validates outside it. A load can therefore
// write: when the migration changed something, the result is saved before it is returned.
Result<Config> Store::Load(const base::Context& ctx) {
  Config defaults = factory_();
  std::map<std::string, std::string> kv;
  Config cfg;
  {
    // This scope ends before Save is called further down, because Save goes through Update, which
    // locks mu_ itself.
    std::lock_guard lock(mu_);
    if (!db_) return Error::Wrap("query config_kv", ClosedError());
    sqlite::InterruptOnDone interrupt(db_, ctx);
    // The three tables are read in one transaction: a save that another
    // process commits meanwhile is seen whole or not at all.
    if (Error err = sqlite::Exec(db_, "BEGIN")) return Error::Wrap("begin config read transaction", err);
    // The error is kept instead of returned at once, so that the transaction is ended on both
    // paths. SQLite refuses a BEGIN inside an open transaction, so one left open would break the
    // next Load or Update.
    Error err = StoreOps::LoadConfig(db_, ctx, defaults, kv, cfg);
    (void)sqlite::Exec(db_, err ? "ROLLBACK" : "COMMIT");
    if (err) return err;
  }
  Normalize(cfg);
  if (MigrateLoadedConfig(cfg, kv, defaults)) {
    if (Error err = Save(ctx, cfg)) return Error::Wrap("persist config migration", err);
  }
  // Judges the config after the migration, so stored values that the migration corrects don't fail
  // the load.
  if (Error err = Validate(cfg)) return err;
  return cfg;
}

// Returns the stored config, or writes the defaults on first use; the flag in the result tells
// which. Errors other than an uninitialised store are passed on, so a store that can't be read is
// not overwritten with defaults.
Result<Store::Loaded> Store::LoadOrInit(const base::Context& ctx) {
  auto loaded = Load(ctx);
  if (loaded.ok()) return Loaded{std::move(*loaded), false};
  if (!loaded.error().Is(ErrStoreNotInitialized())) return loaded.error();
  // Another process may initialise the store at the same moment: the
  // defaults are written only inside the write transaction that finds none.
  auto init = Update(ctx, true, [](Config&, bool& save) -> Error {
    // With save off, only Update's own reasons can cause a write. If the store is still empty, the
    // defaults are saved and created is true; if another process got there first, its config is
    // returned and created is false.
    save = false;
    return {};
  });
  if (!init.ok()) return init.error();
  return Loaded{std::move(init->config), init->created};
}

// Replaces the stored configuration with a normalised copy of in. Validation comes first, so a bad
// config never takes the write lock. The stored one is not read at all, so its being missing or
// invalid does not block the save.
Error Store::Save(const base::Context& ctx, const Config& in) {
  Config cfg = in;
  Normalize(cfg);
  if (Error err = Validate(cfg)) return err;
  auto done = Update(ctx, false, [&](Config& stored, bool&) -> Error {
    stored = cfg;
    return {};
  }, Stored::kSkipped);
  return done.ok() ? Error() : done.error();
}

// Refuses to run the change when the stored config is invalid. With ensure set, an empty store
// starts from the defaults; without it, that is an error.
Result<Store::Updated> Store::Update(const base::Context& ctx, bool ensure, const Change& change) {
  return Update(ctx, ensure, change, Stored::kJudged);
}

// Runs the change even on a stored config that fails validation, so the change can mend it. The
// result must still pass, and an empty store starts from the defaults.
Result<Store::Updated> Store::Repair(const base::Context& ctx, const Change& change) {
  return Update(ctx, true, change, Stored::kUnjudged);
}

// Does the read, change and write as one transaction under mu_. The change runs with the lock held
// and the transaction open, so it must not call a Store method that locks mu_. If it returns an
// error, nothing is written.
Result<Store::Updated> Store::Update(const base::Context& ctx, bool ensure, const Change& change, Stored stored) {
  const Config defaults = factory_();
  std::lock_guard lock(mu_);
  if (!db_) return Error::Wrap("begin config save transaction", ClosedError());
  if (Error err = ctx.Err()) return Error::Wrap("begin config save transaction", err);
  sqlite::InterruptOnDone interrupt(db_, ctx);
  // Must come before BEGIN: SQLite does not change the synchronous level inside a transaction.
  if (Error err = sqlite::Exec(db_, "PRAGMA synchronous = FULL;"))
    return Error::Wrap("begin config save transaction", err);
  // IMMEDIATE takes the write lock before the read, so a writer in another
  // process makes us wait (busy timeout) and we then read what it wrote.
  Result<Updated> out = Error();
  if (Error err = sqlite::Exec(db_, "BEGIN IMMEDIATE")) {
    out = Error::Wrap("begin config save transaction", err);
  } else {
    // The lambda gathers all early returns in one place, so each of them passes the commit or
    // rollback below.
    out = [&]() -> Result<Updated> {
      Config cfg;
      bool must_save = false;  // a migration or the first defaults
      bool loaded_any = true;
      if (stored != Stored::kSkipped) {
        std::map<std::string, std::string> kv;
        if (Error err = StoreOps::LoadConfig(db_, ctx, defaults, kv, cfg)) {
          // Only an uninitialised store is replaced by the defaults, and only if ensure asks for
          // it. Other load errors end the update with the tables untouched.
          if (!ensure || !err.Is(ErrStoreNotInitialized())) return err;
          cfg = defaults;
          Normalize(cfg);
          must_save = true;
          loaded_any = false;
        } else {
          Normalize(cfg);
          must_save = MigrateLoadedConfig(cfg, kv, defaults);
        }
        if (stored == Stored::kJudged) {
          if (Error err = Validate(cfg)) return err;
        } else if (Validate(cfg)) {
          must_save = true;  // what the change made of it is judged below
        }
      }
      // The change may edit cfg and then turn save off. This copy lets such edits be dropped,
      // while a pending migration or the first defaults can still be written.
      const Config before = cfg;
      bool save = true;
      if (Error err = change(cfg, save)) return err;
      // With save off, u.config is the state before the change. If must_save is set, that state is
      // what gets stored, without the change's edits.
      Updated u{save ? std::move(cfg) : before, save, !loaded_any};
      // With nothing to write, the commit below just ends a transaction that changed no rows.
      if (!save && !must_save) return u;
      Normalize(u.config);
      // The final check for every path that writes. In a Repair, a stored config that was invalid
      // and that the change left alone arrives here through must_save and fails.
      if (Error err = Validate(u.config)) return err;
      if (Error err = StoreOps::SaveAll(db_, ctx, u.config, now_())) return err;
      return u;
    }();
    // A failed commit turns the result into an error, so a caller never gets a config that was not
    // stored.
    if (out.ok()) {
      if (Error err = sqlite::Exec(db_, "COMMIT")) out = Error::Wrap("commit config save transaction", err);
    }
    // Autocommit is off only while a transaction is open. SQLite ends the transaction by itself on
    // some errors, and a ROLLBACK would then fail; after a failed COMMIT it may still be open and
    // has to be ended here.
    if (!out.ok() && !sqlite3_get_autocommit(db_)) (void)sqlite::Exec(db_, "ROLLBACK");
  }
  (void)sqlite::Exec(db_, "PRAGMA synchronous = NORMAL;");
  return out;
}

// Lets a caller notice commits by others: SQLite changes this number when another connection has
// modified the database, but not for commits on this one. A single reading means nothing; compare
// two taken from the same open Store.
Result<int64_t> Store::DataVersion() {
  std::lock_guard lock(mu_);
  if (!db_) return Error::Wrap("read data version", ClosedError());
  Stmt s(db_, "PRAGMA data_version");
  if (s.error()) return Error::Wrap("read data version", s.error());
  // A false Step without an error means that no row came back, which gets a message of its own.
  if (!s.Step()) return Error::Wrap("read data version", s.error() ? s.error() : Error::New("no row"));
  auto v = s.Int(0);
  if (!v.ok()) return Error::Wrap("read data version", v.error());
  return *v;
}

}  // namespace vc::config
