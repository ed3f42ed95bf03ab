// The companion's client of the hosted service's REST API: begin a pairing,
// poll its status, refresh the tokens, revoke the device, and fetch a relayed
// request's body held under a ticket.
//
// A Client keeps no state but its HTTP transport. Every operation takes the
// API base address and any token as arguments, so a changed configuration
// applies to the next call. Operations may run from several threads at once.
//
// Failures read "parse backend url: ...", "build backend path: ...",
// "marshal backend request: ...", "send backend request: ...",
// "decode backend response: ...", "read backend response: ...", or are the
// service's refusal carried as an APIError (see api_error.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "companion/internal/backend/api_error.h"
#include "companion/internal/base/context.h"
#include "companion/internal/base/error.h"
#include "companion/internal/base/http/http_client.h"
#include "companion/internal/pairing/token_bundle.h"

namespace vc::backend {

inline constexpr std::string_view kBeginPairingPath = "/v1/companions/pair/begin";
inline constexpr std::string_view kPairingStatusPath = "/v1/companions/pair/status";
inline constexpr std::string_view kRefreshPath = "/v1/devices/refresh";
inline constexpr std::string_view kRevokePath = "/v1/devices/revoke";
inline constexpr std::string_view kBodyTicketsPath = "/v1/presence/body-tickets/";
inline constexpr std::string_view kSessionIdHeader = "X-Velmarin-Connect-Session-Id";

struct BeginPairingResponse {
  std::string pairing_id;
  std::string code;
  int64_t expires_at = 0;     // Unix milliseconds
  int64_t poll_after_ms = 0;  // suggested polling interval
};

struct PairingStatusResponse {
  std::string status;         // "pending", "completed", or what else the service says
  int64_t expires_at = 0;     // Unix milliseconds
  int64_t poll_after_ms = 0;  // 0 when absent
  std::string companion_id;   // once completed; may be absent
  pairing::SealedTokenBundle sealed_token_bundle;  // once completed
};

struct RefreshResponse {
  std::string access_token;
  int64_t access_token_expires_in = 0;  // seconds
  std::string refresh_token;
  int64_t refresh_token_expires_in = 0;  // seconds
};

struct ClientOptions {
  // Whole-request limit of every call (connection, request, redirects and
  // reply); callers add their own deadlines through the context.
  std::chrono::milliseconds request_timeout{15000};
  base::HttpClientOptions http;
};

class Client {
 public:
  explicit Client(ClientOptions options = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // POST /v1/companions/pair/begin. caps == nullopt sends "caps": null.
  base::Result<BeginPairingResponse> BeginPairing(const base::Context& ctx, std::string_view base_url,
                                                  std::string_view display_name, std::string_view platform,
                                                  std::string_view agent_version,
                                                  const std::optional<std::vector<std::string>>& caps,
                                                  std::string_view public_key_pem) const;

  // GET /v1/companions/pair/status?code=<code>.
  base::Result<PairingStatusResponse> PairingStatus(const base::Context& ctx, std::string_view base_url,
                                                    std::string_view code) const;

  // POST /v1/devices/refresh with the refresh token as given (not trimmed).
  base::Result<RefreshResponse> Refresh(const base::Context& ctx, std::string_view base_url,
                                        std::string_view refresh_token) const;

  // POST /v1/devices/revoke with "Authorization: Bearer <access token>"; the
  // reply body is not read.
  base::Error RevokeDevice(const base::Context& ctx, std::string_view base_url, std::string_view access_token,
                           std::string_view device_id) const;

  // GET /v1/presence/body-tickets/<ticket> with the bearer token and the
  // session id header (sent even when empty); the reply body as raw bytes.
  base::Result<std::string> FetchProxyBodyTicket(const base::Context& ctx, std::string_view base_url,
                                                 std::string_view access_token, std::string_view session_id,
                                                 std::string_view ticket) const;

 private:
  struct Transport;
  // Sends one request; a status of 400 or more becomes the service's APIError.
  // A json_body is sent with Content-Type "application/json".
  base::Result<base::HttpResponse> Exchange(const base::Context& ctx, std::string method, std::string url,
                                            std::vector<base::HttpHeader> headers,
                                            std::optional<std::string> json_body) const;
  // POSTs the marshalled record to the endpoint below base_url; a bad address
  // is reported before a failed marshalling.
  base::Result<base::HttpResponse> PostJson(const base::Context& ctx, std::string_view base_url,
                                            std::string_view endpoint_path, base::Result<std::string> json_body,
                                            std::vector<base::HttpHeader> headers = {}) const;

  std::unique_ptr<Transport> transport_;
  std::chrono::milliseconds request_timeout_;
};

// The endpoint's address on the base address's scheme, user information, host
// and port; the base's path, query and fragment are dropped.
base::Result<std::string> JoinURL(std::string_view base_url, std::string_view endpoint_path);

}  // namespace vc::backend
