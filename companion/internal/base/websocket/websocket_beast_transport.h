// The Beast side of a WebSocket connection, for one stream type. Included only
// by the plain and the TLS translation unit (each instantiates it once).
#pragma once

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <functional>
#include <thread>

#include "companion/internal/base/websocket/websocket_transport.h"

namespace vc::base::ws_detail {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;

// A TCP stream whose WebSocket teardown closes the socket at once. Beast's own
// teardown waits for the peer to close first (plain) or runs a TLS shutdown
// whose error replaces the read's real error (OpenSSL 3 reports "application
// data after close notify" in place of "message too big"). The close handshake
// has already happened when teardown runs, so nothing is lost.
struct PlainStream : beast::tcp_stream {
  using beast::tcp_stream::tcp_stream;
};

inline void DropSocket(beast::tcp_stream& s) {
  beast::error_code ec;
  s.socket().shutdown(net::ip::tcp::socket::shutdown_both, ec);
  s.socket().close(ec);
}

inline void teardown(beast::role_type, PlainStream& s, beast::error_code& ec) {
  DropSocket(s);
  ec = {};
}

template <class TeardownHandler>
void async_teardown(beast::role_type, PlainStream& s, TeardownHandler&& handler) {
  DropSocket(s);
  net::post(s.get_executor(), beast::bind_front_handler(std::forward<TeardownHandler>(handler), beast::error_code{}));
}

// Traits: `Stream` is the layer under the WebSocket stream; `Secure` runs what
// comes between the TCP connect and the upgrade (nothing, or the TLS handshake).
template <class Traits>
class BeastTransport final : public WsConnection::Impl {
 public:
  using Stream = websocket::stream<typename Traits::Stream>;

  template <class... Args>
  explicit BeastTransport(std::shared_ptr<void> keep_alive, Args&... args)
      : keep_alive_(std::move(keep_alive)),
        ioc_(1),
        ws_(ioc_, args...),
        resolver_(ioc_),
        close_timer_(ioc_),
        work_(net::make_work_guard(ioc_)) {
    thread_ = std::thread([this] { ioc_.run(); });
  }

  ~BeastTransport() override {
    PostDrop();
    JoinIoThread();
  }

 protected:
  void PostConnect(const WsUrl& url, const WsDialOptions& options) override {
    net::post(ioc_, [this, url, options] {
      resolver_.async_resolve(
          url.host, url.port, net::ip::tcp::resolver::numeric_service,
          [this, url, options](beast::error_code ec, net::ip::tcp::resolver::results_type results) {
            if (ec || dropped_) return ConnectDone(StepError("resolve " + url.host, ec));
            beast::get_lowest_layer(ws_).async_connect(
                results, [this, url, options](beast::error_code ec, const net::ip::tcp::endpoint&) {
                  if (ec || dropped_) return ConnectDone(StepError("connect " + url.host_header, ec));
                  Traits::Secure(ws_, url.host, [this, url, options](beast::error_code ec) {
                    if (ec || dropped_) return ConnectDone(StepError("tls handshake", ec));
                    Upgrade(url, options);
                  });
                });
          });
    });
  }

  void PostRead() override {
    net::post(ioc_, [this] {
      ws_.async_read(read_buf_, [this](beast::error_code ec, std::size_t) {
        if (!ec) {
          WsMessage m;
          m.binary = ws_.got_binary();
          m.data = beast::buffers_to_string(read_buf_.data());
          read_buf_.consume(read_buf_.size());
          return ReadDone(std::move(m));
        }
        read_buf_.consume(read_buf_.size());
        if (ec == websocket::error::closed) {
          const websocket::close_reason& why = ws_.reason();
          // A close frame without a code means "no status received".
          int code = why.code == websocket::close_code::none ? 1005 : static_cast<int>(why.code);
          std::string reason(why.reason.data(), why.reason.size());
          return ReadDone(Error::Coded("websocket closed by peer: status " + std::to_string(code) + ", reason \"" +
                                           reason + "\"",
                                       WsCloseInfo{code, reason}));
        }
        ReadDone(StepError("read websocket message", ec));
      });
    });
  }

  void PostWrite(std::shared_ptr<const std::string> text) override {
    net::post(ioc_, [this, text] {
      ws_.text(true);
      ws_.async_write(net::buffer(*text), [this, text](beast::error_code ec, std::size_t) {
        WriteDone(ec ? StepError("write websocket message", ec) : Error());
      });
    });
  }

  void PostClose(int code, std::string reason, std::chrono::milliseconds bound) override {
    net::post(ioc_, [this, code, reason = std::move(reason), bound] {
      // Past the bound the TCP connection is dropped, which ends the close at once.
      close_timer_.expires_after(bound);
      close_timer_.async_wait([this](beast::error_code ec) {
        if (ec != net::error::operation_aborted) Drop();
      });
      websocket::close_reason why(static_cast<websocket::close_code>(code), reason);
      ws_.async_close(why, [this](beast::error_code ec) {
        close_timer_.cancel();
        Drop();
        CloseDone(ec && ec != net::error::operation_aborted ? StepError("close websocket", ec) : Error());
      });
    });
  }

  void PostDrop() override {
    std::lock_guard lk(join_mu_);
    if (joined_) return;
    net::post(ioc_, [this] { Drop(); });
  }

  void JoinIoThread() override {
    std::lock_guard lk(join_mu_);
    if (joined_) return;
    work_.reset();
    if (thread_.joinable()) thread_.join();
    joined_ = true;
  }

 private:
  static Error StepError(const std::string& step, beast::error_code ec) {
    if (!ec) ec = net::error::operation_aborted;
    return Error::New(step + ": " + ec.message());
  }

  void Upgrade(const WsUrl& url, const WsDialOptions& options) {
    // The dial is bounded by the caller's context alone; the close handshake
    // gets a limit once the connection is up.
    websocket::stream_base::timeout t{};
    t.handshake_timeout = websocket::stream_base::none();
    t.idle_timeout = websocket::stream_base::none();
    t.keep_alive_pings = false;
    ws_.set_option(t);
    std::vector<WsHeader> headers = options.headers;
    ws_.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
      for (const WsHeader& h : headers) req.set(h.name, h.value);
    }));
    ws_.read_message_max(options.read_limit);
    ws_.auto_fragment(false);
    ws_.async_handshake(response_, url.host_header, url.target, [this](beast::error_code ec) {
      if (ec == websocket::error::upgrade_declined) {
        int status = response_.result_int();
        return ConnectDone(Error::Coded("websocket upgrade refused with HTTP status " + std::to_string(status),
                                        WsHandshakeStatus{status}));
      }
      if (ec || dropped_) return ConnectDone(StepError("websocket handshake", ec));
      websocket::stream_base::timeout up{};
      up.handshake_timeout = std::chrono::seconds(5);
      up.idle_timeout = websocket::stream_base::none();
      up.keep_alive_pings = false;
      ws_.set_option(up);
      ConnectDone({});
    });
  }

  // On the I/O thread: ends every pending operation on the connection.
  void Drop() {
    dropped_ = true;
    resolver_.cancel();
    close_timer_.cancel();
    DropSocket(beast::get_lowest_layer(ws_));
    // A close started on a dropped socket fails before the stream stops its
    // own close-handshake timer, which would keep the I/O thread (and Close)
    // waiting out the full handshake timeout. With both timeouts off the
    // stream cancels that timer; the connection is over either way.
    websocket::stream_base::timeout off{};
    off.handshake_timeout = websocket::stream_base::none();
    off.idle_timeout = websocket::stream_base::none();
    off.keep_alive_pings = false;
    ws_.set_option(off);
  }

  std::shared_ptr<void> keep_alive_;  // what the stream needs to outlive it (the TLS context)
  net::io_context ioc_;
  Stream ws_;
  net::ip::tcp::resolver resolver_;
  net::steady_timer close_timer_;
  beast::flat_buffer read_buf_;
  websocket::response_type response_;
  bool dropped_ = false;  // I/O thread only
  net::executor_work_guard<net::io_context::executor_type> work_;
  std::mutex join_mu_;
  bool joined_ = false;
  std::thread thread_;
};

}  // namespace vc::base::ws_detail
