// One relayed exchange with a torrent client, by the client's type. The
// companion logs in with the stored credentials (the phone never holds them)
// and resends once after a refusal it can mend: qBittorrent's 403 (log in),
// Transmission's 409 (take the new session id), Deluge's "Not
// authenticated" (log in and connect the web interface to its daemon).
//
// Every exchange runs under its state's lock and within the relay's
// deadline, which the caller sets on ctx.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "companion/internal/base/context.h"
#include "companion/internal/base/error.h"
#include "companion/internal/base/http/http_client.h"
#include "companion/internal/base/instant.h"
#include "companion/internal/config/config.h"
#include "companion/internal/runtime/relay/relay_checks.h"
#include "companion/internal/runtime/relay/relay_state.h"

namespace vc::runtime::relay {

struct ProxyRequest {
  std::string client_id;
  std::string request_id;
  std::string method;           // upper case
  std::string path_with_query;
  HeaderSet headers;            // the phone's, canonical names
  std::string body;
};

struct ExchangeEnv {
  // A reply that goes to the phone is read up to this many bytes plus one;
  // anything longer cannot be relayed anyway.
  std::size_t reply_cap = 0;
  // The clock for Deluge request ids.
  base::NowFunc now = base::SystemNow;
};

// Replies the companion reads for itself (logins, Deluge's host list) are
// read up to this size.
inline constexpr std::size_t kOwnReplyCap = 1 << 20;

base::Result<ProxyResponse> ProxyQBittorrentRequest(const base::Context& ctx, ProxyClientState& state,
                                                    const config::ClientConfig& rec, const ProxyRequest& req,
                                                    const ExchangeEnv& env);
base::Result<ProxyResponse> ProxyTransmissionRequest(const base::Context& ctx, ProxyClientState& state,
                                                     const config::ClientConfig& rec, const ProxyRequest& req,
                                                     const ExchangeEnv& env);
base::Result<ProxyResponse> ProxyDelugeRequest(const base::Context& ctx, ProxyClientState& state,
                                               const config::ClientConfig& rec, const ProxyRequest& req,
                                               const ExchangeEnv& env);

// Sends one request on the state's HTTP client (at most 10 redirects): an
// unbuildable request is "bad_request", a failed send "client_unreachable".
base::Result<base::HttpResponse> SendProxyRequest(const base::Context& ctx, ProxyClientState& state,
                                                  base::HttpRequest req);

// Reading Deluge's JSON-RPC bodies.
// The phone's method; "bad_request" when the body is not a request object or names none.
base::Result<std::string> DelugeRPCMethod(std::string_view body);
// True only for an object whose member `name` is the boolean true.
bool JsonBodyContainsTrue(std::string_view body, std::string_view name);
// The first host's id of a web.get_hosts reply.
base::Result<std::string> FirstDelugeHostID(std::string_view body);
// Deluge's own "Not authenticated" error (code 1); user text inside other
// errors never counts.
bool LooksLikeDelugeAuthError(std::string_view body);
// Deluge's "Unknown method" error (code 2): the web interface is not
// connected to its daemon, or the method does not exist.
bool LooksLikeDelugeUnknownMethod(std::string_view body);
// web.connect answered with a result: the web interface reached its daemon.
bool DelugeConnectSucceeded(std::string_view body);

}  // namespace vc::runtime::relay
