#include "companion/internal/local/router.h"

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "companion/internal/base/json.h"
#include "companion/internal/base/url.h"
#include "companion/internal/local/dashboard_page.h"
#include "companion/internal/local/request_body.h"
#include "companion/internal/pairinglink/links.h"
#include "companion/internal/pairinglink/qr_png.h"

namespace vc::local {
namespace {

constexpr int kQrSize = 320;
constexpr int64_t kDefaultEventLimit = 50;

AdminReply MethodNotAllowed() { return FailureReply(405, "method not allowed"); }

struct Target {
  std::string path;
  base::QueryValues query;
  std::string First(const std::string& key) const {
    auto it = query.find(key);
    return it == query.end() || it->second.empty() ? std::string() : it->second.front();
  }
};

std::optional<Target> ParseTarget(std::string_view raw) {
  auto url = base::ParseRequestURI(raw);
  if (!url.ok()) return std::nullopt;
  return Target{url->path, url->Query()};
}

// A decimal integer with an optional sign that fits 64 bits, else nothing.
std::optional<int64_t> ParseDecimal(const std::string& s) {
  size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  if (i == s.size()) return std::nullopt;
  for (size_t j = i; j < s.size(); ++j)
    if (s[j] < '0' || s[j] > '9') return std::nullopt;
  errno = 0;
  long long v = std::strtoll(s.c_str(), nullptr, 10);
  if (errno == ERANGE) return std::nullopt;
  return static_cast<int64_t>(v);
}

int64_t EventLimit(const std::string& text) {
  auto v = ParseDecimal(text);
  return v && *v > 0 ? *v : kDefaultEventLimit;
}

AdminReply FromResult(const base::Result<std::string>& r, int failure_status) {
  if (!r.ok()) return FailureReply(failure_status, r.error().Text());
  return JsonReply(r.value());
}

// A route whose runtime function was not supplied answers like a failing one.
const base::Error& Missing() {
  static const base::Error e = base::Error::New("not available");
  return e;
}

template <class F, class... Args>
base::Result<std::string> Call(const F& f, Args&&... args) {
  if (!f) return Missing();
  return f(std::forward<Args>(args)...);
}

AdminReply Page(const std::string& path) {
  if (path == "/") {
    AdminReply r;
    r.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    r.body.assign(DashboardIndexHtml());
    return r;
  }
  if (path == "/index.html") {
    AdminReply r;
    r.status = 301;
    r.headers.emplace_back("Location", "/");
    return r;
  }
  return FailureReply(404, "404 page not found");
}

AdminReply PairingLinkReply(const std::string& code) {
  auto link = pairinglink::Build(code);
  if (!link.ok()) return FailureReply(400, link.error().Text());
  base::OrderedJson j;
  j["code"] = link->code;
  j["web_url"] = link->web_url;
  j["app_url"] = link->app_url;
  j["source"] = link->source;
  j["qr_image_url"] = "/v1/pairing/qr?code=" + link->code;
  auto text = base::Marshal(j);
  if (!text.ok()) return FailureReply(500, text.error().Text());
  return JsonReply(std::move(text).value());
}

AdminReply PairingQrReply(const std::string& code) {
  auto png = pairinglink::QRPNG(code, kQrSize);
  if (!png.ok()) return FailureReply(400, png.error().Text());
  AdminReply r;
  r.headers.emplace_back("Content-Type", "image/png");
  r.headers.emplace_back("Cache-Control", "no-store");
  r.body = std::move(png).value();
  return r;
}

enum class RouteId {
  kHealthz,
  kRuntime,
  kHealth,
  kDiagnostics,
  kBackend,
  kBegin,
  kPoll,
  kReset,
  kLink,
  kQr,
  kProbe,
  kSave,
  kDelete,
  kDisplayName,
  kPage,
};

RouteId Lookup(std::string_view path) {
  static const std::pair<std::string_view, RouteId> kRoutes[] = {
      {"/healthz", RouteId::kHealthz},          {"/v1/runtime", RouteId::kRuntime},
      {"/v1/health", RouteId::kHealth},         {"/v1/diagnostics", RouteId::kDiagnostics},
      {"/v1/backend", RouteId::kBackend},       {"/v1/pairing/begin", RouteId::kBegin},
      {"/v1/pairing/poll", RouteId::kPoll},     {"/v1/pairing/reset", RouteId::kReset},
      {"/v1/pairing/link", RouteId::kLink},     {"/v1/pairing/qr", RouteId::kQr},
      {"/v1/clients/probe", RouteId::kProbe},   {"/v1/clients/save", RouteId::kSave},
      {"/v1/clients/delete", RouteId::kDelete}, {"/v1/config/display-name", RouteId::kDisplayName},
  };
  for (const auto& [p, id] : kRoutes)
    if (p == path) return id;
  return RouteId::kPage;
}

// The method each route accepts; nullopt for "any".
std::optional<std::string_view> RequiredMethod(RouteId id) {
  switch (id) {
    case RouteId::kHealthz:
    case RouteId::kRuntime:
    case RouteId::kDiagnostics:
    case RouteId::kPage:
      return std::nullopt;
    case RouteId::kHealth:
    case RouteId::kBackend:
    case RouteId::kLink:
    case RouteId::kQr:
      return "GET";
    default:
      return "POST";
  }
}

}  // namespace

Router::Router(Handlers handlers, base::NowFunc now) : h_(std::move(handlers)), now_(std::move(now)) {}

RoutePlan Router::Plan(const RequestHead& head) const {
  auto target = ParseTarget(head.target);
  if (!target) return {};
  RouteId id = Lookup(target->path);
  auto method = RequiredMethod(id);
  if (method && head.method != *method) return {};
  switch (id) {
    case RouteId::kBegin:
    case RouteId::kReset:
    case RouteId::kProbe:
      return {.reads_body = true, .may_block = true, .slow = true};
    case RouteId::kPoll:
      return {.reads_body = false, .may_block = true, .slow = true};
    case RouteId::kSave:
    case RouteId::kDelete:
    case RouteId::kDisplayName:
      return {.reads_body = true, .may_block = true};
    // The reads answer from state the runtime holds, without waiting: a
    // hand-off to a worker and back would cost more than the answer.
    case RouteId::kHealthz:
    case RouteId::kPage:
    case RouteId::kRuntime:
    case RouteId::kHealth:
    case RouteId::kDiagnostics:
    case RouteId::kBackend:
      return {};
    default:
      return {.reads_body = false, .may_block = true};
  }
}

AdminReply Router::Handle(const base::Context& ctx, const AdminRequest& req) const {
  auto target = ParseTarget(req.head.target);
  if (!target) return FailureReply(400, "bad request");
  RouteId id = Lookup(target->path);
  if (auto method = RequiredMethod(id); method && req.head.method != *method) return MethodNotAllowed();

  // Optional one-member body: an empty body leaves the member empty.
  auto optional_member = [&](std::string_view key) -> std::optional<std::string> {
    if (req.body.empty()) return std::string();
    auto v = DecodeTextMember(req.body, key);
    if (!v.ok()) return std::nullopt;
    return std::move(v).value();
  };

  switch (id) {
    case RouteId::kHealthz: {
      std::string body = "{\"ok\":true,\"ts\":\"" + base::FormatRFC3339(now_()) + "\"}";
      return JsonReply(std::move(body));
    }
    case RouteId::kRuntime:
      return FromResult(Call(h_.SnapshotJSON, ctx), 500);
    case RouteId::kHealth:
      return FromResult(Call(h_.HealthSummaryJSON, ctx), 500);
    case RouteId::kDiagnostics:
      return FromResult(Call(h_.DiagEventsJSON, ctx, EventLimit(target->First("limit"))), 500);
    case RouteId::kBackend:
      return FromResult(Call(h_.BackendStatusJSON, ctx), 500);
    case RouteId::kBegin: {
      auto name = optional_member("display_name");
      if (!name) return FailureReply(400, "invalid json body");
      return FromResult(Call(h_.BeginPairingJSON, ctx, *name), 400);
    }
    case RouteId::kPoll:
      return FromResult(Call(h_.PollPairingJSON, ctx), 400);
    case RouteId::kReset: {
      auto reason = optional_member("reason");
      if (!reason) return FailureReply(400, "invalid json body");
      return FromResult(Call(h_.ResetPairingJSON, ctx, *reason), 400);
    }
    case RouteId::kLink:
      return PairingLinkReply(target->First("code"));
    case RouteId::kQr:
      return PairingQrReply(target->First("code"));
    case RouteId::kProbe: {
      auto client_id = optional_member("client_id");
      if (!client_id) return FailureReply(400, "invalid json body");
      return FromResult(Call(h_.ProbeClientsJSON, ctx, *client_id), 400);
    }
    case RouteId::kSave:
      if (req.body.empty()) return FailureReply(400, "request body required");
      return FromResult(Call(h_.SaveClientJSON, ctx, req.body), 400);
    case RouteId::kDelete: {
      if (req.body.empty()) return FailureReply(400, "request body required");
      auto client_id = DecodeTextMember(req.body, "client_id");
      if (!client_id.ok() || client_id->empty()) return FailureReply(400, "client_id is required");
      return FromResult(Call(h_.DeleteClientJSON, ctx, *client_id), 400);
    }
    case RouteId::kDisplayName: {
      if (req.body.empty()) return FailureReply(400, "request body required");
      auto name = DecodeTextMember(req.body, "name");
      if (!name.ok() || name->empty()) return FailureReply(400, "name is required");
      if (!h_.UpdateDisplayName) return FailureReply(500, Missing().Text());
      if (base::Error err = h_.UpdateDisplayName(ctx, *name)) return FailureReply(500, err.Text());
      return JsonReply("{\"ok\":true}");
    }
    case RouteId::kPage:
      return Page(target->path);
  }
  return FailureReply(404, "404 page not found");
}

}  // namespace vc::local
