// The JSON of --verbose: indented two spaces, records in their member order,
// "<", ">" and "&" escaped, one line feed at the end; secrets left out.
#pragma once

#include <vector>

#include "companion/cmd/velmarin-connect-companion/terminal.h"
#include "companion/internal/base/error.h"
#include "companion/internal/base/json.h"
#include "companion/internal/config/config.h"

namespace vc::cmd {

base::Error PrintJSON(const Out& out, const base::OrderedJson& value);

// Secret-free JSON forms: no private key or tokens in a pairing state, no
// password or api_key in a client record.
base::OrderedJson PublicJSON(const config::PairingState& state);
base::OrderedJson PublicJSON(const config::ClientConfig& client);
base::OrderedJson PublicJSON(const std::vector<config::ClientConfig>& clients);
base::OrderedJson PublicJSON(const config::Config& cfg);

}  // namespace vc::cmd
