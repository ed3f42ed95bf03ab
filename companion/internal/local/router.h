// The admin API's routes as the server answers them: method and body checks
// through the contract's route table and readers, the calls into the runtime,
// the replies the server makes itself ("/healthz", the pairing link and QR
// image, the dashboard page) and the refusals. Free of any transport.
#pragma once

#include <memory>

#include "companion/internal/adminapi/cached_replies.h"
#include "companion/internal/adminapi/routes.h"
#include "companion/internal/adminapi/service.h"
#include "companion/internal/base/context.h"
#include "companion/internal/base/instant.h"
#include "companion/internal/local/admin_message.h"

namespace vc::local {

using adminapi::RoutePlan;

class Router {
 public:
  explicit Router(std::shared_ptr<adminapi::Service> service, base::NowFunc now = base::SystemNow);

  // What the transport must know before handing the request over; the empty
  // plan for a request the route refuses at once.
  RoutePlan Plan(const RequestHead& head) const;

  // The reply for a request that passed the access rules; the body is there
  // when the plan said the route reads it.
  AdminReply Handle(const base::Context& ctx, const AdminRequest& request) const;

 private:
  std::shared_ptr<adminapi::Service> service_;
  base::NowFunc now_;
  // Written replies of the reads, reused while what they show is unchanged.
  std::unique_ptr<adminapi::CachedReplies> reads_ = std::make_unique<adminapi::CachedReplies>();
};

// Size of a request body that a route still reads.
inline constexpr size_t kMaxRequestBody = 1 << 20;

}  // namespace vc::local
