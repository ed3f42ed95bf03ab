#include "companion/internal/config/store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

namespace vc::config {
namespace {

namespace fs = std::filesystem;
using base::Context;
using base::Instant;

// A scratch folder per test, removed afterwards.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vc-store-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/data/velmarin-connect.db";
    platform_ = "macos";
    version_ = "1.2.25";
  }
  void TearDown() override { fs::remove_all(dir_); }

  DefaultFactory Factory() {
    return [this] { return Default(platform_, "Host", version_); };
  }
  std::unique_ptr<Store> OpenStore() {
    auto s = Store::Open(path_, Factory(), [this] { return now_; });
    EXPECT_TRUE(s.ok()) << s.error().Text();
    return s.ok() ? std::move(*s) : nullptr;
  }

  // Direct SQL on the file, as another program would do.
  std::string Query(const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path_.c_str(), &db);
    std::string out;
    auto cb = [](void* arg, int n, char** vals, char**) {
      auto* o = static_cast<std::string*>(arg);
      for (int i = 0; i < n; ++i) *o += (i ? "|" : "") + std::string(vals[i] ? vals[i] : "NULL");
      *o += "\n";
      return 0;
    };
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), cb, &out, &err) != SQLITE_OK) {
      out = std::string("ERR ") + (err ? err : "");
      sqlite3_free(err);
    }
    sqlite3_close(db);
    return out;
  }

  static ClientConfig Client(std::string id, std::string label) {
    ClientConfig c;
    c.id = std::move(id);
    c.label = std::move(label);
    c.type = "transmission";
    c.host_kind = "lan";
    c.host = "nas.local";
    c.port = 9091;
    return c;
  }

  std::string dir_, path_, platform_, version_;
  Instant now_ = Instant::FromUnixMilli(1714552212000);
  Context ctx_ = Context::Background();
};

mode_t ModeOf(const std::string& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST_F(StoreTest, OpenCreatesPrivateFolderFileAndSchema) {
  auto store = OpenStore();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->Path(), path_);
  EXPECT_EQ(ModeOf(dir_ + "/data"), 0700u);
  auto loaded = store->Load(ctx_);
  ASSERT_FALSE(loaded.ok());
  EXPECT_TRUE(loaded.error().Is(ErrStoreNotInitialized()));
  EXPECT_EQ(loaded.error().Text(), "config store not initialized");
  ASSERT_TRUE(store->LoadOrInit(ctx_).ok());
  // Secrets live here: owner-only, also the WAL files while open.
  EXPECT_EQ(ModeOf(path_), 0600u);
  EXPECT_EQ(ModeOf(path_ + "-wal"), 0600u);
  EXPECT_EQ(ModeOf(path_ + "-shm"), 0600u);
  EXPECT_EQ(Query("PRAGMA journal_mode"), "wal\n");
  EXPECT_EQ(Query("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name"),
            "config_kv\ndiag_events\npairing_state\ntorrent_client_connections\n");
}

TEST_F(StoreTest, OpenNarrowsAWorldReadableDatabase) {
  fs::create_directories(dir_ + "/data");
  std::ofstream(path_).close();
  ::chmod(path_.c_str(), 0644);
  auto store = OpenStore();
  ASSERT_TRUE(store);
  EXPECT_EQ(ModeOf(path_), 0600u);
}

TEST_F(StoreTest, LoadOrInitWritesDefaultsOnce) {
  auto store = OpenStore();
  auto first = store->LoadOrInit(ctx_);
  ASSERT_TRUE(first.ok()) << first.error().Text();
  EXPECT_TRUE(first->created);
  EXPECT_EQ(first->config, Default("macos", "Host", "1.2.25"));
  EXPECT_EQ(Query("SELECT count(*) FROM config_kv"), "19\n");
  EXPECT_EQ(Query("SELECT * FROM pairing_state"), "1|unpaired|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|" +
                                                      std::to_string(now_.UnixMilli()) + "\n");
  EXPECT_EQ(Query("SELECT count(*) FROM torrent_client_connections"), "0\n");
  auto second = store->LoadOrInit(ctx_);
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(second->created);
  EXPECT_EQ(second->config, first->config);
}

TEST_F(StoreTest, SaveAndLoadRoundTrip) {
  auto store = OpenStore();
  Config cfg = store->LoadOrInit(ctx_)->config;
  cfg.identity.companion_id = "cmp_1";
  cfg.identity.trust_owner_id = "own_1";
  PairingState& p = cfg.identity.pairing;
  p.status = "paired";
  p.refresh_token = "rt";
  p.access_token = "at";
  p.private_key_pem = "-----BEGIN PRIVATE KEY-----\n...";
  p.expires_at = Instant::FromUnixMilli(0);                          // 1970 is a real value
  p.access_token_expires_at = Instant::FromUnix(1714552212, 123456789);  // sub-ms digits dropped
  cfg.admin.allowed_origins = {"http://a.example", "http://b.example"};
  ClientConfig b = Client("b2", "b");
  ClientConfig a = Client("a1", "a");
  a.password = "  spaced  ";
  a.use_tls = true;
  a.capabilities = base::Json{{"version", "4.0"}, {"api", 2.5}, {"n", 7}};
  a.last_ok_at = Instant::FromUnix(1714552212, 999999);
  ClientConfig upper = Client("z9", "A");
  ClientConfig same_label = Client("a0", "a");
  cfg.clients = {b, a, upper, same_label};
  ASSERT_FALSE(store->Save(ctx_, cfg));
  EXPECT_EQ(Query("SELECT count(*) FROM config_kv"), "20\n");
  EXPECT_EQ(Query("SELECT expires_at, public_key_pem IS NULL FROM pairing_state"), "0|1\n");
  EXPECT_EQ(Query("SELECT capabilities FROM torrent_client_connections WHERE id='a1'"),
            "{\"api\":2.5,\"n\":7,\"version\":\"4.0\"}\n");
  EXPECT_EQ(Query("SELECT capabilities FROM torrent_client_connections WHERE id='b2'"), "{}\n");

  auto loaded = store->Load(ctx_);
  ASSERT_TRUE(loaded.ok()) << loaded.error().Text();
  const Config& got = *loaded;
  ASSERT_EQ(got.clients.size(), 4u);
  EXPECT_EQ(got.clients[0].id, "z9");  // "A" sorts before "a" (byte order)
  EXPECT_EQ(got.clients[1].id, "a0");  // same label: by id
  EXPECT_EQ(got.clients[2].id, "a1");
  EXPECT_EQ(got.clients[3].id, "b2");
  EXPECT_EQ(got.clients[2].password, "  spaced  ");
  EXPECT_TRUE(got.clients[2].use_tls);
  EXPECT_EQ(got.clients[2].capabilities, a.capabilities);
  EXPECT_EQ(got.clients[2].last_ok_at, Instant::FromUnix(1714552212, 0));
  EXPECT_TRUE(got.clients[3].capabilities.empty());
  EXPECT_EQ(got.identity.pairing.expires_at, Instant::FromUnixMilli(0));
  EXPECT_EQ(got.identity.pairing.access_token_expires_at, Instant::FromUnix(1714552212, 123000000));
  EXPECT_TRUE(got.identity.pairing.refresh_token_expires_at.IsZero());
  EXPECT_EQ(got.admin.allowed_origins, cfg.admin.allowed_origins);
  EXPECT_EQ(got.identity.trust_owner_id, "own_1");

  // An empty client list clears the rows.
  Config none = got;
  none.clients.clear();
  ASSERT_FALSE(store->Save(ctx_, none));
  EXPECT_EQ(Query("SELECT count(*) FROM torrent_client_connections"), "0\n");
  EXPECT_TRUE(store->Load(ctx_)->clients.empty());
}

TEST_F(StoreTest, InvalidSaveTouchesNothing) {
  auto store = OpenStore();
  Config cfg = store->LoadOrInit(ctx_)->config;
  std::string before = Query("SELECT * FROM config_kv ORDER BY key");
  cfg.identity.display_name = "Changed";
  cfg.backend.relay_payload_cap_bytes = 0;
  EXPECT_EQ(store->Save(ctx_, cfg).Text(), "backend.relay_payload_cap_bytes must be > 0");
  EXPECT_EQ(Query("SELECT * FROM config_kv ORDER BY key"), before);
}

TEST_F(StoreTest, FailedSaveRollsEverythingBack) {
  auto store = OpenStore();
  Config cfg = store->LoadOrInit(ctx_)->config;
  cfg.clients = {Client("c1", "one")};
  ASSERT_FALSE(store->Save(ctx_, cfg));
  std::string kv = Query("SELECT * FROM config_kv ORDER BY key");
  std::string clients = Query("SELECT * FROM torrent_client_connections");
  Query("CREATE TRIGGER refuse BEFORE INSERT ON torrent_client_connections WHEN NEW.id = 'bad' "
        "BEGIN SELECT RAISE(ABORT, 'refused by trigger'); END;");
  Config next = cfg;
  next.identity.display_name = "Renamed";
  next.clients = {Client("bad", "two")};
  EXPECT_EQ(store->Save(ctx_, next).Text(), "save client bad: refused by trigger");
  EXPECT_EQ(Query("SELECT * FROM config_kv ORDER BY key"), kv);
  EXPECT_EQ(Query("SELECT * FROM torrent_client_connections"), clients);
  // The connection is usable again afterwards.
  EXPECT_FALSE(store->Save(ctx_, cfg));
}

TEST_F(StoreTest, CancelledContextWritesNothing) {
  auto store = OpenStore();
  Config cfg = store->LoadOrInit(ctx_)->config;
  auto [ctx, cancel] = Context::Background().WithCancel();
  cancel();
  cfg.identity.display_name = "Other";
  base::Error err = store->Save(ctx, cfg);
  EXPECT_TRUE(err.Is(base::ErrCanceled())) << err.Text();
  EXPECT_EQ(store->Load(ctx_)->identity.display_name, "Host");
}

TEST_F(StoreTest, OlderSchemaIsUpgradedAndSaved) {
  struct Case {
    std::string platform, stored_listen;
    bool have_listen;
    std::string want_listen;
  } cases[] = {
      {"linux_headless", "127.0.0.1:46901", true, "0.0.0.0:46901"},
      {"linux_headless", "", false, "0.0.0.0:46901"},
      {"linux_headless", "10.0.0.2:46901", true, "10.0.0.2:46901"},
      {"macos", "127.0.0.1:46901", true, "127.0.0.1:46901"},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir_ + "/data");
    platform_ = c.platform;
    auto store = OpenStore();
    ASSERT_TRUE(store->LoadOrInit(ctx_).ok());
    Query("UPDATE config_kv SET value = '1' WHERE key = 'schema_version'");
    if (c.have_listen) {
      Query("UPDATE config_kv SET value = '" + c.stored_listen + "' WHERE key = 'admin.listen_address'");
    } else {
      // Absent: the default for the platform is taken and then checked.
      Query("DELETE FROM config_kv WHERE key = 'admin.listen_address'");
    }
    auto loaded = store->Load(ctx_);
    ASSERT_TRUE(loaded.ok()) << loaded.error().Text();
    EXPECT_EQ(loaded->schema_version, 2);
    EXPECT_EQ(loaded->admin.listen_address, c.want_listen) << c.platform << " " << c.stored_listen;
    EXPECT_EQ(Query("SELECT value FROM config_kv WHERE key IN ('schema_version', 'admin.listen_address') ORDER BY key"),
              c.want_listen + "\n2\n");
  }
}

TEST_F(StoreTest, RunningVersionIsAdoptedUnlessPlaceholder) {
  auto store = OpenStore();
  ASSERT_TRUE(store->LoadOrInit(ctx_).ok());
  version_ = "2.0.0";
  EXPECT_EQ(store->Load(ctx_)->identity.agent_version, "2.0.0");
  EXPECT_EQ(Query("SELECT value FROM config_kv WHERE key = 'identity.agent_version'"), "2.0.0\n");
  version_ = "dev";
  EXPECT_EQ(store->Load(ctx_)->identity.agent_version, "2.0.0");
}

TEST_F(StoreTest, StoredValuesDecodeLikeTheFirstRelease) {
  auto store = OpenStore();
  ASSERT_TRUE(store->LoadOrInit(ctx_).ok());
  Query("UPDATE config_kv SET value = 'TRUE' WHERE key = 'admin.enabled'");
  Query("UPDATE config_kv SET value = ' 42abc' WHERE key = 'diagnostics.keep_diag_events'");
  Query("UPDATE config_kv SET value = 'null' WHERE key = 'backend.stun_servers'");
  Query("INSERT INTO config_kv VALUES ('future.key', 'x', 0)");
  Query("UPDATE config_kv SET value = 7 WHERE key = 'identity.display_name'");  // an INTEGER cell
  auto loaded = store->Load(ctx_);
  ASSERT_TRUE(loaded.ok()) << loaded.error().Text();
  EXPECT_FALSE(loaded->admin.enabled);
  EXPECT_EQ(loaded->diagnostics.keep_diag_events, 42);
  EXPECT_EQ(loaded->backend.stun_servers, std::vector<std::string>{"stun.velmarin.example:3478"});
  EXPECT_EQ(loaded->identity.display_name, "7");
  // A deleted pairing row reads as unpaired.
  Query("DELETE FROM pairing_state");
  EXPECT_EQ(store->Load(ctx_)->identity.pairing.status, "unpaired");
}

TEST_F(StoreTest, UndecodableStoredValuesFailLoadAndAreKept) {
  struct Case {
    std::string sql, want;
  } cases[] = {
      {"UPDATE config_kv SET value = 'abc' WHERE key = 'schema_version'", "decode schema_version: expected integer"},
      {"UPDATE config_kv SET value = '99999999999999999999' WHERE key = 'diagnostics.keep_diag_events'",
       "decode diagnostics.keep_diag_events: strconv.ParseInt: parsing \"99999999999999999999\": value out of range"},
      {"UPDATE config_kv SET value = 'x' WHERE key = 'backend.relay_payload_cap_bytes'",
       "decode backend.relay_payload_cap_bytes: expected integer"},
      {"UPDATE config_kv SET value = '{\"a\":1}' WHERE key = 'backend.stun_servers'",
       "decode backend.stun_servers: json: cannot unmarshal object into Go value of type []string"},
      {"INSERT INTO config_kv VALUES ('admin.allowed_origins', '[1]', 0)",
       "decode admin.allowed_origins: json: cannot unmarshal number 1 into Go value of type string"},
      {"INSERT INTO config_kv VALUES ('admin.allowed_origins', '[', 0)",
       "decode admin.allowed_origins: unexpected end of JSON input"},
      {"UPDATE pairing_state SET expires_at = 'soon'",
       "load pairing_state: sql: Scan error on column index 3, name \"expires_at\": converting driver.Value type "
       "string (\"soon\") to a int64: invalid syntax"},
      {"INSERT INTO torrent_client_connections (id, label, type, host_kind, host, port, capabilities, updated_at) "
       "VALUES ('c', 'l', 'deluge', 'lan', 'h', 1, '[1]', 0)",
       "decode client capabilities: json: cannot unmarshal array into Go value of type map[string]interface {}"},
      {"INSERT INTO torrent_client_connections (id, label, type, host_kind, host, port, updated_at) "
       "VALUES ('c', 'l', 'deluge', 'lan', 'h', 'eighty', 0)",
       "scan torrent client connection: sql: Scan error on column index 5, name \"port\": converting driver.Value "
       "type string (\"eighty\") to a int64: invalid syntax"},
      {"UPDATE config_kv SET value = 'bogus' WHERE key = 'identity.platform'",
       "identity.platform \"bogus\" is invalid"},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir_ + "/data");
    auto store = OpenStore();
    ASSERT_TRUE(store->LoadOrInit(ctx_).ok());
    ASSERT_EQ(Query(c.sql), "") << c.sql;
    std::string before = Query("SELECT * FROM config_kv ORDER BY key") + Query("SELECT * FROM pairing_state");
    auto loaded = store->Load(ctx_);
    ASSERT_FALSE(loaded.ok()) << c.sql;
    EXPECT_EQ(loaded.error().Text(), c.want);
    auto again = store->LoadOrInit(ctx_);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().Text(), c.want);
    EXPECT_EQ(Query("SELECT * FROM config_kv ORDER BY key") + Query("SELECT * FROM pairing_state"), before);
  }
}

TEST_F(StoreTest, OpenFailures) {
  EXPECT_EQ(Store::Open(path_, nullptr).error().Text(), "defaultFactory is required");

  std::ofstream(dir_ + "/file").close();
  auto blocked = Store::Open(dir_ + "/file/sub/x.db", Factory());
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().Text(), "create config dir: mkdir " + dir_ + "/file: not a directory");

  // A foreign file at the path is refused and left as it was.
  fs::create_directories(dir_ + "/data");
  std::string junk(8192, 'x');
  std::ofstream(path_, std::ios::binary) << junk;
  auto foreign = Store::Open(path_, Factory());
  ASSERT_FALSE(foreign.ok());
  EXPECT_EQ(foreign.error().Text(), "apply companion config migration: file is not a database");
  std::ifstream in(path_, std::ios::binary);
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, junk);

  auto dir_as_db = Store::Open(dir_ + "/data", Factory());
  ASSERT_FALSE(dir_as_db.ok());
  EXPECT_EQ(dir_as_db.error().Text().rfind("open sqlite database: ", 0), 0u) << dir_as_db.error().Text();
}

TEST_F(StoreTest, CorruptDatabaseFailsCleanly) {
  {
    auto store = OpenStore();
    ASSERT_TRUE(store->LoadOrInit(ctx_).ok());
  }
  // Overwrite the pages after the header: the schema can no longer be read.
  {
    std::fstream f(path_, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(100);
    std::string garbage(3000, '\xA5');
    f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  auto store = Store::Open(path_, Factory());
  if (store.ok()) {
    auto loaded = (*store)->LoadOrInit(ctx_);
    ASSERT_FALSE(loaded.ok());
    EXPECT_FALSE(loaded.error().Is(ErrStoreNotInitialized()));
  } else {
    EXPECT_EQ(store.error().Text().rfind("apply companion config migration: ", 0), 0u) << store.error().Text();
  }
}

TEST_F(StoreTest, OldPairingTableGainsKeyColumns) {
  fs::create_directories(dir_ + "/data");
  Query("CREATE TABLE pairing_state (id INTEGER PRIMARY KEY CHECK (id = 1), status TEXT NOT NULL, pairing_id TEXT, "
        "code TEXT, expires_at INTEGER, access_token TEXT, access_token_expires_at INTEGER, refresh_token TEXT, "
        "refresh_token_expires_at INTEGER, updated_at INTEGER NOT NULL);"
        "INSERT INTO pairing_state VALUES (1, 'paired', NULL, NULL, NULL, 'at', 5, 'rt', 6, 0);");
  auto store = OpenStore();
  ASSERT_TRUE(store);
  Config cfg = Default("macos", "Host", "1.2.25");
  cfg.identity.companion_id = "cmp";
  cfg.identity.pairing.status = "paired";
  cfg.identity.pairing.refresh_token = "rt";
  cfg.identity.pairing.public_key_pem = "pub";
  ASSERT_FALSE(store->Save(ctx_, cfg));
  store.reset();
  store = OpenStore();  // a second open of a current database succeeds too
  auto loaded = store->Load(ctx_);
  ASSERT_TRUE(loaded.ok()) << loaded.error().Text();
  // Columns are read by name: the added ones sit physically last.
  EXPECT_EQ(loaded->identity.pairing.public_key_pem, "pub");
  EXPECT_EQ(loaded->identity.pairing.refresh_token, "rt");
}

TEST_F(StoreTest, ConcurrentSavesAndEventsDoNotInterleave) {
  auto store = OpenStore();
  Config cfg = store->LoadOrInit(ctx_)->config;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        Config c = cfg;
        c.identity.display_name = "T" + std::to_string(t);
        EXPECT_FALSE(store->Save(ctx_, c));
        EXPECT_FALSE(store->AppendDiagEvent(ctx_, "info", "test.event", "m"));
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(Query("SELECT count(*) FROM config_kv"), "19\n");
  EXPECT_EQ(Query("SELECT count(*) FROM diag_events"), "80\n");
}

// Separate connections (as separate processes have) on a fresh file: every
// cycle reads what the others wrote, so none is lost, and the defaults are
// written once.
TEST_F(StoreTest, UpdatesFromSeparateConnectionsKeepEachOthersWrites) {
  constexpr int kWriters = 8;
  std::vector<std::unique_ptr<Store>> stores;
  for (int i = 0; i < kWriters; ++i) stores.push_back(OpenStore());
  std::vector<std::thread> threads;
  std::atomic<int> created{0};
  for (int i = 0; i < kWriters; ++i) {
    threads.emplace_back([&, i] {
      auto init = stores[i]->LoadOrInit(ctx_);
      ASSERT_TRUE(init.ok()) << init.error().Text();
      if (init->created) ++created;
      auto done = stores[i]->Update(ctx_, false, [&](Config& c, bool&) -> base::Error {
        c.clients.push_back(Client("c" + std::to_string(i), "Client " + std::to_string(i)));
        return {};
      });
      ASSERT_TRUE(done.ok()) << done.error().Text();
      EXPECT_TRUE(done->saved);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(created.load(), 1);
  EXPECT_EQ(Query("SELECT count(*) FROM torrent_client_connections"), std::to_string(kWriters) + "\n");

  // No save asked: nothing written; an error aborts without a trace.
  auto kept = stores[0]->Update(ctx_, false, [](Config& c, bool& save) -> base::Error {
    c.identity.display_name = "Ignored";
    save = false;
    return {};
  });
  ASSERT_TRUE(kept.ok());
  EXPECT_FALSE(kept->saved);
  EXPECT_EQ(kept->config.identity.display_name, "Host");
  auto aborted = stores[0]->Update(ctx_, false, [](Config& c, bool&) -> base::Error {
    c.clients.clear();
    return base::Error::New("no");
  });
  EXPECT_EQ(aborted.error().Text(), "no");
  EXPECT_EQ(stores[1]->Load(ctx_)->clients.size(), static_cast<size_t>(kWriters));
}

// A load is one snapshot: while another connection commits in a loop, the
// display name and the client label written by one commit always come back
// together.
TEST_F(StoreTest, LoadNeverMixesTwoCommits) {
  auto writer = OpenStore();
  auto reader = OpenStore();
  Config cfg = writer->LoadOrInit(ctx_)->config;
  cfg.clients.push_back(Client("c1", "0"));
  ASSERT_FALSE(writer->Save(ctx_, cfg));
  std::atomic<bool> stop{false};
  std::thread commits([&] {
    for (int i = 1; !stop; ++i) {
      Config c = cfg;
      c.identity.display_name = std::to_string(i);
      c.clients[0].label = std::to_string(i);
      ASSERT_FALSE(writer->Save(ctx_, c));
    }
  });
  int mixed = 0;
  for (int i = 0; i < 400; ++i) {
    auto got = reader->Load(ctx_);
    ASSERT_TRUE(got.ok()) << got.error().Text();
    if (got->identity.display_name != "Host" && got->identity.display_name != got->clients.at(0).label) ++mixed;
  }
  stop = true;
  commits.join();
  EXPECT_EQ(mixed, 0);
}

TEST_F(StoreTest, DataVersionMovesOnlyWithOtherConnectionsCommits) {
  auto a = OpenStore();
  auto b = OpenStore();
  ASSERT_TRUE(a->LoadOrInit(ctx_).ok());
  int64_t before = *a->DataVersion();
  Config cfg = *a->Load(ctx_);
  cfg.identity.display_name = "Mine";
  ASSERT_FALSE(a->Save(ctx_, cfg));
  EXPECT_EQ(*a->DataVersion(), before);
  cfg.identity.display_name = "Theirs";
  ASSERT_FALSE(b->Save(ctx_, cfg));
  EXPECT_NE(*a->DataVersion(), before);
}

TEST_F(StoreTest, ClosedStoreFailsWithoutCrashing) {
  auto store = OpenStore();
  ASSERT_FALSE(store->Close());
  ASSERT_FALSE(store->Close());
  EXPECT_FALSE(store->Load(ctx_).ok());
  EXPECT_TRUE(store->Save(ctx_, Default("macos", "x", "1")));
  EXPECT_TRUE(store->AppendDiagEvent(ctx_, "info", "c", "m"));
}

}  // namespace
}  // namespace vc::config
