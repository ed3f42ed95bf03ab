// The LAN probe listener: accepts phones on the local network over TCP
// (IPv4 only), one thread per connection, each running the handshake and
// session of connection.h on a socket.
//
// Limits: at most `max_connections` (64) connections at once, and at most
// `max_per_peer` (16) from one address; a connection from an address that
// holds its share is closed as soon as it is accepted. At the cap, room is
// made for a newcomer by closing the oldest connection that has not finished
// its handshake, among those of the address holding the most, so that hosts
// holding silent connections (and re-opening each one that is cut) cannot
// lock a phone out; sessions are never closed for this, and when every
// connection is one the newcomer is closed at once. The probe must arrive
// within the handshake timeout (10 s), every later frame read within the read
// timeout (60 s as the runtime configures it), so silent and slow peers are
// cut off; every frame write within the write timeout (5 s).
// Out of descriptors, the accept loop waits and tries again.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <netinet/in.h>

#include "companion/internal/base/context.h"
#include "companion/internal/base/error.h"
#include "companion/internal/localprobe/connection.h"
#include "companion/internal/platform/wake_fd.h"

namespace vc::localprobe {

struct ServerLimits {
  std::chrono::milliseconds write_timeout{5000};
  std::size_t max_connections = 64;
  std::chrono::milliseconds handshake_timeout{10000};
  std::size_t max_per_peer = 16;
};

class Server {
 public:
  Server(LogFunc log, std::string listen_address, std::string lan_nonce, std::shared_ptr<SessionHooks> hooks,
         std::chrono::milliseconds read_timeout, ServerLimits limits = {});
  // Closes and joins everything that still runs.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens on the IPv4 address "host:port" and starts accepting. Returns the
  // bound address, e.g. "0.0.0.0:50000". A server starts once.
  base::Result<std::string> Start();

  // Stops accepting and waits until the accept thread has ended, or ctx ends
  // (then ctx's error). Accepted connections go on until their own end.
  base::Error Shutdown(const base::Context& ctx);

  // Ends every connection (the hooks' context is cancelled and the sockets are
  // shut down) and joins every thread, the accept thread included.
  void CloseAll();

  // Connections being served now.
  std::size_t LiveConnections();

  // True from Start until the accept loop ends (by Shutdown, CloseAll or a
  // failure it cannot recover from).
  bool Accepting() const { return serving_.load(); }

 private:
  struct Conn;
  void Serve();
  void RunConnection(Conn* conn);
  void ReapFinished();  // under conns_mu_
  // Closes a connection still in its handshake to make room for one from
  // `peer`; false when every connection is a session. Under conns_mu_.
  bool MakeRoomLocked(in_addr_t peer);

  LogFunc log_;
  std::string listen_address_;
  std::string lan_nonce_;
  std::shared_ptr<SessionHooks> hooks_;
  std::chrono::milliseconds read_timeout_;
  ServerLimits limits_;
  base::Context hooks_ctx_;
  base::CancelFunc cancel_hooks_;

  std::atomic<bool> serving_{false};
  std::mutex mu_;  // the listener
  bool started_ = false;
  bool accepting_ = false;
  int listen_fd_ = -1;
  platform::WakeFd wake_;  // ends the accept thread
  std::thread accept_thread_;
  std::mutex join_mu_;  // one joiner of the accept thread
  std::condition_variable_any accept_done_;

  std::mutex conns_mu_;  // the connections
  std::list<std::unique_ptr<Conn>> conns_;  // oldest first
};

}  // namespace vc::localprobe
