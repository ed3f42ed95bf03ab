// A small HTTP/1.1 server on loopback that answers from a test's handler and
// records every request: for replies real daemons here cannot give (newer
// versions, broken or hostile answers).
//
//   auto s = vc::testing::StubHttpServer::Start([](const StubRequest& r) {
//     return StubReply{200, {{"Content-Type", "text/plain"}}, "Ok."};
//   });
//   ... connect to (*s)->host(), (*s)->port() ...
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "companion/internal/base/error.h"

namespace vc::testing {

struct StubRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The first header of that name (case-insensitive), or "".
  std::string Header(std::string_view name) const;
};

struct StubReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

class StubHttpServer {
 public:
  using Handler = std::function<StubReply(const StubRequest&)>;

  // Listens on host ("127.0.0.1" or "::1") at a free port.
  static base::Result<std::unique_ptr<StubHttpServer>> Start(Handler handler, std::string host = "127.0.0.1");
  ~StubHttpServer();
  StubHttpServer(const StubHttpServer&) = delete;
  StubHttpServer& operator=(const StubHttpServer&) = delete;

  const std::string& host() const { return host_; }
  int port() const { return port_; }
  // The requests answered so far, in order.
  std::vector<StubRequest> Requests() const;
  void ClearRequests();
  // Replaces the handler for the next requests.
  void SetHandler(Handler handler);
  void Stop();

 private:
  StubHttpServer() = default;
  void Serve();
  void HandleConnection(int fd);

  std::string host_;
  int port_ = 0;
  int listen_fd_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  mutable std::mutex mu_;
  Handler handler_;
  std::vector<StubRequest> requests_;
};

}  // namespace vc::testing
