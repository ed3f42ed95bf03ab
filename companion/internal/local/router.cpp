/*
 * Answers admin requests in two steps that start alike: parse the target, find its route, check
 * the method. Plan stops there and tells the transport whether to read the body and whether the
 * route may block. Handle repeats those checks, reads the body into a request record where the
 * route takes one, calls the service and turns the result into JSON or a plain-text failure.
 * Pairing links, QR images and page replies are built here without the service.
 */
#include "companion/internal/local/router.h"

#include <optional>

#include "companion/internal/adminapi/refusal.h"
#include "companion/internal/adminapi/requests.h"
#include "companion/internal/base/url.h"
#include "companion/internal/local/dashboard_page.h"
#include "companion/internal/pairinglink/links.h"
#include "companion/internal/pairinglink/qr_png.h"

namespace vc::local {
namespace {

using adminapi::Route;

constexpr int kQrSize = 320;

struct Target {
  std::string path;
  base::QueryValues query;
  // A repeated key gives its first value, so "limit=5&limit=9" reads as "5". An absent key and an
  // empty value both read as empty text.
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

// A record the runtime answered, written; a failure with the route's status.
template <class T, class Write>
AdminReply Answer(const base::Result<T>& r, int failure_status, const Write& write) {
  // The writer runs only on success, so it can rely on a real value.
  if (!r.ok()) return FailureReply(failure_status, r.error().Text());
  return JsonReply(write(*r));
}

// Writes the record afresh each time; the four reads pass their own writer to go through the cache
// instead.
template <class T>
AdminReply Answer(const base::Result<T>& r, int failure_status) {
  return Answer(r, failure_status, [](const T& v) { return adminapi::WriteReply(v); });
}

AdminReply Page(const std::string& path) {
  if (path == "/") {
    AdminReply r;
    r.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    // No other site may show the dashboard in a frame and trick clicks on it;
    // the older header for browsers that do not know frame-ancestors.
    r.headers.emplace_back("Content-Security-Policy", "frame-ancestors 'none'");
    r.headers.emplace_back("X-Frame-Options", "DENY");
    r.body.assign(DashboardIndexHtml());
    return r;
  }
  if (path == "/index.html") {
    AdminReply r;
    r.status = 301;
    r.headers.emplace_back("Location", "/");
    return r;
  }
  return FailureReply(404, adminapi::kPageNotFound);
}

AdminReply PairingLinkReply(const std::string& code) {
  auto link = pairinglink::Build(code);
  if (!link.ok()) return FailureReply(400, link.error().Text());
  // The QR path uses the code that Build returned rather than the raw query text. A code Build
  // rejects is the caller's error, 400, while a failure to write the reply is the server's, 500.
  auto text = adminapi::WriteReply(adminapi::PairingLink{
      link->code, link->web_url, link->app_url, link->source, "/v1/pairing/qr?code=" + link->code});
  if (!text.ok()) return FailureReply(500, text.error().Text());
  return JsonReply(std::move(text).value());
}

AdminReply PairingQrReply(const std::string& code) {
  auto png = pairinglink::QRPNG(code, kQrSize);
  if (!png.ok()) return FailureReply(400, png.error().Text());
  AdminReply r;
  r.headers.emplace_back("Content-Type", "image/png");
  // Keeps browsers and proxies from storing an image made from a pairing code.
  r.headers.emplace_back("Cache-Control", "no-store");
  r.body = std::move(png).value();
  return r;
}

}  // namespace

// A null service is replaced by a plain Service, so Handle can dereference service_ without a
// check.
Router::Router(std::shared_ptr<adminapi::Service> service, base::NowFunc now)
    : service_(service ? std::move(service) : std::make_shared<adminapi::Service>()), now_(std::move(now)) {}

RoutePlan Router::Plan(const RequestHead& head) const {
  auto target = ParseTarget(head.target);
  // A bad target or method gives the empty plan, with no body read and no worker; Handle then
  // repeats the check and supplies the 400 or 405.
  if (!target) return {};
  const auto& entry = adminapi::FindRoute(target->path);
  if (!adminapi::MethodAllowed(entry, head.method)) return {};
  return entry.plan;
}

AdminReply Router::Handle(const base::Context& ctx, const AdminRequest& req) const {
  auto target = ParseTarget(req.head.target);
  if (!target) return FailureReply(400, adminapi::kBadRequest);
  const auto& entry = adminapi::FindRoute(target->path);
  if (!adminapi::MethodAllowed(entry, req.head.method)) return FailureReply(405, adminapi::kMethodNotAllowed);
  adminapi::Service& s = *service_;
  // Handle is const, but the cache sits behind a pointer and can still be updated through it.
  auto& reads = *reads_;

  // A request record that does not read answers with the reader's refusal.
  switch (entry.route) {
    case Route::kHealthz:
      return JsonReply(adminapi::WriteReply(adminapi::Liveness{now_()}));
    case Route::kRuntime:
      return Answer(s.RuntimeSnapshot(ctx), 500, [&](const auto& v) { return reads.Write(v); });
    case Route::kHealth:
      return Answer(s.Health(ctx), 500, [&](const auto& v) { return reads.Write(v); });
    case Route::kDiagnostics:
      // Without a limit in the query, ReadEventLimit receives empty text.
      return Answer(s.DiagEvents(ctx, adminapi::ReadEventLimit(target->First("limit"))), 500,
                    [&](const auto& v) { return reads.Write(v); });
    case Route::kBackend:
      return Answer(s.Backend(ctx), 500, [&](const auto& v) { return reads.Write(v); });
    case Route::kBeginPairing: {
      auto request = adminapi::ReadBeginPairing(req.body);
      if (!request.ok()) return FailureReply(400, request.error().Text());
      // Failed pairing and client operations answer 400, whereas failed reads answer 500.
      return Answer(s.BeginPairing(ctx, *request), 400);
    }
    case Route::kPollPairing:
      return Answer(s.PollPairing(ctx), 400);
    case Route::kResetPairing: {
      auto request = adminapi::ReadResetPairing(req.body);
      if (!request.ok()) return FailureReply(400, request.error().Text());
      return Answer(s.ResetPairing(ctx, *request), 400);
    }
    case Route::kPairingLink:
      return PairingLinkReply(target->First("code"));
    case Route::kPairingQr:
      return PairingQrReply(target->First("code"));
    case Route::kProbeClients: {
      auto request = adminapi::ReadProbeClients(req.body);
      if (!request.ok()) return FailureReply(400, request.error().Text());
      return Answer(s.ProbeClients(ctx, *request), 400);
    }
    case Route::kSaveClient: {
      auto client = adminapi::ReadSaveClient(req.body);
      if (!client.ok()) return FailureReply(400, client.error().Text());
      return Answer(s.SaveClient(ctx, *client), 400);
    }
    case Route::kDeleteClient: {
      auto request = adminapi::ReadDeleteClient(req.body);
      if (!request.ok()) return FailureReply(400, request.error().Text());
      // An Error tests true when it holds a failure, so the id is echoed only after the delete
      // succeeded.
      if (base::Error err = s.DeleteClient(ctx, *request)) return FailureReply(400, err.Text());
      return JsonReply(adminapi::WriteReply(adminapi::DeletedClient{request->client_id}));
    }
    case Route::kDisplayName: {
      auto request = adminapi::ReadDisplayName(req.body);
      if (!request.ok()) return FailureReply(400, request.error().Text());
      // Bad input was already answered with 400 above; a failure while applying the name is
      // reported as 500.
      if (base::Error err = s.UpdateDisplayName(ctx, *request)) return FailureReply(500, err.Text());
      return JsonReply(adminapi::OkReply());
    }
    case Route::kPage:
      return Page(target->path);
  }
  // Every case returns, so this only catches a route value that none of them names.
  return FailureReply(404, adminapi::kPageNotFound);
}

}  // namespace vc::local
