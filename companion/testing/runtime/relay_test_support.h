// Shared pieces of the relay's tests: an App wired to a Relay with a
// recording session writer, request frames, and a loopback server that
// answers with raw bytes (for replies no well-behaved server gives: chunked
// streams, replies that never end).
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "companion/internal/base/base64.h"
#include "companion/internal/platform/platform.h"
#include "companion/internal/protocol/kinds.h"
#include "companion/internal/runtime/relay/relay.h"
#include "companion/testing/runtime/test_support.h"

namespace vc::runtime::relay::testing {

using vc::runtime::testing::BodyOf;
using vc::runtime::testing::RecordingWriter;
using vc::runtime::testing::TempDir;

inline config::ClientConfig Client(std::string id, std::string type, int port, std::string user = "",
                                   std::string password = "") {
  config::ClientConfig c;
  c.id = std::move(id);
  c.label = "label " + c.id;
  c.type = std::move(type);
  c.host_kind = "local";
  c.host = "127.0.0.1";
  c.port = port;
  c.username = std::move(user);
  c.password = std::move(password);
  c.auth_state = "unknown";
  return c;
}

// An "http.request" body.
inline base::Json RequestBody(const std::string& client_id, const std::string& method, const std::string& path,
                              const std::string& body = "", base::Json headers = base::Json::object()) {
  base::Json b{{"client_id", client_id}, {"request_id", "req-1"}, {"method", method}, {"path_with_query", path},
               {"headers", std::move(headers)}};
  if (!body.empty()) b["body_base64"] = base::Base64StdEncode(body);
  return b;
}

// An App with a Relay, seeded with clients and a relay cap.
class RelayHarness {
 public:
  explicit RelayHarness(RelayOptions relay_options = {}, vc::runtime::Options options = {}) {
    if (options.db_path.empty()) options = vc::runtime::testing::TestOptions(dir_.path());
    relay = std::make_shared<Relay>(relay_options);
    Relay::Install(options.extensions, relay);
    app = vc::runtime::testing::MustNew(std::move(options));
  }

  void Seed(std::vector<config::ClientConfig> clients, int64_t cap = 262144,
            const std::function<void(config::Config&)>& more = nullptr) {
    vc::runtime::testing::Seed(*app, [&](config::Config& c) {
      c.clients = clients;
      c.backend.relay_payload_cap_bytes = cap;
      if (more) more(c);
    });
  }

  // Hands one "http.request" frame to the session layer; returns the reply.
  protocol::Frame Send(const base::Json& body, const std::string& sid = "sess-1") {
    return SendRaw(base::WriteJson(body), sid);
  }
  protocol::Frame SendRaw(std::string body_json, const std::string& sid = "sess-1") {
    writer.Clear();
    protocol::Frame f = protocol::MakeFrameWithBody(protocol::kHTTPRequest, std::move(body_json), {}, sid, {}, 0);
    last_request_id = f.id;
    Error err = SessionCommands(*app).Handle(base::Context::Background(), writer, f);
    EXPECT_FALSE(err) << err.Text();
    auto frames = writer.Frames();
    EXPECT_EQ(frames.size(), 1u) << "exactly one answer";
    return frames.empty() ? protocol::Frame{} : frames.back();
  }

  config::ClientConfig Stored(const std::string& id) {
    for (const auto& c : vc::runtime::testing::Stored(*app).clients)
      if (c.id == id) return c;
    return {};
  }

  TempDir dir_;
  std::shared_ptr<Relay> relay;
  std::unique_ptr<App> app;
  RecordingWriter writer;
  std::string last_request_id;
};

// The relayed body of an "http.response" frame.
inline std::string ResponseBytes(const protocol::Frame& f) {
  auto b = BodyOf(f);
  if (!b.contains("body_base64")) return "";
  auto decoded = base::Base64StdDecode(b["body_base64"].get<std::string>());
  return decoded.ok() ? *decoded : "<bad base64>";
}

// A loopback HTTP server whose handler writes raw bytes to the connection.
// It reads the request head and a Content-Length body, then calls the
// handler; the connection closes when the handler returns. `stopping`
// turns true when the server stops, for handlers that hold a reply open.
class RawServer {
 public:
  struct Request {
    std::string head;  // request line and headers
    std::string body;
  };
  using Handler = std::function<void(int fd, const Request&, const std::atomic<bool>& stopping)>;

  explicit RawServer(Handler handler) : handler_(std::move(handler)) {
    fd_ = vc::platform::OpenStreamSocket(AF_INET, false);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 16);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~RawServer() { Stop(); }

  int port() const { return port_; }
  std::vector<Request> Requests() const {
    std::lock_guard lk(mu_);
    return requests_;
  }
  void Stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  // Keeps a connection open without answering until the peer leaves or the server stops.
  static void HoldOpen(int fd, const std::atomic<bool>& stopping) {
    char buf[512];
    while (!stopping) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 10) > 0 && recv(fd, buf, sizeof buf, 0) <= 0) return;
    }
  }

  static bool Write(int fd, std::string_view data) {
    while (!data.empty()) {
      ssize_t n = vc::platform::SendNoSignal(fd, data.data(), data.size());
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

 private:
  void Serve() {
    while (!stopping_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      int c = vc::platform::AcceptConnection(fd_, false);
      if (c < 0) continue;
      Request req;
      if (ReadRequest(c, req)) {
        {
          std::lock_guard lk(mu_);
          requests_.push_back(req);
        }
        handler_(c, req, stopping_);
      }
      shutdown(c, SHUT_RDWR);
      close(c);
    }
  }
  bool ReadRequest(int c, Request& req) {
    std::string buf;
    char chunk[16384];
    size_t end;
    while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
      pollfd p{c, POLLIN, 0};
      if (poll(&p, 1, 2000) <= 0) return false;
      ssize_t n = recv(c, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buf.append(chunk, static_cast<size_t>(n));
    }
    req.head = buf.substr(0, end);
    std::string lower = req.head;
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    size_t want = 0;
    if (auto pos = lower.find("content-length:"); pos != std::string::npos)
      want = std::strtoul(lower.c_str() + pos + 15, nullptr, 10);
    req.body = buf.substr(end + 4);
    while (req.body.size() < want) {
      pollfd p{c, POLLIN, 0};
      if (poll(&p, 1, 2000) <= 0) return false;
      ssize_t n = recv(c, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      req.body.append(chunk, static_cast<size_t>(n));
    }
    return true;
  }

  Handler handler_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  mutable std::mutex mu_;
  std::vector<Request> requests_;
};

// A complete reply with a Content-Length.
inline std::string RawReply(int status, const std::string& body,
                            const std::vector<std::pair<std::string, std::string>>& headers = {}) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " X\r\n";
  for (const auto& [k, v] : headers) out += k + ": " + v + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  return out;
}

}  // namespace vc::runtime::relay::testing
