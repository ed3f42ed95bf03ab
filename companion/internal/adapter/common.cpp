/*
 * Turns client settings into addresses and bounded HTTP requests, sorts RPC replies into login
 * failures, other failures and success, and reads loosely typed JSON. The JSON readers take a
 * pointer that may be null, so the result of Member can go straight into them, and a missing or
 * unusable value becomes an empty or zero result instead of an error. Nothing here keeps state
 * between calls.
 */
#include "companion/internal/adapter/common.h"

#include "companion/internal/adapter/errors.h"
#include "companion/internal/base/base64.h"
#include "companion/internal/base/text.h"
#include "companion/internal/base/url.h"

#include <cctype>
#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace vc::adapter {

std::string BaseURL(const ClientSettings& s) {
  std::string host = s.host;
  if (host.find(':') != std::string::npos && !(host.size() >= 2 && host.front() == '[' && host.back() == ']'))
    host = "[" + host + "]";
  return std::string(s.use_tls ? "https" : "http") + "://" + host + ":" + std::to_string(s.port);
}

std::unique_ptr<base::HttpClient> NewAdapterHttpClient(const ClientSettings& s, bool cookies) {
  base::HttpClientOptions o;
  o.cookies = cookies;
  o.insecure_skip_verify = s.insecure_skip_verify;
  return std::make_unique<base::HttpClient>(o);
}

base::HttpRequest NewRequest(std::string method, std::string url, std::size_t max_body) {
  base::HttpRequest r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.timeout = kExchangeTimeout;
  r.max_redirects = kMaxRedirects;
  r.max_body = max_body;
  return r;
}

base::Error RpcHttpError(const base::HttpResponse& res, std::size_t max_body, std::string_view client) {
  // The status is judged before the truncation flag, so an error page that was cut short is still
  // reported by its status and not as an oversized reply.
  if (res.status == 401 || res.status == 403)
    return NewUnauthorisedError(std::string(client) + " authentication failed: HTTP " + std::to_string(res.status));
  std::string name = base::ToLower(client);
  if (res.status != 200)
    return base::Error::New(name + " RPC failed: HTTP " + std::to_string(res.status) + ": " +
                            base::ErrorExcerpt(res.body));
  if (res.body_truncated)
    return base::Error::New("read " + name + " response: reply is larger than " + std::to_string(max_body) + " bytes");
  return {};
}

std::optional<Instant> NullableUnixTime(int64_t seconds) {
  if (seconds <= 0) return std::nullopt;
  return Instant{seconds, 0};
}

std::string MagnetInfoHash(std::string_view magnet) {
  base::Result<base::Url> u = base::ParseURL(magnet);
  if (!u.ok()) return "";
  base::QueryValues q = u->Query();
  auto xt = q.find("xt");
  if (xt == q.end()) return "";
  // A magnet can carry several xt values, so one of another kind or of an unusable length is
  // passed over and the next is tried.
  for (const std::string& value : xt->second) {
    if (base::ToLower(value.substr(0, 9)) != "urn:btih:") continue;
    std::string hash = value.substr(9);
    if (hash.size() == 40) return base::ToLower(hash);
    if (hash.size() != 32) continue;
    // The base32 form: 32 characters of 5 bits are 160 bits, that is 20 bytes or 40 hex digits.
    base::Result<std::string> raw = base::Base32StdDecodeNoPad(base::ToUpper(hash));
    if (!raw.ok() || raw->size() != 20) continue;
    return base::HexEncode(*raw);
  }
  return "";
}

std::vector<std::string> CleanHashes(const std::vector<TorrentRef>& refs) {
  std::vector<std::string> out;
  for (const TorrentRef& r : refs) {
    std::string h = base::TrimSpace(r.hash);
    if (!h.empty()) out.push_back(std::move(h));
  }
  return out;
}

const nlohmann::json* Member(const nlohmann::json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  // The pointer leads into obj and is valid only while obj lives unchanged.
  return it == obj.end() ? nullptr : &*it;
}

namespace {
std::string NumberText(const nlohmann::json& v) {
  if (v.is_number_float()) {
    double d = v.get<double>();
    // Whole numbers lose their fraction, so 6.0 reads as 6 and not 6.0, while 0.42 goes to dump.
    // Below 1e21 the digits fit easily in the buffer.
    if (d == std::trunc(d) && std::fabs(d) < 1e21) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.0f", d);
      return buf;
    }
  }
  return v.dump();
}
}  // namespace

std::string ValueAsString(const nlohmann::json* v) {
  if (!v || v->is_null()) return "";
  if (v->is_string()) return v->get<std::string>();
  if (v->is_boolean()) return v->get<bool>() ? "true" : "false";
  if (v->is_number()) return NumberText(*v);
  // Arrays and objects become compact JSON. Invalid UTF-8 is replaced, because dump would throw on
  // it by default.
  return v->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

int64_t ValueAsInt64(const nlohmann::json* v) {
  if (!v) return 0;
  if (v->is_number_integer()) {
    if (v->is_number_unsigned()) {
      auto u = v->get<uint64_t>();
      return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                             : static_cast<int64_t>(u);
    }
    return v->get<int64_t>();
  }
  if (v->is_number_float()) {
    double d = std::trunc(v->get<double>());
    if (std::isnan(d)) return 0;
    // The limit is 2 to the 63rd. Converting a double at or beyond it to int64_t is undefined, so
    // it is clamped first; in between, the fraction is cut off, and 3.9 gives 3.
    if (d >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
    if (d <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
  }
  if (v->is_string()) {
    const std::string& s = v->get_ref<const std::string&>();
    if (s.empty()) return 0;
    errno = 0;
    char* end = nullptr;
    long long n = std::strtoll(s.c_str(), &end, 10);
    // The whole text must be a number that fits: 12 MB and out-of-range digits give 0. The first
    // character is tested because strtoll would skip leading space.
    if (errno != 0 || end != s.c_str() + s.size() || s.front() == ' ' || std::isspace(static_cast<unsigned char>(s.front())))
      return 0;
    return n;
  }
  return 0;
}

double ValueAsFloat(const nlohmann::json* v) {
  if (!v) return 0;
  if (v->is_number()) return v->get<double>();
  if (v->is_string()) {
    const std::string& s = v->get_ref<const std::string&>();
    if (s.empty() || std::isspace(static_cast<unsigned char>(s.front()))) return 0;
    char* end = nullptr;
    double d = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size()) return 0;
    return d;
  }
  return 0;
}

bool ValueAsBool(const nlohmann::json* v) {
  if (!v) return false;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number()) return v->get<double>() != 0;
  if (v->is_string()) {
    const std::string& s = v->get_ref<const std::string&>();
    // Text is read more strictly than numbers: the number 2 is true, the text 2 is false.
    return base::EqualFoldASCII(s, "true") || s == "1";
  }
  return false;
}

std::vector<std::string> ValueAsStringSlice(const nlohmann::json* v) {
  std::vector<std::string> out;
  if (!v || !v->is_array()) return out;
  for (const auto& e : *v) {
    std::string s = base::TrimSpace(ValueAsString(&e));
    if (!s.empty()) out.push_back(std::move(s));
  }
  return out;
}

}  // namespace vc::adapter

namespace vc::adapter {
std::string FormEncode(const std::vector<std::pair<std::string, std::string>>& fields) {
  base::QueryValues values;
  // A repeated key keeps all its values, in the order given.
  for (const auto& [k, v] : fields) values[k].push_back(v);
  return base::EncodeQuery(values);
}
}  // namespace vc::adapter
