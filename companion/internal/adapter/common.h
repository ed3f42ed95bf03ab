// Pieces the three adapters share: connection settings, addresses, the HTTP
// client they build, value coercions and small helpers.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "companion/internal/adapter/types.h"
#include "companion/internal/base/http/http_client.h"

namespace vc::adapter {

// The members of a client record the adapters read.
struct ClientSettings {
  std::string id;
  std::string host;
  int port = 0;
  bool use_tls = false;
  bool insecure_skip_verify = false;
  std::string username;
  std::string password;
};

// Every exchange: 15 seconds in all, at most 10 redirects.
inline constexpr std::chrono::milliseconds kExchangeTimeout{15000};
inline constexpr int kMaxRedirects = 10;
// Largest reply read from a client: torrent lists, and everything else. A
// list answer must fit in one 256 KiB frame (at least about 230 bytes a
// torrent), which no client reply of more than 16 MiB can give: a longer one
// is refused before it is all read, so that a list's memory stays in
// proportion to what can be sent.
inline constexpr std::size_t kMaxListReplyBytes = 16u << 20;
inline constexpr std::size_t kMaxReplyBytes = 8u << 20;

// "scheme://host:port" with an IPv6 literal host written in brackets.
std::string BaseURL(const ClientSettings& s);

// The adapter's own HTTP client (no shared connections, no proxy; the
// record's certificate-check switch; a cookie store when asked).
std::unique_ptr<base::HttpClient> NewAdapterHttpClient(const ClientSettings& s, bool cookies);

// A request with the adapter's limits set.
base::HttpRequest NewRequest(std::string method, std::string url, std::size_t max_body = kMaxReplyBytes);

// The failure a JSON-RPC reply's HTTP layer reports (Transmission and Deluge),
// or none: 401 and 403 are a rejected login, any other status but 200 fails
// with the reply body, and so does a body cut at max_body. `client` is the
// name users know ("Deluge"); the other messages use it in lower case.
base::Error RpcHttpError(const base::HttpResponse& res, std::size_t max_body, std::string_view client);

// Absent for 0 or less; otherwise that many seconds after the epoch.
std::optional<Instant> NullableUnixTime(int64_t seconds);

// The info hash of a magnet URI as 40 lower-case hex digits, or empty.
std::string MagnetInfoHash(std::string_view magnet);

// Each hash trimmed, empty ones dropped; order and letter case kept.
std::vector<std::string> CleanHashes(const std::vector<TorrentRef>& refs);

// Lenient readings of a reply value (Transmission and Deluge).
std::string ValueAsString(const nlohmann::json* v);
int64_t ValueAsInt64(const nlohmann::json* v);
double ValueAsFloat(const nlohmann::json* v);
bool ValueAsBool(const nlohmann::json* v);
std::vector<std::string> ValueAsStringSlice(const nlohmann::json* v);

// The member of an object, or nullptr (also when obj is not an object).
const nlohmann::json* Member(const nlohmann::json& obj, std::string_view key);

}  // namespace vc::adapter

namespace vc::adapter {
// application/x-www-form-urlencoded text of the fields, keys in ascending order.
std::string FormEncode(const std::vector<std::pair<std::string, std::string>>& fields);
}  // namespace vc::adapter
