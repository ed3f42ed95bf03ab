// Hosted-service and admin addresses given on the command line, written into
// the stored configuration before the command runs.
#pragma once

#include <string>
#include <string_view>

#include "companion/internal/base/error.h"
#include "companion/internal/config/config.h"

namespace vc::cmd {

struct CLIOverrides {
  std::string api_base;
  std::string presence_url;
  std::string jwks_url;
  std::string jwt_issuer;
  std::string jwt_audience;
  std::string admin_listen;
};

// Applies the overrides to cfg; the result tells whether anything changed.
// An API base alone also rewrites the presence URL, the JWKS URL and the
// issuer from it. The changed configuration is normalised and validated; cfg
// may come straight from the store unjudged, so the flags can repair what an
// older build stored, and a refusal a flag could mend names that flag.
base::Result<bool> ApplyCLIOverrides(config::Config& cfg, CLIOverrides overrides);

// The API base with its path replaced (query and fragment dropped) and its
// scheme mapped to ws/wss (for a WebSocket) or back to http/https.
base::Result<std::string> DeriveFromAPIBaseURL(std::string_view api_base, std::string_view path, bool websocket);

}  // namespace vc::cmd
