// Shared pieces of the runtime's tests: a recording session writer, a
// scripted torrent-client adapter, a temporary folder and an App factory
// with millisecond timings.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "companion/internal/adapter/errors.h"
#include "companion/internal/adapter/registry.h"
#include "companion/internal/local/router.h"
#include "companion/internal/protocol/bodies.h"
#include "companion/internal/protocol/frame.h"
#include "companion/internal/runtime/app.h"
#include "companion/internal/runtime/session/session_commands.h"
#include "companion/testing/runtime/app_test_access.h"

namespace vc::runtime::testing {

using namespace std::chrono_literals;

// Records every frame; like the real writers it refuses a frame that cannot
// be encoded within the size limit.
class RecordingWriter : public SessionWriter {
 public:
  // The encoding check comes before the scripted failure, so an oversized frame reports its own
  // error even after FailWith. A refused frame is not recorded in either case.
  Error WriteFrame(const Context&, const protocol::Frame& frame) override {
    auto encoded = protocol::EncodeFrame(frame);
    if (!encoded.ok()) return encoded.error();
    std::lock_guard lk(mu_);
    if (fail_) return fail_;
    frames_.push_back(frame);
    return {};
  }
  // Returns a copy, so a test can inspect it while other threads go on writing.
  std::vector<protocol::Frame> Frames() const {
    std::lock_guard lk(mu_);
    return frames_;
  }
  protocol::Frame Last() const {
    std::lock_guard lk(mu_);
    return frames_.empty() ? protocol::Frame{} : frames_.back();
  }
  // The error stays in force for later writes until this is called with an empty Error; Clear
  // drops the recorded frames but leaves it set.
  void FailWith(Error e) {
    std::lock_guard lk(mu_);
    fail_ = std::move(e);
  }
  void Clear() {
    std::lock_guard lk(mu_);
    frames_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::vector<protocol::Frame> frames_;
  Error fail_;
};

// Returns the body as WriteJson renders it after parsing. A body that does not parse gives a
// default-constructed value instead of failing the test.
inline base::Json BodyOf(const protocol::Frame& f) {
  auto j = base::ParseJson(f.body);
  if (!j.ok()) return base::Json();
  return base::Json::parse(base::WriteJson(*j));
}

// The body is passed on unparsed, so a test can also send malformed JSON.
inline protocol::Frame Request(std::string kind, std::string body, std::string sid = "sess-1") {
  return protocol::MakeFrameWithBody(kind, std::move(body), {}, sid, {}, 0);
}

// What a scripted adapter does; every member may be left empty (success
// with nothing).
struct FakeBehaviour {
  std::function<Error(const Context&, std::vector<adapter::TorrentSummary>*)> list;
  // Serves pause, resume and remove, told apart by `action`. The bool is remove's delete flag and
  // is false for the other two.
  std::function<Error(const Context&, const std::string& action, const std::vector<adapter::TorrentRef>&, bool,
                      adapter::ControlResult*)>
      control;
  std::function<Error(const Context&, const adapter::AddMagnetInput&, adapter::AddResult*)> add_magnet;
  std::function<Error(const Context&, const adapter::AddTorrentFileInput&, adapter::AddResult*)> add_file;
  std::function<Error(const Context&, adapter::Preferences*)> get_prefs;
  std::function<Error(const Context&, const adapter::Preferences&)> set_prefs;
  std::function<Error(const Context&, adapter::Health*)> health;
  std::function<void()> close;
};

// Shares its behaviour with the test, so a function replaced after the client was opened takes
// effect on the next call. The functions are read without a lock, so set them before other threads
// use the client.
class FakeClient : public adapter::Client {
 public:
  explicit FakeClient(std::shared_ptr<FakeBehaviour> b) : b_(std::move(b)) {}
  // As in the methods below, a missing function answers with an empty Error, which means success,
  // and leaves `out` as the caller passed it.
  Error AddMagnet(const Context& ctx, const adapter::AddMagnetInput& in, adapter::AddResult* out) override {
    return b_->add_magnet ? b_->add_magnet(ctx, in, out) : Error();
  }
  Error AddTorrentFile(const Context& ctx, const adapter::AddTorrentFileInput& in, adapter::AddResult* out) override {
    return b_->add_file ? b_->add_file(ctx, in, out) : Error();
  }
  // The callback can observe the close but cannot make it fail.
  Error Close() override {
    if (b_->close) b_->close();
    return {};
  }
  Error GetPreferences(const Context& ctx, adapter::Preferences* out) override {
    return b_->get_prefs ? b_->get_prefs(ctx, out) : Error();
  }
  Error Health(const Context& ctx, adapter::Health* out) override {
    return b_->health ? b_->health(ctx, out) : Error();
  }
  adapter::ClientType Kind() const override { return "qbittorrent"; }
  Error ListTorrents(const Context& ctx, std::vector<adapter::TorrentSummary>* out) override {
    return b_->list ? b_->list(ctx, out) : Error();
  }
  Error Pause(const Context& ctx, const std::vector<adapter::TorrentRef>& r, adapter::ControlResult* out) override {
    return b_->control ? b_->control(ctx, "pause", r, false, out) : Error();
  }
  Error Remove(const Context& ctx, const std::vector<adapter::TorrentRef>& r, bool del,
               adapter::ControlResult* out) override {
    return b_->control ? b_->control(ctx, "remove", r, del, out) : Error();
  }
  Error Resume(const Context& ctx, const std::vector<adapter::TorrentRef>& r, adapter::ControlResult* out) override {
    return b_->control ? b_->control(ctx, "resume", r, false, out) : Error();
  }
  Error SetPreferences(const Context& ctx, const adapter::Preferences& p) override {
    return b_->set_prefs ? b_->set_prefs(ctx, p) : Error();
  }

 private:
  std::shared_ptr<FakeBehaviour> b_;
};

// A registry whose "qbittorrent" records open a FakeClient with the
// behaviour kept for the record's id ("" is the default for any id).
class FakeAdapters {
 public:
  // The factory captures `this`, so this object must outlive every use of the registry, even
  // though the registry itself is shared. Declare it before the App in a fixture, so that the App
  // is destroyed first.
  FakeAdapters() : registry(std::make_shared<adapter::Registry>()) {
    registry->Register("qbittorrent", [this](const config::ClientConfig& rec)
                                          -> base::Result<std::unique_ptr<adapter::Client>> {
      std::lock_guard lk(mu_);
      // With only For("") called, a record "a" gets the default behaviour. Once For("a") has been
      // called, its entry wins even if it is still empty, and the client then succeeds with
      // nothing.
      auto it = behaviours_.find(rec.id);
      if (it == behaviours_.end()) it = behaviours_.find("");
      if (it == behaviours_.end()) return Error::New("no fake behaviour for " + rec.id);
      return std::unique_ptr<adapter::Client>(new FakeClient(it->second));
    });
  }
  // Creates the entry on first use and returns the same object afterwards, so a test can script a
  // client before or after it is opened.
  std::shared_ptr<FakeBehaviour> For(const std::string& id) {
    std::lock_guard lk(mu_);
    auto& b = behaviours_[id];
    if (!b) b = std::make_shared<FakeBehaviour>();
    return b;
  }
  std::shared_ptr<adapter::Registry> registry;

 private:
  // Guards the map, not the behaviours it points to.
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<FakeBehaviour>> behaviours_;
};

class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the X characters in place, so it needs a writable buffer; the result points
    // into that buffer and is copied into path_.
    std::string tmpl = (std::filesystem::temp_directory_path() / "vc-runtime-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Timeouts stay at two seconds to leave slow machines room, while the retry, idle and watch
// intervals shrink to 20 or 30 ms so that tests need not sit through them.
inline Timing FastTiming() {
  Timing t;
  t.short_timeout = 2000ms;
  t.client_operation_timeout = 2000ms;
  t.retry_wait = 30ms;
  t.idle_wait = 20ms;
  t.supervisor_stop_wait = 2000ms;
  t.config_watch_interval = 20ms;
  return t;
}

// The database lives in `dir`, which must therefore outlast the App. Port 0 lets the system pick a
// free port, so several Apps can run at once.
inline Options TestOptions(const std::string& dir, std::shared_ptr<adapter::Registry> registry = nullptr) {
  Options o;
  o.db_path = dir + "/state.db";
  o.platform = "linux_headless";
  o.host_name = "test-host";
  o.agent_version = "1.2.3";
  o.logger = std::make_shared<MemoryLogger>();
  o.registry = std::move(registry);
  o.local_probe_listen_address = "127.0.0.1:0";
  o.timing = FastTiming();
  return o;
}

// A presence transport whose sessions and reset reasons a test scripts
// (without `classify`, no error resets the pairing).
struct ScriptedPresence : PresenceTransport {
  using Run = std::function<Error(App&, const Context&, const config::Config&)>;
  using Classify = std::function<std::optional<std::string>(const Error&)>;
  explicit ScriptedPresence(Run r, Classify c = nullptr) : run(std::move(r)), classify(std::move(c)) {}

  // `run` has no fallback: unlike `classify` it must be set, since calling an empty std::function
  // throws.
  Error RunSession(App& app, const Context& ctx, const config::Config& cfg) override { return run(app, ctx, cfg); }
  std::optional<std::string> ResetReason(const Error& err) const override {
    return classify ? classify(err) : std::nullopt;
  }
  Error CheckAnnounceable(const config::Config&, const LocalNetworkSnapshot&) const override { return {}; }

  Run run;
  Classify classify;
};

// A failure is recorded without ending the test and gives null, so the caller has to check the
// pointer before using it.
inline std::unique_ptr<App> MustNew(Options o) {
  auto app = App::New(std::move(o));
  EXPECT_TRUE(app.ok()) << app.error().Text();
  return app.ok() ? std::move(app).value() : nullptr;
}

inline config::ClientConfig QbtClient(std::string id, std::string label, int port = 8080, std::string host = "127.0.0.1") {
  config::ClientConfig c;
  c.id = std::move(id);
  c.label = std::move(label);
  c.type = "qbittorrent";
  c.host_kind = "local";
  c.host = std::move(host);
  c.port = port;
  c.username = "admin";
  c.password = "secret";
  return c;
}

// Stores a configuration made by `edit` over the defaults (admin off).
inline void Seed(App& app, const std::function<void(config::Config&)>& edit) {
  // A failed ASSERT leaves this function but not the calling test, which carries on with the fatal
  // failure recorded.
  auto loaded = app.EnsureConfig(Context::Background());
  ASSERT_TRUE(loaded.ok()) << loaded.error().Text();
  config::Config cfg = loaded->config;
  cfg.admin.enabled = false;
  // Runs after the admin default is set, so an edit can turn admin back on.
  edit(cfg);
  ASSERT_FALSE(AppTestAccess::StoreConfig(app, cfg)) << "seed";
}

// The limit of 500 applies before the filter, so `code` is matched among the listed events only. A
// store error also gives an empty list.
inline std::vector<config::DiagEvent> Events(App& app, const std::string& code = "") {
  auto all = app.GetStore().ListDiagEvents(Context::Background(), 500);
  std::vector<config::DiagEvent> out;
  if (!all.ok()) return out;
  for (auto& e : *all)
    if (code.empty() || e.code == code) out.push_back(e);
  return out;
}

// Reads from the store, so it shows what was saved. A failed load marks the test as failed and
// returns a default configuration.
inline config::Config Stored(App& app) {
  auto c = app.GetStore().Load(Context::Background());
  EXPECT_TRUE(c.ok()) << c.error().Text();
  return c.ok() ? *c : config::Config{};
}

// The runtime's admin API without the transport: requests answered the way
// the admin server answers them, written replies kept between calls.
class AdminApi {
 public:
  explicit AdminApi(App& app) : router_(app.AdminService()) {}
  local::AdminReply Call(const std::string& method, const std::string& target, const std::string& body = "") {
    local::AdminRequest req;
    req.head.method = method;
    req.head.target = target;
    req.body = body;
    return router_.Handle(Context::Background(), req);
  }

 private:
  local::Router router_;
};

// A gate fake adapters wait at until the test opens it.
class Gate {
 public:
  // Counts the caller before it blocks. Everyone shares one condition variable, so notify_all is
  // needed: a single wake-up could go to another caller at the gate instead of the test in
  // WaitArrived.
  void Arrive() {
    std::unique_lock lk(mu_);
    ++arrived_;
    cv_.notify_all();
    cv_.wait(lk, [&] { return open_; });
  }
  // Has no time limit and blocks until someone arrives; use the overload below where that may not
  // happen.
  void WaitArrived() {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return arrived_ > 0; });
  }
  // True once n callers wait at the gate together; false when `limit` passes first.
  bool WaitArrived(int n, std::chrono::milliseconds limit) {
    std::unique_lock lk(mu_);
    // arrived_ never goes down, so it equals the callers now waiting only until Open. With three
    // held at the gate, n = 3 returns true at once and n = 4 waits for one more.
    return cv_.wait_for(lk, limit, [&] { return arrived_ >= n; });
  }
  // The gate stays open for good: later arrivals are still counted but pass straight through.
  void Open() {
    std::lock_guard lk(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int arrived_ = 0;
  bool open_ = false;
};

}  // namespace vc::runtime::testing
