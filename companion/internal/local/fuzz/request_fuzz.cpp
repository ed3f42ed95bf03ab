// Any request head and body, through the access rules and the routes, gives a
// well-formed reply: a known status, and for failures a plain-text message
// ending in one line feed. Input: method, target, Host, Origin and peer
// address on the first five lines, the body after them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "companion/internal/local/access_policy.h"
#include "companion/internal/local/router.h"

namespace {

using vc::base::Context;
using vc::base::Result;

vc::local::Handlers EchoHandlers() {
  vc::local::Handlers h;
  auto echo = [](const Context&) -> Result<std::string> { return std::string("{}"); };
  auto echo_arg = [](const Context&, const std::string& a) -> Result<std::string> {
    if (a == "fail") return vc::base::Error::New("refused");
    return std::string("{}");
  };
  h.SnapshotJSON = echo;
  h.HealthSummaryJSON = echo;
  h.BackendStatusJSON = echo;
  h.PollPairingJSON = echo;
  h.DiagEventsJSON = [](const Context&, int64_t limit) -> Result<std::string> {
    if (limit < 1) std::abort();
    return std::string("[]");
  };
  h.BeginPairingJSON = echo_arg;
  h.ResetPairingJSON = echo_arg;
  h.ProbeClientsJSON = echo_arg;
  h.SaveClientJSON = echo_arg;
  h.DeleteClientJSON = [](const Context&, const std::string& id) -> Result<std::string> {
    if (id.empty()) std::abort();  // the route refuses an empty id itself
    return std::string("{}");
  };
  h.UpdateDisplayName = [](const Context&, const std::string& name) {
    if (name.empty()) std::abort();
    return vc::base::Error();
  };
  return h;
}

std::string_view NextLine(std::string_view& in) {
  auto nl = in.find('\n');
  std::string_view line = in.substr(0, nl);
  in.remove_prefix(nl == std::string_view::npos ? in.size() : nl + 1);
  return line;
}

void CheckReply(const vc::local::AdminReply& r) {
  switch (r.status) {
    case 200:
    case 301:
      return;
    case 400:
    case 403:
    case 404:
    case 405:
    case 500: {
      const std::string* type = r.Header("Content-Type");
      if (!type || *type != "text/plain; charset=utf-8") std::abort();
      if (r.body.empty() || r.body.back() != '\n') std::abort();
      return;
    }
    default:
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const vc::local::Router router(EchoHandlers(), [] { return vc::base::Instant::FromUnix(1714552212, 0); });
  static const vc::local::AccessPolicy loopback("127.0.0.1:46901", {}, {});
  static const vc::local::AccessPolicy lan("0.0.0.0:46901", {"http://dash.example:8080", "garbage"}, {"nas", "nas.local"});

  std::string_view in(reinterpret_cast<const char*>(data), size);
  vc::local::AdminRequest req;
  req.head.method = std::string(NextLine(in));
  req.head.target = std::string(NextLine(in));
  if (auto host = NextLine(in); !host.empty()) req.head.host = std::string(host);
  if (auto origin = NextLine(in); !origin.empty()) req.head.origin = std::string(origin);
  req.head.peer_address = std::string(NextLine(in));

  for (const auto* policy : {&loopback, &lan})
    if (auto refusal = policy->Check(req.head)) CheckReply(*refusal);

  vc::local::RoutePlan plan = router.Plan(req.head);
  if (plan.reads_body) req.body = std::string(in);
  CheckReply(router.Handle(Context::Background(), req));
  return 0;
}
