// ws:// connections: WebSocket over plain TCP.
#include "companion/internal/base/websocket/websocket_beast_transport.h"

namespace vc::base {
namespace {

struct PlainTraits {
  using Stream = ws_detail::PlainStream;
  template <class Ws>
  static void Secure(Ws& ws, const std::string& host, std::function<void(boost::beast::error_code)> done) {
    // Plain TCP has no handshake to wait for. The callback is posted and not called directly, so
    // it runs after this function returns, as it does with TLS.
    boost::asio::post(ws.get_executor(), [done = std::move(done)] { done({}); });
  }
};

}  // namespace

std::unique_ptr<WsConnection::Impl> NewPlainWsTransport() {
  // There is no TLS context to keep alive, hence null.
  return std::make_unique<ws_detail::BeastTransport<PlainTraits>>(nullptr);
}

}  // namespace vc::base
