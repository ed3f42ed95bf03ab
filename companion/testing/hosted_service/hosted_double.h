// The hosted-service double for tests: starts hosted_double.py (on Debian's
// /usr/bin/python3) as a child process on 127.0.0.1 with a free port, offers
// its address and a small client of its control API (/_fake/...), and stops
// and reaps it when destroyed.
//
//   auto dbl = vc::testing::HostedDouble::Start();
//   ASSERT_TRUE(dbl.ok()) << dbl.error().Text();
//   std::string base = (*dbl)->BaseUrl();               // "http://127.0.0.1:<port>"
//   auto tok = (*dbl)->Post("/_fake/tokens", {{"claims", {{"typ", "mobile"}}}});
//   auto reqs = (*dbl)->Requests("/v1/devices/refresh");
//
// The routes and control calls are described at the top of hosted_double.py.
// Other tests add routes with a routes_<name>.py module beside it (see there).
// A HostedDouble is safe to use from several threads.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "companion/internal/base/error.h"
#include "companion/internal/base/http/http_client.h"
#include "companion/testing/python_peer/python_peer.h"

namespace vc::testing {

class HostedDouble {
 public:
  struct Options {
    // Extra command-line arguments for hosted_double.py.
    std::vector<std::string> args;
  };

  // Starts the double and waits (up to 20 s) for its port line.
  static base::Result<std::unique_ptr<HostedDouble>> Start(Options options);
  static base::Result<std::unique_ptr<HostedDouble>> Start() { return Start(Options{}); }

  // Stops the double (SIGTERM, then SIGKILL after 3 s) and reaps it.
  ~HostedDouble();
  HostedDouble(const HostedDouble&) = delete;
  HostedDouble& operator=(const HostedDouble&) = delete;

  int Port() const { return port_; }
  // "http://127.0.0.1:<port>": the API base address, and the issuer of its tokens.
  const std::string& BaseUrl() const { return base_url_; }
  // BaseUrl() + "/.well-known/jwks.json".
  std::string JwksUrl() const { return base_url_ + "/.well-known/jwks.json"; }
  pid_t Pid() const { return peer_->Pid(); }

  // Control calls: JSON to and from the double. A reply status of 400 or more
  // is an error naming the path, the status and the reply body.
  base::Result<nlohmann::json> Post(std::string_view path, const nlohmann::json& body);
  base::Result<nlohmann::json> Get(std::string_view path);

  // Shorthands for frequent control calls. They return an empty value or
  // list when the call fails (and the failure shows in the test's assertions).
  // Recorded service requests whose decoded path equals `path` ("" for all).
  std::vector<nlohmann::json> Requests(std::string_view path = "");
  // A token from POST /_fake/tokens with the given options ("" on failure).
  std::string MintToken(const nlohmann::json& options = nlohmann::json::object());

 private:
  HostedDouble() = default;
  base::Result<nlohmann::json> Call(std::string method, std::string_view path, std::string body);

  std::unique_ptr<PythonPeer> peer_;  // stopping it stops the double
  int port_ = 0;
  std::string base_url_;
  std::mutex mu_;  // one control call at a time on http_
  std::unique_ptr<base::HttpClient> http_;
};

}  // namespace vc::testing
