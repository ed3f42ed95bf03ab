// The admin API's route table: each path, the method it takes and what the
// server must know before it hands a request over. Paths match exactly and
// with letter case; a route without a method takes any.
#pragma once

#include <string_view>

namespace vc::adminapi {

enum class Route {
  kHealthz,
  kRuntime,
  kHealth,
  kDiagnostics,
  kBackend,
  kBeginPairing,
  kPollPairing,
  kResetPairing,
  kPairingLink,
  kPairingQr,
  kProbeClients,
  kSaveClient,
  kDeleteClient,
  kDisplayName,
  kPage,  // any other path: the dashboard page or "404 page not found"
};

// Which workers run a route that may block. Routes that wait for torrent
// clients and those that wait for the hosted service have workers of their
// own, so that neither kind ever queues behind the other or the quick ones.
enum class Workers {
  kGeneral,   // short work: store changes, images
  kClients,   // waits for torrent clients (probes)
  kPairing,   // waits for the hosted service (pairing)
};

struct RoutePlan {
  bool reads_body = false;  // the route decodes or passes on the request body
  bool may_block = false;   // the route may wait (network, pairing, an image): it runs on a worker
  Workers workers = Workers::kGeneral;
};

struct RouteEntry {
  std::string_view path;    // empty for kPage
  Route route;
  std::string_view method;  // exact method token; empty: any
  RoutePlan plan;
};

// The entry for a path; kPage's for every path not in the table.
const RouteEntry& FindRoute(std::string_view path);

inline bool MethodAllowed(const RouteEntry& entry, std::string_view method) {
  return entry.method.empty() || entry.method == method;
}

}  // namespace vc::adminapi
