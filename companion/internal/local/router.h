// The admin API's routes: method and body checks, the calls into the runtime,
// the replies the server makes itself ("/healthz", the pairing link and QR
// image, the dashboard page) and the failure texts. Free of any transport.
#pragma once

#include "companion/internal/base/context.h"
#include "companion/internal/base/instant.h"
#include "companion/internal/local/admin_message.h"
#include "companion/internal/local/handlers.h"

namespace vc::local {

// What the transport must know about a request before handing it over.
struct RoutePlan {
  bool reads_body = false;  // the route decodes or passes on the request body
  bool may_block = false;   // the route may wait (network, pairing, an image): it runs on a worker
  bool slow = false;        // it waits for torrent clients or the hosted service
};

class Router {
 public:
  explicit Router(Handlers handlers, base::NowFunc now = base::SystemNow);

  RoutePlan Plan(const RequestHead& head) const;

  // The reply for a request that passed the access rules; the body is there
  // when the plan said the route reads it.
  AdminReply Handle(const base::Context& ctx, const AdminRequest& request) const;

 private:
  Handlers h_;
  base::NowFunc now_;
};

// Size of a request body that a route still reads.
inline constexpr size_t kMaxRequestBody = 1 << 20;

}  // namespace vc::local
