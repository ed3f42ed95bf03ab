// The records the companion announces on the presence link, built from its
// configuration and local network snapshot, and the reading of a session's
// ending that means the service revoked or refused the companion.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "companion/internal/base/error.h"
#include "companion/internal/base/json.h"
#include "companion/internal/config/config.h"
#include "companion/internal/protocol/bodies.h"
#include "companion/internal/runtime/local_network.h"

namespace vc::runtime {

// The keys of a client's capability map whose value counts as present (true,
// a text that is not blank, a list with members, any other non-null value,
// zero included), in ascending byte order.
std::vector<std::string> CapabilityKeys(const base::Json& capabilities);

// One entry per client record, in the configuration's order.
std::vector<protocol::PresenceClient> PresenceClientsFromConfig(const config::Config& cfg);

// "presence.hello" for a session run with `cfg`. It always fits in a frame:
// when the whole would not, the least important fields are left out (the
// clients' last errors first, then their capability lists, a display name's
// part past what can be set, and clients from the end of the list).
protocol::PresenceHelloBody MakePresenceHello(const config::Config& cfg, const LocalNetworkSnapshot& net,
                                              std::vector<std::string> caps);

// "presence.update": the session's device id, everything else as it stands
// now (`current`, `net`) and the time of sending; fitted to a frame as the
// hello is.
protocol::PresenceUpdateBody MakePresenceUpdate(const std::string& device_id, const config::Config& current,
                                                const LocalNetworkSnapshot& net,
                                                const std::vector<std::string>& caps, int64_t now_ms);

// Refuses a configuration whose client list a presence session could not
// announce: the hello must fit in one frame, with room to spare for the
// address list and the updates.
base::Error CheckAnnounceable(const config::Config& cfg, const LocalNetworkSnapshot& net);

// The reason to reset the pairing with when err (anywhere in its chain) is
// the service's close 4000 with "revoked" in its reason, or a close 4401.
std::optional<std::string> ClassifyPresenceResetReason(const base::Error& err);

// The error a presence dial that the service refused with HTTP 401 ends
// with: a close 4401 "unauthorized", keeping the dial error as its cause.
base::Error UnauthorizedPresenceDial(const base::Error& dial_error);

}  // namespace vc::runtime
