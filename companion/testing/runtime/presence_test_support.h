// Shared pieces of the tests against the hosted-service double (presence,
// LAN sessions, pairing; and the presence benchmark): a suite fixture owning
// the double, a paired App, the double's record of presence frames, a fixed
// local network, and a LAN phone over TCP.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "companion/internal/base/http/http_client.h"
#include "companion/internal/platform/platform.h"
#include "companion/internal/protocol/stream.h"
#include "companion/internal/runtime/app.h"
#include "companion/internal/runtime/lan/lan_install.h"
#include "companion/internal/runtime/presence/presence_install.h"
#include "companion/testing/hosted_service/hosted_double.h"
#include "companion/testing/runtime/test_support.h"

namespace vc::runtime::presence_testing {

using nlohmann::json;
using vc::testing::HostedDouble;

// A suite sharing one hosted-service double, started for the suite and reset
// before each case. A fixture that adds to SetUp calls this one first.
class HostedDoubleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base::HttpGlobalInit();
    auto d = HostedDouble::Start();
    ASSERT_TRUE(d.ok()) << d.error().Text();
    dbl = std::move(d).value().release();
  }
  static void TearDownTestSuite() {
    delete dbl;
    dbl = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(dbl);
    ASSERT_TRUE(dbl->Post("/_fake/reset", json::object()).ok());
  }

  static inline HostedDouble* dbl = nullptr;
};

// A local network with one private address: the hello carries a candidate.
class FixedNetwork : public LocalNetworkProvider {
 public:
  base::Result<LocalNetworkSnapshot> Snapshot(int64_t port, std::string_view nonce) override {
    LocalNetworkSnapshot s;
    s.listen_port = port;
    s.lan_nonce = std::string(nonce);
    s.last_refreshed_at = base::SystemNow();
    if (port > 0) s.candidates.push_back({"192.168.1.20", port, "ipv4"});
    s.interfaces.push_back({"en0", "192.168.1.20", "192.168.1.20/24", "ipv4"});
    return s;
  }
};

// Presence timings in milliseconds: one of the service's heartbeat seconds
// lasts `unit`.
inline PresenceOptions FastPresence(std::chrono::milliseconds unit = std::chrono::milliseconds(20)) {
  PresenceOptions o;
  o.timing.heartbeat_unit = unit;
  o.timing.default_heartbeat = std::chrono::milliseconds(60'000);
  return o;
}

// Tokens the double issued for a paired companion (an hour each).
struct Issued {
  std::string companion_id;
  std::string access_token;
  std::string refresh_token;
};

inline Issued IssueDevice(HostedDouble& dbl, const std::string& companion_id, const std::string& owner) {
  auto t = dbl.Post("/_fake/refresh/issue",
                    {{"companion_id", companion_id}, {"trust_owner_id", owner}, {"access_ttl_s", 3600}});
  if (!t.ok()) return {};
  return {companion_id, (*t).value("access_token", ""), (*t).value("refresh_token", "")};
}

// Stores a paired configuration against the double (admin off).
inline base::Error SeedPaired(App& app, HostedDouble& dbl, const Issued& issued, const std::string& trust_owner,
                              const std::function<void(config::Config&)>& edit = nullptr) {
  auto loaded = app.EnsureConfig(base::Context::Background());
  if (!loaded.ok()) return loaded.error();
  config::Config cfg = loaded->config;
  cfg.admin.enabled = false;
  cfg.backend.api_base_url = dbl.BaseUrl();
  cfg.backend.presence_url = "ws://127.0.0.1:" + std::to_string(dbl.Port()) + "/v1/presence/ws";
  cfg.backend.jwks_url = dbl.JwksUrl();
  cfg.backend.jwt_issuer = "";
  cfg.identity.companion_id = issued.companion_id;
  cfg.identity.trust_owner_id = trust_owner;
  cfg.identity.display_name = "Den PC";
  auto& p = cfg.identity.pairing;
  p.status = "paired";
  p.access_token = issued.access_token;
  p.access_token_expires_at = base::SystemNow().Add(std::chrono::hours(1));
  p.refresh_token = issued.refresh_token;
  p.refresh_token_expires_at = base::SystemNow().Add(std::chrono::hours(24));
  if (edit) edit(cfg);
  return testing::AppTestAccess::StoreConfig(app, cfg);
}

// Frames the double received, after `since`, of one kind ("" for all); waits
// until `count` are there or timeout_ms passed.
inline std::vector<json> PresenceFrames(HostedDouble& dbl, const std::string& kind, int64_t since = 0,
                                        int count = 1, int timeout_ms = 3000) {
  std::string q = "/_fake/presence/frames?since=" + std::to_string(since) + "&count=" + std::to_string(count) +
                  "&timeout_ms=" + std::to_string(timeout_ms);
  if (!kind.empty()) q += "&kind=" + kind;
  auto r = dbl.Get(q);
  if (!r.ok()) return {};
  std::vector<json> out;
  for (auto& f : (*r)["frames"]) out.push_back(f);
  return out;
}

inline int64_t LastSeq(HostedDouble& dbl) {
  auto r = dbl.Get("/_fake/presence/frames?since=0&count=0");
  return r.ok() ? (*r)["last_seq"].get<int64_t>() : 0;
}

// Sends a frame from the service; answers its id.
inline std::string SendFromService(HostedDouble& dbl, const json& frame) {
  auto r = dbl.Post("/_fake/presence/send", {{"frame", frame}});
  return r.ok() && (*r)["id"].is_string() ? (*r)["id"].get<std::string>() : "";
}

// Waits until pred holds (polling), at most `limit`.
template <class Pred>
bool Eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pred();
}

// A phone on the LAN: a TCP connection speaking length-prefixed frames.
class LanPhone : public protocol::ByteReader, public protocol::ByteWriter {
 public:
  explicit LanPhone(int64_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    timeval tv{10, 0};  // a test never hangs on a silent companion
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~LanPhone() override {
    if (fd_ >= 0) close(fd_);
  }
  bool connected() const { return connected_; }

  base::Result<size_t> Read(std::span<char> buf) override {
    ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
    if (n < 0) return base::Error::New("recv failed");
    return static_cast<size_t>(n);
  }
  base::Error Write(std::string_view data) override {
    if (vc::platform::SendNoSignal(fd_, data.data(), data.size()) != static_cast<ssize_t>(data.size()))
      return base::Error::New("send failed");
    return {};
  }

  base::Error Send(const protocol::Frame& f) { return protocol::WriteStreamFrame(*this, f); }
  base::Result<protocol::Frame> Next() { return protocol::ReadStreamFrame(*this); }

  // Sends "signal.probe" and answers the companion's reply.
  base::Result<protocol::Frame> Probe(const std::string& session_id, const std::string& nonce,
                                      const std::string& token) {
    protocol::SignalProbeBody probe{session_id, nonce, token};
    if (base::Error err = Send(protocol::MakeFrameWithBody("signal.probe", protocol::EncodeBody(probe).value())))
      return err;
    return Next();
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

inline json BodyJson(const protocol::Frame& f) {
  try {
    return json::parse(f.body);
  } catch (...) {
    return json();
  }
}

// A HostedDoubleTest with a paired App (owner owner_1, tokens the double
// issued) over fake adapters; each suite names the extensions it installs.
class PairedAppTest : public HostedDoubleTest {
 protected:
  void TearDown() override {
    if (app) app->Close();
  }

  // Starts the App: `install` adds the suite's extensions, `edit` changes the seed.
  void StartPairedApp(const std::function<void(Options&)>& install,
                      const std::function<void(config::Config&)>& edit) {
    Options o = testing::TestOptions(dir.path(), adapters.registry);
    o.local_network_provider = std::make_shared<FixedNetwork>();
    install(o);
    app = testing::MustNew(std::move(o));
    ASSERT_TRUE(app);
    issued = IssueDevice(*dbl, "cmp_9", "owner_1");
    ASSERT_FALSE(issued.access_token.empty());
    ASSERT_FALSE(SeedPaired(*app, *dbl, issued, "owner_1", edit));
    ASSERT_FALSE(app->Start(base::Context::Background()));
  }

  testing::TempDir dir;
  testing::FakeAdapters adapters;
  std::unique_ptr<App> app;
  Issued issued;
};

}  // namespace vc::runtime::presence_testing
