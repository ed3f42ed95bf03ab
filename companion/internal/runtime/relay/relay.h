// The HTTP relay: the phone's "http.request" frames, carried out against the
// web interface of one of the user's torrent clients and answered with
// "http.response", "http.error" or (for a malformed request) "error".
//
// The relay keeps one state per torrent client (HTTP client with its cookie
// store, Transmission session id, Deluge readiness) for as long as the App
// lives; saving or deleting a client drops that client's state. Exchanges
// with one client run one at a time under the relay deadline; exchanges
// with different clients run side by side. After each exchange the client's
// health (auth state, last OK time, last error) is saved in its record.
//
//   auto relay = std::make_shared<vc::runtime::relay::Relay>();
//   vc::runtime::relay::Relay::Install(options.extensions, relay);
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "companion/internal/base/context.h"
#include "companion/internal/base/error.h"
#include "companion/internal/protocol/bodies.h"
#include "companion/internal/protocol/frame.h"
#include "companion/internal/runtime/app.h"
#include "companion/internal/runtime/relay/relay_exchange.h"
#include "companion/internal/runtime/relay/relay_state.h"
#include "companion/internal/runtime/session/session_commands.h"
#include "companion/internal/runtime/session/session_writer.h"

namespace vc::runtime::relay {

struct RelayOptions {
  // One whole exchange with a torrent client, logins and resends included.
  std::chrono::milliseconds exchange_timeout{15'000};
};

class Relay : public RelayHandler {
 public:
  explicit Relay(RelayOptions options = {}) : options_(options) {}

  // Answers the frame exactly once (a reply to its sid and id). Returns only
  // a failure to write that answer.
  base::Error HandleHttpRequest(App& app, const base::Context& ctx, SessionWriter& writer,
                                const protocol::Frame& frame) override;

  // Forgets a client's state, so the next request builds a new HTTP client
  // (new cookie store, new logins).
  void ForgetClient(const std::string& client_id) override { states_.Reset(client_id); }
  bool HasState(const std::string& client_id) const { return states_.Has(client_id); }

  // Makes relay the App's relay: its "http.request" frames, and its client
  // saves and deletes.
  static void Install(Extensions& extensions, std::shared_ptr<Relay> relay);

 private:
  base::Result<std::string> resolveBody(App& app, const base::Context& ctx, const std::string& sid,
                                        const protocol::HTTPProxyRequestBody& body);
  base::Result<ProxyResponse> proxyClientRequest(App& app, const base::Context& ctx, const ProxyRequest& req,
                                                 const ExchangeEnv& env);
  base::Result<ProxyResponse> execute(const base::Context& ctx, ProxyClientState& state,
                                      const config::ClientConfig& rec, const ProxyRequest& req,
                                      const ExchangeEnv& env);
  base::Error writeError(App& app, const base::Context& ctx, SessionWriter& writer, const protocol::Frame& frame,
                         const std::string& client_id, const std::string& request_id, const base::Error& err);

  RelayOptions options_;
  ProxyStates states_;
};

}  // namespace vc::runtime::relay
