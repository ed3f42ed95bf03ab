/*
 * Accepts TCP connections on one thread and serves each on a thread of its own. Start binds the
 * socket and launches Serve, which admits or refuses newcomers; RunConnection then drives the
 * handshake and session until they end. mu_ guards the listener's state, conns_mu_ the connection
 * list and the flags that change in it, and join_mu_ the joining of the accept thread. Shutdown
 * only stops accepting, while CloseAll also cuts the open connections and waits for their threads.
 */
#include "companion/internal/localprobe/server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <map>
#include <system_error>

#include "companion/internal/base/text.h"
#include "companion/internal/localprobe/socket_connection.h"
#include "companion/internal/platform/platform.h"

namespace vc::localprobe {

// Owned by conns_, while its thread holds a raw pointer to it, so the thread must be joined before
// the record is destroyed.
struct Server::Conn {
  int fd = -1;  // -1 once closed; under conns_mu_
  // The IPv4 address without the port, so connections from one host count together.
  in_addr_t peer = 0;
  bool in_session = false;  // the handshake is done; under conns_mu_
  bool evicted = false;     // shut down to make room, ending; under conns_mu_
  bool finished = false;
  std::thread thread;
};

namespace {

base::Error ListenError(const std::string& address, const std::string& why) {
  return base::Error::New("listen tcp4 " + address + ": " + why);
}

std::string AddressText(const sockaddr_in& addr) {
  char host[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &addr.sin_addr, host, sizeof host);
  return std::string(host) + ":" + std::to_string(ntohs(addr.sin_port));
}

}  // namespace

Server::Server(LogFunc log, std::string listen_address, std::string lan_nonce, std::shared_ptr<SessionHooks> hooks,
               std::chrono::milliseconds read_timeout, ServerLimits limits)
    : log_(std::move(log)),
      listen_address_(std::move(listen_address)),
      lan_nonce_(std::move(lan_nonce)),
      hooks_(std::move(hooks)),
      read_timeout_(read_timeout),
      limits_(limits),
      hooks_ctx_(base::Context::Background()) {
  // One context serves the hooks of all connections; CloseAll cancels it.
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  hooks_ctx_ = ctx;
  cancel_hooks_ = cancel;
}

Server::~Server() { CloseAll(); }

base::Result<std::string> Server::Start() {
  std::lock_guard lk(mu_);
  if (started_) return base::Error::New("local probe listener already started");
  // Set before anything can fail, so a Start that failed cannot be repeated on the same object.
  started_ = true;

  auto split = base::SplitHostPort(listen_address_);
  if (!split.ok()) return ListenError(listen_address_, split.error().Text());
  addrinfo hints{};
  hints.ai_family = AF_INET;  // IPv4 only
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  // With AI_PASSIVE a null host means all IPv4 addresses, and port "0" lets the system pick a free
  // port.
  int rc = getaddrinfo(split->host.empty() ? nullptr : split->host.c_str(),
                       split->port.empty() ? "0" : split->port.c_str(), &hints, &found);
  if (rc != 0 || !found) return ListenError(listen_address_, gai_strerror(rc));
  sockaddr_in bind_addr{};
  std::memcpy(&bind_addr, found->ai_addr, sizeof bind_addr);
  freeaddrinfo(found);

  int fd = platform::OpenStreamSocket(AF_INET, true);
  if (fd < 0) return ListenError(listen_address_, std::strerror(errno));
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(fd, reinterpret_cast<sockaddr*>(&bind_addr), sizeof bind_addr) != 0 || listen(fd, SOMAXCONN) != 0) {
    // Saved because close may overwrite errno before the message is built.
    int e = errno;
    close(fd);
    return ListenError(listen_address_, std::strerror(e));
  }
  sockaddr_in bound{};
  socklen_t len = sizeof bound;
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);

  if (!wake_.Open()) {
    int e = errno;
    close(fd);
    return ListenError(listen_address_, std::strerror(e));
  }
  listen_fd_ = fd;
  accepting_ = true;
  serving_ = true;
  try {
    accept_thread_ = std::thread([this] { Serve(); });
  } catch (const std::system_error& e) {
    close(fd);
    listen_fd_ = -1;
    accepting_ = false;
    return ListenError(listen_address_, e.what());
  }
  return AddressText(bound);
}

void Server::Serve() {
  int listen_fd;
  {
    std::lock_guard lk(mu_);
    listen_fd = listen_fd_;
  }
  std::chrono::milliseconds retry_delay{0};  // after running out of descriptors
  for (;;) {
    // During a retry delay the listening socket is not polled for input: the connection that could
    // not be accepted is still queued and would end the wait at once. The wake descriptor stays
    // watched, so stopping is not delayed.
    pollfd p[2] = {{listen_fd, static_cast<short>(retry_delay.count() ? 0 : POLLIN), 0}, {wake_.ReadFd(), POLLIN, 0}};
    int n = poll(p, 2, retry_delay.count() ? static_cast<int>(retry_delay.count()) : -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (log_) log_(LogLevel::kWarn, "local probe accept failed", std::string("poll: ") + std::strerror(errno));
      break;
    }
    if (p[1].revents) break;  // Shutdown or CloseAll: a quiet end
    sockaddr_in peer{};
    socklen_t peer_len = sizeof peer;
    int fd = platform::AcceptConnection(listen_fd, true, reinterpret_cast<sockaddr*>(&peer), &peer_len);
    if (fd < 0) {
      // Nothing waiting after all, or a peer gone before it was accepted.
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED || errno == EPROTO)
        continue;
      // Out of descriptors or memory: connections that end free some, so
      // wait a little (longer each time, up to a second) and try again.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        if (retry_delay.count() == 0 && log_) log_(LogLevel::kDebug, "local probe accept paused", std::strerror(errno));
        // The waits run 5, 10, 20 and so on to 640, then stay at 1000 ms; the next successful
        // accept resets them to 0.
        retry_delay = retry_delay.count() == 0 ? std::chrono::milliseconds(5)
                                               : std::min(retry_delay * 2, std::chrono::milliseconds(1000));
        continue;
      }
      if (log_) log_(LogLevel::kWarn, "local probe accept failed", std::string("accept: ") + std::strerror(errno));
      break;
    }
    retry_delay = std::chrono::milliseconds(0);
    // Held until the connection is in the list. The new thread takes the same lock first, so it
    // cannot finish before it has been listed.
    std::lock_guard lk(conns_mu_);
    ReapFinished();
    std::size_t live = 0, same_peer = 0;
    for (const auto& c : conns_) {
      // An evicted connection no longer counts, although its thread may still be ending; otherwise
      // its slot would not be free for the newcomer.
      if (c->finished || c->evicted) continue;
      ++live;
      if (c->peer == peer.sin_addr.s_addr) ++same_peer;
    }
    // The per-address limit is tested first, so a host already at its share is refused without
    // costing another connection its place.
    if (same_peer >= limits_.max_per_peer ||
        (live >= limits_.max_connections && !MakeRoomLocked(peer.sin_addr.s_addr))) {
      close(fd);  // refused at once, nothing read
      continue;
    }
    // Frames go out as header and text in two writes: do not hold the second back.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto conn = std::make_unique<Conn>();
    conn->fd = fd;
    conn->peer = peer.sin_addr.s_addr;
    Conn* raw = conn.get();
    try {
      conn->thread = std::thread([this, raw] { RunConnection(raw); });
    } catch (const std::system_error&) {
      close(fd);
      continue;
    }
    conns_.push_back(std::move(conn));
  }
  // Closed before accepting_ is cleared, so the listening socket is gone by the time a waiting
  // Shutdown returns success.
  close(listen_fd);
  serving_ = false;
  std::lock_guard lk(mu_);
  listen_fd_ = -1;
  accepting_ = false;
  accept_done_.notify_all();
}

void Server::RunConnection(Conn* conn) {
  int fd;
  {
    std::lock_guard lk(conns_mu_);
    fd = conn->fd;
  }
  SocketConnection io(fd, limits_.write_timeout);
  ConnectionParams params{log_, lan_nonce_, hooks_.get(), read_timeout_, hooks_ctx_, limits_.handshake_timeout};
  // Runs on this connection's thread once the probe is authorised; from then on MakeRoomLocked
  // passes the connection over.
  params.on_session = [this, conn] {
    std::lock_guard lk(conns_mu_);
    conn->in_session = true;
  };
  // A hook that throws ends its own connection, never the process.
  try {
    ServeConnection(io, params);
  } catch (const std::exception& e) {
    if (log_) log_(LogLevel::kDebug, "local probe session handler failed", e.what());
  }
  io.Retire();
  std::lock_guard lk(conns_mu_);
  // Closing and setting -1 happen under one lock, so MakeRoomLocked and CloseAll cannot shut down
  // a descriptor number the system has since given to another socket.
  close(conn->fd);
  conn->fd = -1;
  conn->finished = true;
}

// Cuts the oldest connection still in its handshake from the address that holds the most. If four
// addresses hold 16 silent connections each and a fifth arrives, the counts are 16, 16, 16, 16 and
// 1, and the first listed of the 64 goes. Established sessions add to their address's count but
// are not chosen, so with sessions alone the result is false. The caller holds conns_mu_.
bool Server::MakeRoomLocked(in_addr_t peer) {
  std::map<in_addr_t, std::size_t> held{{peer, 1}};  // the newcomer counts
  for (const auto& c : conns_)
    if (!c->finished && !c->evicted) ++held[c->peer];
  Conn* chosen = nullptr;
  std::size_t chosen_held = 0;
  for (const auto& c : conns_) {  // oldest first: a later one must hold more to be chosen
    if (c->finished || c->evicted || c->in_session) continue;
    if (const std::size_t h = held[c->peer]; !chosen || h > chosen_held) {
      chosen = c.get();
      chosen_held = h;
    }
  }
  if (!chosen) return false;
  chosen->evicted = true;
  shutdown(chosen->fd, SHUT_RDWR);  // its thread sees the end and closes it
  return true;
}

void Server::ReapFinished() {
  for (auto it = conns_.begin(); it != conns_.end();) {
    // finished is set as the thread's last step under conns_mu_, which the caller holds here, so
    // the join is brief and cannot deadlock.
    if ((*it)->finished) {
      (*it)->thread.join();
      it = conns_.erase(it);
    } else {
      ++it;
    }
  }
}

base::Error Server::Shutdown(const base::Context& ctx) {
  std::unique_lock lk(mu_);
  if (!accepting_) return {};
  wake_.Notify();
  // If ctx ends first, its error is returned and the accept thread is left to stop by itself;
  // CloseAll can still join it.
  if (!ctx.Wait(lk, accept_done_, [&] { return !accepting_; })) return ctx.Err();
  lk.unlock();
  // With concurrent callers one joins, and the others then find the thread no longer joinable.
  std::lock_guard join(join_mu_);
  if (accept_thread_.joinable()) accept_thread_.join();
  return {};
}

// The order matters. Cancelling first lets hooks that watch the context return, and joining the
// accept thread before taking the list ensures that no connection is added afterwards.
void Server::CloseAll() {
  cancel_hooks_();
  {
    std::lock_guard lk(mu_);
    if (accepting_) wake_.Notify();
  }
  {
    std::lock_guard join(join_mu_);
    if (accept_thread_.joinable()) accept_thread_.join();
  }
  std::list<std::unique_ptr<Conn>> all;
  {
    std::lock_guard lk(conns_mu_);
    for (auto& c : conns_)
      if (c->fd >= 0) shutdown(c->fd, SHUT_RDWR);  // wakes a blocked read or write
    all.swap(conns_);
  }
  // Joined without conns_mu_, because each thread needs that lock to finish. The records stay
  // alive in all until then.
  for (auto& c : all) c->thread.join();
}

std::size_t Server::LiveConnections() {
  std::lock_guard lk(conns_mu_);
  std::size_t n = 0;
  for (auto& c : conns_)
    if (!c->finished) ++n;
  return n;
}

}  // namespace vc::localprobe
