// wss:// connections: WebSocket over TLS, checked against the system roots
// (plus an extra CA when given) and the host name, with SNI.
#include "companion/internal/base/websocket/websocket_beast_transport.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>

namespace vc::base {
namespace ws_detail {
namespace ssl = boost::asio::ssl;

// TLS over TCP, with the immediate teardown of PlainStream (see there): the
// derived type makes Beast pick these overloads over ssl_stream's own.
struct TlsStream : beast::ssl_stream<beast::tcp_stream> {
  using beast::ssl_stream<beast::tcp_stream>::ssl_stream;
};

inline void teardown(beast::role_type, TlsStream& s, beast::error_code& ec) {
  DropSocket(beast::get_lowest_layer(s));
  ec = {};
}

template <class TeardownHandler>
void async_teardown(beast::role_type, TlsStream& s, TeardownHandler&& handler) {
  DropSocket(beast::get_lowest_layer(s));
  net::post(s.get_executor(), beast::bind_front_handler(std::forward<TeardownHandler>(handler), beast::error_code{}));
}

}  // namespace ws_detail

namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;

struct TlsTraits {
  using Stream = ws_detail::TlsStream;
  template <class Ws>
  static void Secure(Ws& ws, const std::string& host, std::function<void(boost::beast::error_code)> done) {
    auto& tls = ws.next_layer();
    boost::beast::error_code ec;
    net::ip::make_address(host, ec);
    // SNI carries names only, never address literals.
    if (ec && !SSL_set_tlsext_host_name(tls.native_handle(), host.c_str())) {
      boost::beast::error_code sni(static_cast<int>(::ERR_get_error()), net::error::get_ssl_category());
      net::post(ws.get_executor(), [done = std::move(done), sni] { done(sni); });
      return;
    }
    tls.set_verify_mode(ssl::verify_peer, ec);
    if (!ec) tls.set_verify_callback(ssl::host_name_verification(host), ec);
    if (ec) {
      net::post(ws.get_executor(), [done = std::move(done), ec] { done(ec); });
      return;
    }
    tls.async_handshake(ssl::stream_base::client, [done = std::move(done)](boost::beast::error_code e) { done(e); });
  }
};

}  // namespace

Result<std::unique_ptr<WsConnection::Impl>> NewTlsWsTransport(const WsDialOptions& options) {
  auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
  boost::beast::error_code ec;
  ctx->set_default_verify_paths(ec);
  if (ec) return Error::New("load system trust roots: " + ec.message());
  if (!options.extra_ca_pem.empty()) {
    ctx->add_certificate_authority(net::buffer(options.extra_ca_pem), ec);
    if (ec) return Error::New("load extra CA certificate: " + ec.message());
  }
  ssl::context& ref = *ctx;
  std::unique_ptr<WsConnection::Impl> impl =
      std::make_unique<ws_detail::BeastTransport<TlsTraits>>(std::shared_ptr<void>(ctx), ref);
  return impl;
}

}  // namespace vc::base
