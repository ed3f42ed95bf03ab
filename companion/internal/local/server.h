// The companion's local admin HTTP server: plain HTTP/1.1 on the configured
// address, the routes of Router behind the access rules of AccessPolicy, and
// the dashboard page at "/".
//
// A few I/O threads accept, read and write (each connection stays on one of
// them); routes that call into the runtime run on worker threads, so that a slow
// probe never holds up "/healthz", and routes that wait for torrent clients or
// the hosted service have workers of their own, so that they never hold up the
// quick ones; pairing has workers of its own, so it never queues behind
// probes. A request head must arrive within the header time-out, a body
// within the body time-out, and a connection that stays quiet between
// requests is closed after the idle time-out.
//
// At most `max_connections` are open at once. A caller past the cap is not
// refused: room is made by closing a connection that is not being served
// (idle between requests, or its request head or body still arriving), the
// one that has waited longest among those of the address holding the most
// connections. So one caller holding every slot, even one that re-opens each
// connection as soon as it is closed, cannot lock out the app or the
// dashboard, and other addresses keep theirs. Only when every connection is
// being served is a newcomer closed at once.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "companion/internal/base/context.h"
#include "companion/internal/base/error.h"
#include "companion/internal/base/instant.h"
#include "companion/internal/adminapi/service.h"

namespace vc::local {

// Where the server reports that it stopped serving for a reason other than
// Shutdown: the runtime's logger at level error, with the message
// "local admin server failed" and the error text as attribute `error`.
using ErrorLog = std::function<void(std::string_view message, std::string_view error_text)>;

struct ServerOptions {
  std::chrono::steady_clock::duration header_timeout = std::chrono::seconds(5);
  std::chrono::steady_clock::duration body_timeout = std::chrono::seconds(30);
  std::chrono::steady_clock::duration idle_timeout = std::chrono::seconds(60);
  size_t max_connections = 128;
  size_t io_threads = 4;
  size_t max_workers = 16;
  size_t max_slow_workers = 8;     // probes, which wait for torrent clients
  size_t max_pairing_workers = 2;  // pairing, which waits for the hosted service
  base::NowFunc now = base::SystemNow;
  // The machine's own names for the Host rule; found at Start when not given.
  std::optional<std::vector<std::string>> own_host_names;
};

class Server {
 public:
  // Does no I/O. allowed_origins is admin.allowed_origins as the runtime started with.
  // The server keeps `service` and calls it until Shutdown has returned.
  Server(std::string listen_address, ErrorLog log, std::shared_ptr<adminapi::Service> service,
         std::vector<std::string> allowed_origins, ServerOptions options = {});
  // Joins every thread; a server still serving is shut down at once.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens and starts serving; returns the bound address ("127.0.0.1:46901",
  // with the chosen port when the configured one is 0). A listen failure is
  // returned as it is and nothing else happens. Call at most once.
  base::Result<std::string> Start();

  // Stops accepting, closes idle connections and waits for requests in
  // progress until they finish or ctx ends; then the context's error is
  // returned, the requests still running are cancelled and their connections
  // closed (their threads are joined by the destructor). Does nothing before a
  // successful Start or after a finished Shutdown.
  base::Error Shutdown(const base::Context& ctx);

  struct Impl;  // the transport's state, defined beside it

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace vc::local
