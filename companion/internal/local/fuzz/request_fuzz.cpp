// Any request head and body, through the access rules and the routes, gives a
// well-formed reply: a known status, and for failures a plain-text message
// ending in one line feed. Input: method, target, Host, Origin and peer
// address on the first five lines, the body after them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "companion/internal/local/access_policy.h"
#include "companion/internal/local/router.h"

namespace {

using vc::base::Context;
using vc::base::Error;
using vc::base::Result;

// A runtime that accepts every call with an empty record, refuses the
// argument "fail", and stops the run on an argument the routes must refuse
// themselves.
struct EchoService : vc::adminapi::Service {
  static Error Check(const std::string& arg) { return arg == "fail" ? Error::New("refused") : Error(); }

  Result<vc::adminapi::Snapshot> RuntimeSnapshot(const Context&) override { return vc::adminapi::Snapshot{}; }
  Result<vc::adminapi::HealthSummary> Health(const Context&) override { return vc::adminapi::HealthSummary{}; }
  Result<vc::adminapi::EventList> DiagEvents(const Context&, int64_t limit) override {
    if (limit < 1) std::abort();
    return vc::adminapi::EventList{};
  }
  Result<vc::adminapi::BackendStatus> Backend(const Context&) override { return vc::adminapi::BackendStatus{}; }
  Result<vc::config::PairingState> BeginPairing(const Context&, const vc::adminapi::BeginPairingRequest& r) override {
    if (Error err = Check(r.display_name)) return err;
    return vc::config::PairingState{};
  }
  Result<vc::config::PairingState> PollPairing(const Context&) override { return vc::config::PairingState{}; }
  Result<vc::config::PairingState> ResetPairing(const Context&, const vc::adminapi::ResetPairingRequest& r) override {
    if (Error err = Check(r.reason)) return err;
    return vc::config::PairingState{};
  }
  Result<std::vector<vc::config::ClientConfig>> ProbeClients(const Context&,
                                                              const vc::adminapi::ProbeClientsRequest& r) override {
    if (Error err = Check(r.client_id)) return err;
    return std::vector<vc::config::ClientConfig>{};
  }
  Result<vc::config::ClientConfig> SaveClient(const Context&, const vc::config::ClientConfig& c) override {
    if (Error err = Check(c.id)) return err;
    return c;
  }
  Error DeleteClient(const Context&, const vc::adminapi::DeleteClientRequest& r) override {
    if (r.client_id.empty()) std::abort();  // the route refuses an empty id itself
    return {};
  }
  Error UpdateDisplayName(const Context&, const vc::adminapi::DisplayNameRequest& r) override {
    if (r.name.empty()) std::abort();
    return {};
  }
};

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
  static const vc::local::Router router(std::make_shared<EchoService>(),
                                        [] { return vc::base::Instant::FromUnix(1714552212, 0); });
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
