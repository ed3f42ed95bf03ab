// The HTTP transport of the admin server, on Boost.Beast. This is the only
// translation unit of the package that includes Beast or Asio.
#include "companion/internal/local/server.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "companion/internal/adminapi/refusal.h"
#include "companion/internal/base/text.h"
#include "companion/internal/local/access_policy.h"
#include "companion/internal/local/router.h"
#include "companion/internal/local/worker_pool.h"

namespace vc::local {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

constexpr size_t kHeaderLimit = 64 * 1024;
// How long a closing connection waits for the caller to close its side, so
// that unread request bytes do not turn the reply into a reset.
constexpr auto kLingerTime = std::chrono::seconds(1);

// System errors in lower case, as peers read them: "address already in use".
std::string LowerFirst(std::string s) {
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

bool IsTemporaryAcceptError(const boost::system::error_code& ec) {
  return ec == net::error::no_descriptors || ec == net::error::no_buffer_space || ec == net::error::no_memory ||
         ec == net::error::connection_aborted || ec == net::error::interrupted || ec.value() == ENFILE;
}

}  // namespace

class Session;

struct Server::Impl : std::enable_shared_from_this<Server::Impl> {
  Impl(std::string listen, ErrorLog error_log, std::shared_ptr<adminapi::Service> service,
       std::vector<std::string> origins, ServerOptions opts)
      : listen_address(std::move(listen)),
        log(std::move(error_log)),
        router(std::move(service), opts.now),
        allowed_origins(std::move(origins)),
        options(std::move(opts)),
        workers(options.max_workers),
        slow_workers(std::max<size_t>(1, options.max_slow_workers)),
        pairing_workers(std::max<size_t>(1, options.max_pairing_workers)) {}

  void Accept();
  void OnAccept(const boost::system::error_code& ec, tcp::socket socket);
  void BeginClosing();  // on the acceptor's context
  void CloseAll();
  void Register(const std::shared_ptr<Session>& s, std::string peer);
  void Unregister(Session* s);
  std::vector<std::shared_ptr<Session>> OpenSessions();
  // What the cap looks at, told by each connection as its request moves on.
  void NoteWaiting(Session* s, bool waiting);  // waiting: not past its request
  void NoteReplying(Session* s);               // its next wait begins now
  void NoteLingering(Session* s);              // done: the first to make room
  void EvictionDeclined(Session* s);
  // Marks the connection to close for a newcomer from `peer`; none when
  // every connection is being served. Under mu.
  std::shared_ptr<Session> ChooseToMakeRoomLocked(const std::string& peer);

  const std::string listen_address;
  const ErrorLog log;
  const Router router;
  const std::vector<std::string> allowed_origins;
  const ServerOptions options;
  std::optional<AccessPolicy> policy;  // set by Start

  // One single-threaded context per I/O thread; connections are dealt out in
  // turn and stay on theirs, which keeps the threads from contending for one
  // queue. The first context also runs the acceptor.
  struct IoContext {
    net::io_context ioc{1};
    net::executor_work_guard<net::io_context::executor_type> keep_running{ioc.get_executor()};
  };
  std::vector<std::unique_ptr<IoContext>> contexts;
  size_t next_context = 0;
  net::io_context::executor_type accept_executor() { return contexts.front()->ioc.get_executor(); }
  void LetContextsFinish() {
    for (auto& c : contexts) c->keep_running.reset();
  }
  std::optional<tcp::acceptor> acceptor;
  std::optional<net::steady_timer> accept_retry;
  std::chrono::milliseconds accept_delay{0};
  std::vector<std::thread> io_threads;
  WorkerPool workers;
  WorkerPool slow_workers;     // routes that wait for torrent clients
  WorkerPool pairing_workers;  // routes that wait for the hosted service

  WorkerPool& PoolFor(adminapi::Workers w) {
    switch (w) {
      case adminapi::Workers::kClients:
        return slow_workers;
      case adminapi::Workers::kPairing:
        return pairing_workers;
      case adminapi::Workers::kGeneral:
        break;
    }
    return workers;
  }
  void StopWorkers() {
    workers.Stop();
    slow_workers.Stop();
    pairing_workers.Stop();
  }

  // Request contexts derive from this; cancelled when a shutdown gives up.
  base::Context root = base::Context::Background();
  base::CancelFunc cancel_root;

  std::atomic<bool> closing{false};

  // Connections still open, for Shutdown to close and wait on and for the
  // cap to choose from.
  struct Slot {
    std::weak_ptr<Session> session;
    std::string peer;
    uint64_t waiting_since = 0;  // when its current wait began, in the order of next_stamp
    bool waiting = true;         // idle, or its request head or body still arriving
    bool evicting = false;       // chosen to make room; its close is on the way
  };
  std::mutex mu;
  std::condition_variable_any cv;
  std::unordered_map<Session*, Slot> sessions;
  uint64_t next_stamp = 0;
  size_t evicting = 0;  // slots whose close is on the way, not counted against the cap

  bool started = false;
  bool shut_down = false;
  bool threads_joined = false;
};

// One connection: reads requests one after another, hands each to the router
// (on a worker when it may block) and writes the reply.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Server::Impl& srv, tcp::socket socket, std::string peer)
      : srv_(srv), socket_(std::move(socket)), deadline_timer_(socket_.get_executor()), peer_(std::move(peer)) {
    boost::system::error_code ec;
    socket_.set_option(tcp::no_delay(true), ec);
  }

  // Registered by the acceptor (so that the connection cap counts it at once).
  void Start() { ReadNext(); }

  net::any_io_executor executor() { return socket_.get_executor(); }

  // Idle: waiting for a request to begin. Shutdown closes these at once.
  // A connection that has had its last reply and is only closing counts too.
  bool Idle() const {
    return state_ == State::kIdle || state_ == State::kLinger || (state_ == State::kHeader && buffer_.size() == 0);
  }

  // Chosen to make room for a newcomer: closed unless its request has got
  // past its head meanwhile.
  void Evict() {
    if (state_ == State::kClosed) return;
    if (state_ == State::kBusy) return srv_.EvictionDeclined(this);
    Close();
  }

  // Ends the connection now (idempotent).
  void Close() {
    if (state_ == State::kClosed) return;
    state_ = State::kClosed;
    boost::system::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_both, ec);
    socket_.close(ec);
    deadline_timer_.cancel();
    if (cancel_request_) cancel_request_();
    srv_.Unregister(this);
  }

 private:
  // kBody: the head is in, the body still arriving. kBusy: the request is
  // handled or its reply written.
  enum class State { kIdle, kHeader, kBody, kBusy, kLinger, kClosed };

  void ReadNext() {
    if (srv_.closing) return Close();
    srv_.NoteWaiting(this, true);
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    // The body is limited once the route is known. (Beast 1.74 compares an
    // unset limit as smaller than any length, so "no limit" is the largest.)
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    if (first_ || buffer_.size() > 0) return ReadHeader();
    // Between requests a connection may stay quiet up to the idle time-out;
    // the header time-out starts with the next request's first byte.
    state_ = State::kIdle;
    SetDeadline(std::chrono::steady_clock::now() + srv_.options.idle_timeout);
    socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](const boost::system::error_code& ec) {
      if (self->state_ == State::kClosed) return;
      if (ec) return self->Close();
      self->ReadHeader();
    });
  }

  void ReadHeader() {
    if (srv_.closing && buffer_.size() == 0 && !first_) return Close();
    state_ = State::kHeader;
    first_ = false;
    SetDeadline(std::chrono::steady_clock::now() + srv_.options.header_timeout);
    http::async_read_header(
        socket_, buffer_, *parser_,
        [self = shared_from_this()](const boost::system::error_code& ec, size_t) { self->OnHeader(ec); });
  }

  void OnHeader(const boost::system::error_code& ec) {
    if (state_ == State::kClosed) return;
    state_ = State::kBusy;
    deadline_.reset();
    if (ec) {
      // A malformed head gets an answer; a caller that left or stalled does not.
      const bool malformed = &ec.category() == &http::make_error_code(http::error::bad_target).category() &&
                             ec != http::error::end_of_stream && ec != http::error::partial_message;
      if (malformed) return Reply(FailureReply(400, adminapi::kBadRequest), /*close_after=*/true);
      return Close();
    }
    const auto& msg = parser_->get();
    version_ = msg.version();
    head_request_ = msg.method_string() == "HEAD";
    keep_alive_ = msg.keep_alive();
    // Two Host or two Origin headers: the access rules could judge one while
    // something else reads the other. Refused as malformed.
    if (msg.count(http::field::host) > 1 || msg.count(http::field::origin) > 1)
      return Reply(FailureReply(400, adminapi::kBadRequest), /*close_after=*/true);

    RequestHead head;
    head.method = std::string(msg.method_string());
    head.target = std::string(msg.target());
    if (auto it = msg.find(http::field::host); it != msg.end()) head.host = std::string(it->value());
    if (auto it = msg.find(http::field::origin); it != msg.end() && !it->value().empty())
      head.origin = std::string(it->value());
    head.peer_address = peer_;

    const bool has_body = parser_->chunked() || parser_->content_length().value_or(0) > 0;
    if (auto refusal = srv_.policy->Check(head)) return Reply(std::move(*refusal), has_body);

    plan_ = srv_.router.Plan(head);
    request_ = AdminRequest{std::move(head), {}};
    if (!has_body) return Dispatch(false);
    if (parser_->content_length() && *parser_->content_length() > kMaxRequestBody) return BodyTooLarge();
    parser_->body_limit(kMaxRequestBody);
    if (auto it = msg.find(http::field::expect); it != msg.end() && base::EqualFoldASCII(it->value(), "100-continue"))
      return SendContinue();
    ReadBody();
  }

  void SendContinue() {
    state_ = State::kBody;
    auto cont = std::make_shared<http::response<http::empty_body>>(http::status::continue_, version_);
    http::async_write(socket_, *cont, [self = shared_from_this(), cont](const boost::system::error_code& ec, size_t) {
      if (self->state_ == State::kClosed) return;
      if (ec) return self->Close();
      self->ReadBody();
    });
  }

  void ReadBody() {
    state_ = State::kBody;
    SetDeadline(std::chrono::steady_clock::now() + srv_.options.body_timeout);  // a stalled body ends here
    http::async_read(socket_, buffer_, *parser_,
                     [self = shared_from_this()](const boost::system::error_code& ec, size_t) {
                       if (self->state_ == State::kClosed) return;
                       self->state_ = State::kBusy;
                       self->deadline_.reset();
                       if (ec == http::error::body_limit) return self->BodyTooLarge();
                       if (ec) return self->Close();
                       if (self->plan_.reads_body) self->request_.body = std::move(self->parser_->get().body());
                       self->Dispatch(false);
                     });
  }

  // The body is over the limit and stays unread: a route that needs it is
  // refused; any other answers as usual. The connection closes either way.
  void BodyTooLarge() {
    if (plan_.reads_body) return Reply(FailureReply(400, adminapi::kBodyTooLarge), true);
    Dispatch(true);
  }

  void Dispatch(bool close_after) {
    close_after_ = close_after;
    srv_.NoteWaiting(this, false);
    if (!plan_.may_block) return Reply(srv_.router.Handle(base::Context::Background(), request_), close_after);
    auto [ctx, cancel] = srv_.root.WithCancel();
    cancel_request_ = std::move(cancel);
    handling_ = true;
    WatchForHangUp();
    auto self = shared_from_this();
    WorkerPool& pool = srv_.PoolFor(plan_.workers);
    bool queued = pool.Submit([self, ctx = ctx] {
      AdminReply reply = self->srv_.router.Handle(ctx, self->request_);
      net::post(self->socket_.get_executor(),
                [self, reply = std::move(reply)]() mutable { self->OnHandled(std::move(reply)); });
    });
    if (!queued) Close();
  }

  // While a route runs, a caller that closes its connection cancels the
  // request's context. Bytes of a next request do not count.
  void WatchForHangUp() {
    socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](const boost::system::error_code& ec) {
      if (ec || !self->handling_ || self->state_ == State::kClosed) return;
      boost::system::error_code aec;
      if (self->socket_.available(aec) == 0 && self->cancel_request_) self->cancel_request_();
    });
  }

  void OnHandled(AdminReply reply) {
    if (state_ == State::kClosed) return;
    handling_ = false;
    boost::system::error_code ec;
    socket_.cancel(ec);  // the hang-up watch
    if (cancel_request_) {
      cancel_request_();
      cancel_request_ = nullptr;
    }
    Reply(std::move(reply), close_after_);
  }

  void Reply(AdminReply reply, bool close_after) {
    if (state_ == State::kClosed) return;
    srv_.NoteReplying(this);
    keep_alive_ = keep_alive_ && !close_after && !reply.close_connection && !srv_.closing;
    auto res = std::make_shared<http::response<http::string_body>>();
    res->version(version_);
    res->result(static_cast<unsigned>(reply.status));
    for (auto& [name, value] : reply.headers) res->set(name, value);
    if (head_request_) {
      res->content_length(reply.body.size());  // the length a GET would have sent
    } else {
      res->body() = std::move(reply.body);
      res->prepare_payload();
    }
    res->keep_alive(keep_alive_);
    http::async_write(socket_, *res, [self = shared_from_this(), res](const boost::system::error_code& ec, size_t) {
      self->OnWritten(ec);
    });
  }

  void OnWritten(const boost::system::error_code& ec) {
    if (state_ == State::kClosed) return;
    if (ec) return Close();
    if (keep_alive_) return ReadNext();
    Linger();
  }

  // Sends FIN, then reads (and drops) whatever the caller still sends until it
  // closes or the linger time passes.
  void Linger() {
    state_ = State::kLinger;
    srv_.NoteLingering(this);
    boost::system::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    SetDeadline(std::chrono::steady_clock::now() + kLingerTime);
    DrainOnce();
  }

  void DrainOnce() {
    auto scratch = std::make_shared<std::array<char, 4096>>();
    socket_.async_read_some(net::buffer(*scratch),
                            [self = shared_from_this(), scratch](const boost::system::error_code& ec, size_t) {
                              if (self->state_ == State::kClosed) return;
                              if (ec) return self->Close();
                              self->DrainOnce();
                            });
  }

  // The connection is closed when the deadline passes (a head that takes too
  // long, a caller that does not close after the last reply). The timer is
  // re-armed lazily rather than cancelled on every request: it fires at most
  // once per deadline period and then checks the deadline in force.
  void SetDeadline(std::chrono::steady_clock::time_point at) {
    deadline_ = at;
    if (timer_armed_ && timer_expiry_ <= at) return;  // it fires first and re-arms
    timer_armed_ = true;
    timer_expiry_ = at;
    ++timer_generation_;
    deadline_timer_.expires_at(at);  // drops an earlier wait, whose handler then does nothing
    deadline_timer_.async_wait(
        [self = shared_from_this(), generation = timer_generation_](const boost::system::error_code& ec) {
          if (generation == self->timer_generation_) self->OnDeadlineTimer(ec);
        });
  }

  void OnDeadlineTimer(const boost::system::error_code& ec) {
    timer_armed_ = false;
    if (ec || state_ == State::kClosed || !deadline_) return;
    if (std::chrono::steady_clock::now() >= *deadline_) return Close();
    SetDeadline(*deadline_);
  }

  Server::Impl& srv_;
  tcp::socket socket_;
  net::steady_timer deadline_timer_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  bool timer_armed_ = false;
  std::chrono::steady_clock::time_point timer_expiry_;
  uint64_t timer_generation_ = 0;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::string peer_;
  State state_ = State::kHeader;
  bool first_ = true;
  unsigned version_ = 11;
  bool head_request_ = false;
  bool keep_alive_ = false;
  bool close_after_ = false;
  bool handling_ = false;
  RoutePlan plan_;
  AdminRequest request_;
  base::CancelFunc cancel_request_;
};

void Server::Impl::Register(const std::shared_ptr<Session>& s, std::string peer) {
  std::lock_guard lk(mu);
  sessions.emplace(s.get(), Slot{s, std::move(peer), ++next_stamp});
}

void Server::Impl::Unregister(Session* s) {
  std::lock_guard lk(mu);
  auto it = sessions.find(s);
  if (it != sessions.end()) {
    if (it->second.evicting) --evicting;
    sessions.erase(it);
  }
  cv.notify_all();
}

std::vector<std::shared_ptr<Session>> Server::Impl::OpenSessions() {
  std::vector<std::shared_ptr<Session>> open;
  std::lock_guard lk(mu);
  for (auto& [_, slot] : sessions)
    if (auto s = slot.session.lock()) open.push_back(std::move(s));
  return open;
}

void Server::Impl::NoteWaiting(Session* s, bool waiting) {
  std::lock_guard lk(mu);
  if (auto it = sessions.find(s); it != sessions.end()) it->second.waiting = waiting;
}

void Server::Impl::NoteReplying(Session* s) {
  std::lock_guard lk(mu);
  if (auto it = sessions.find(s); it != sessions.end()) {
    it->second.waiting = false;
    it->second.waiting_since = ++next_stamp;
  }
}

void Server::Impl::NoteLingering(Session* s) {
  std::lock_guard lk(mu);
  if (auto it = sessions.find(s); it != sessions.end()) {
    it->second.waiting = true;
    it->second.waiting_since = 0;
  }
}

void Server::Impl::EvictionDeclined(Session* s) {
  std::lock_guard lk(mu);
  if (auto it = sessions.find(s); it != sessions.end() && it->second.evicting) {
    it->second.evicting = false;
    --evicting;
  }
}

std::shared_ptr<Session> Server::Impl::ChooseToMakeRoomLocked(const std::string& peer) {
  std::unordered_map<std::string_view, size_t> held{{peer, 1}};  // the newcomer counts
  for (const auto& [_, slot] : sessions)
    if (!slot.evicting) ++held[slot.peer];
  Slot* chosen = nullptr;
  size_t chosen_held = 0;
  for (auto& [_, slot] : sessions) {
    if (!slot.waiting || slot.evicting) continue;
    const size_t h = held[slot.peer];
    if (!chosen || h > chosen_held || (h == chosen_held && slot.waiting_since < chosen->waiting_since)) {
      chosen = &slot;
      chosen_held = h;
    }
  }
  if (!chosen) return nullptr;
  auto s = chosen->session.lock();
  if (!s) return nullptr;
  chosen->evicting = true;
  ++evicting;
  return s;
}

void Server::Impl::Accept() {
  auto& context = contexts[next_context++ % contexts.size()]->ioc;
  acceptor->async_accept(context.get_executor(),
                         [self = shared_from_this()](const boost::system::error_code& ec, tcp::socket socket) {
                           self->OnAccept(ec, std::move(socket));
                         });
}

void Server::Impl::OnAccept(const boost::system::error_code& ec, tcp::socket socket) {
  if (closing) return;
  if (ec) {
    if (IsTemporaryAcceptError(ec)) {
      // Out of descriptors and the like: wait a little and try again.
      accept_delay = accept_delay.count() == 0 ? std::chrono::milliseconds(5)
                                               : std::min(accept_delay * 2, std::chrono::milliseconds(1000));
      accept_retry->expires_after(accept_delay);
      accept_retry->async_wait([self = shared_from_this()](const boost::system::error_code& tec) {
        if (!tec && !self->closing) self->Accept();
      });
      return;
    }
    if (log) log("local admin server failed", "accept tcp " + listen_address + ": " + LowerFirst(ec.message()));
    boost::system::error_code cec;
    acceptor->close(cec);
    return;
  }
  accept_delay = std::chrono::milliseconds(0);
  boost::system::error_code pec;
  std::string peer = socket.remote_endpoint(pec).address().to_string();
  // At the cap, connections that are not being served make room (see
  // server.h), so that the count, and with it the process's descriptors (the
  // LAN listener's too), stays bounded without locking anyone out.
  std::vector<std::shared_ptr<Session>> making_room;
  {
    std::lock_guard lk(mu);
    while (sessions.size() - evicting >= options.max_connections) {
      auto victim = ChooseToMakeRoomLocked(peer);
      if (!victim) break;
      making_room.push_back(std::move(victim));
    }
    if (making_room.empty() && sessions.size() - evicting >= options.max_connections) {
      // Every connection is being served: this one is closed at once.
      boost::system::error_code cec;
      socket.close(cec);
      Accept();
      return;
    }
  }
  for (auto& s : making_room) net::post(s->executor(), [s] { s->Evict(); });
  // The connection runs on its own context from its first step on.
  auto session = std::make_shared<Session>(*this, std::move(socket), peer);
  Register(session, std::move(peer));
  net::post(session->executor(), [session] { session->Start(); });
  Accept();
}

void Server::Impl::BeginClosing() {
  closing = true;
  boost::system::error_code ec;
  if (acceptor) acceptor->close(ec);
  if (accept_retry) accept_retry->cancel();
  // Each connection decides on its own context whether it is idle.
  for (auto& s : OpenSessions())
    net::post(s->executor(), [s] {
      if (s->Idle()) s->Close();
    });
}

void Server::Impl::CloseAll() {
  for (auto& s : OpenSessions()) net::post(s->executor(), [s] { s->Close(); });
}

Server::Server(std::string listen_address, ErrorLog log, std::shared_ptr<adminapi::Service> service,
               std::vector<std::string> allowed_origins, ServerOptions options)
    : impl_(std::make_shared<Impl>(std::move(listen_address), std::move(log), std::move(service),
                                   std::move(allowed_origins), std::move(options))) {}

Server::~Server() {
  if (impl_->started && !impl_->shut_down) {
    auto [ctx, cancel] = base::Context::Background().WithTimeout(std::chrono::seconds(0));
    Shutdown(ctx);
  }
  if (!impl_->threads_joined) {
    impl_->threads_joined = true;
    impl_->StopWorkers();
    impl_->LetContextsFinish();
    for (auto& t : impl_->io_threads)
      if (t.joinable()) t.join();
  }
}

base::Result<std::string> Server::Start() {
  Impl& s = *impl_;
  if (s.started) return base::Error::New("local admin server already started");
  auto hp = base::SplitListenAddress(s.listen_address);
  if (!hp.ok()) return base::Error::Wrap("listen tcp " + s.listen_address, hp.error());

  auto fail = [&](std::string_view op, const boost::system::error_code& ec) {
    return base::Error::New("listen tcp " + s.listen_address + ": " + std::string(op) + ": " +
                            LowerFirst(ec.message()));
  };

  // An empty host listens on every interface: IPv6 and IPv4 together where
  // the system has IPv6, else IPv4 alone.
  boost::system::error_code ec;
  std::vector<tcp::endpoint> candidates;
  for (size_t i = 0; i < std::max<size_t>(1, s.options.io_threads); ++i)
    s.contexts.push_back(std::make_unique<Impl::IoContext>());
  tcp::resolver resolver(s.contexts.front()->ioc);
  if (hp->host.empty()) {
    auto results = resolver.resolve("0.0.0.0", hp->port, tcp::resolver::passive, ec);  // the port only
    if (!ec && results.empty()) ec = net::error::host_not_found;
    if (ec) return fail("lookup", ec);
    unsigned short port = results.begin()->endpoint().port();
    candidates = {tcp::endpoint(net::ip::address_v6::any(), port), tcp::endpoint(net::ip::address_v4::any(), port)};
  } else {
    auto results = resolver.resolve(hp->host, hp->port, tcp::resolver::passive, ec);
    if (!ec && results.empty()) ec = net::error::host_not_found;
    if (ec) return fail("lookup", ec);
    // Like most servers, take the IPv4 address of a name that has both.
    candidates.push_back(results.begin()->endpoint());
    for (const auto& r : results)
      if (r.endpoint().address().is_v4()) {
        candidates.front() = r.endpoint();
        break;
      }
  }

  tcp::acceptor acceptor(s.accept_executor());
  boost::system::error_code first_error;
  std::string_view failed_op;
  for (const auto& endpoint : candidates) {
    acceptor.close(ec);
    std::string_view op = "socket";
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) {
      boost::system::error_code ignored;
      acceptor.set_option(net::socket_base::reuse_address(true), ignored);
      if (endpoint.address().is_v6() && endpoint.address().is_unspecified())
        acceptor.set_option(net::ip::v6_only(false), ignored);
      op = "bind";
      acceptor.bind(endpoint, ec);
    }
    if (!ec) {
      op = "listen";
      acceptor.listen(net::socket_base::max_listen_connections, ec);
    }
    if (!ec) break;
    if (!first_error) {
      first_error = ec;
      failed_op = op;
    }
    // Address in use is an answer, not a reason to try another family.
    if (ec == net::error::address_in_use) break;
  }
  if (ec) return fail(failed_op, first_error);
  tcp::endpoint bound = acceptor.local_endpoint(ec);
  if (ec) return fail("listen", ec);

  std::vector<std::string> own_names;
  if (!IsLoopbackListenAddress(s.listen_address))
    own_names = s.options.own_host_names ? *s.options.own_host_names : MachineHostNames();
  s.policy.emplace(s.listen_address, s.allowed_origins, std::move(own_names));

  auto [root, cancel] = base::Context::Background().WithCancel();
  s.root = root;
  s.cancel_root = cancel;
  s.acceptor.emplace(std::move(acceptor));
  s.accept_retry.emplace(s.accept_executor());
  s.started = true;
  net::post(s.accept_executor(), [impl = impl_] { impl->Accept(); });
  for (auto& c : s.contexts) s.io_threads.emplace_back([impl = impl_, ioc = &c->ioc] { ioc->run(); });
  return base::JoinHostPort(bound.address().to_string(), std::to_string(bound.port()));
}

base::Error Server::Shutdown(const base::Context& ctx) {
  Impl& s = *impl_;
  if (!s.started || s.shut_down) return {};
  s.shut_down = true;
  net::post(s.accept_executor(), [impl = impl_] { impl->BeginClosing(); });

  bool clean;
  {
    std::unique_lock lk(s.mu);
    clean = ctx.Wait(lk, s.cv, [&] { return s.sessions.empty(); });
  }
  if (clean) {
    // Nothing is left to serve: the I/O threads run out of work and end.
    s.LetContextsFinish();
    for (auto& t : s.io_threads) t.join();
    s.StopWorkers();
    s.threads_joined = true;
    return {};
  }
  // Requests outlasted the deadline: cancel them and drop their connections.
  s.cancel_root();
  net::post(s.accept_executor(), [impl = impl_] { impl->CloseAll(); });
  s.LetContextsFinish();
  for (auto& t : s.io_threads) t.join();
  base::Error err = ctx.Err();
  return err ? err : base::ErrDeadlineExceeded();
}

}  // namespace vc::local
