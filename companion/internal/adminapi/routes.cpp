#include "companion/internal/adminapi/routes.h"

namespace vc::adminapi {
namespace {

// The reads answer from state the runtime holds, without waiting: a hand-off
// to a worker and back would cost more than the answer.
constexpr RoutePlan kRead{};
// Waits for torrent clients.
constexpr RoutePlan kProbe{.reads_body = true, .may_block = true, .workers = Workers::kClients};
// Waits for the hosted service.
constexpr RoutePlan kPairingWithBody{.reads_body = true, .may_block = true, .workers = Workers::kPairing};
constexpr RoutePlan kPairing{.reads_body = false, .may_block = true, .workers = Workers::kPairing};
// Store changes: short, but they write the database.
constexpr RoutePlan kChange{.reads_body = true, .may_block = true};
// The pairing link and QR image: made anew per request.
constexpr RoutePlan kImage{.reads_body = false, .may_block = true};

constexpr RouteEntry kRoutes[] = {
    {"/healthz", Route::kHealthz, "", kRead},
    {"/v1/runtime", Route::kRuntime, "", kRead},
    {"/v1/health", Route::kHealth, "GET", kRead},
    {"/v1/diagnostics", Route::kDiagnostics, "", kRead},
    {"/v1/backend", Route::kBackend, "GET", kRead},
    {"/v1/pairing/begin", Route::kBeginPairing, "POST", kPairingWithBody},
    {"/v1/pairing/poll", Route::kPollPairing, "POST", kPairing},
    {"/v1/pairing/reset", Route::kResetPairing, "POST", kPairingWithBody},
    {"/v1/pairing/link", Route::kPairingLink, "GET", kImage},
    {"/v1/pairing/qr", Route::kPairingQr, "GET", kImage},
    {"/v1/clients/probe", Route::kProbeClients, "POST", kProbe},
    {"/v1/clients/save", Route::kSaveClient, "POST", kChange},
    {"/v1/clients/delete", Route::kDeleteClient, "POST", kChange},
    {"/v1/config/display-name", Route::kDisplayName, "POST", kChange},
};

constexpr RouteEntry kPageRoute{"", Route::kPage, "", kRead};

}  // namespace

const RouteEntry& FindRoute(std::string_view path) {
  for (const auto& entry : kRoutes)
    if (entry.path == path) return entry;
  return kPageRoute;
}

}  // namespace vc::adminapi
