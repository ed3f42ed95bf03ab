/*
 * Turns the stored configuration and the local network snapshot into the hello and update bodies
 * announced over the presence link, and tells which link errors call for a pairing reset. Both
 * bodies draw on the same client conversion and are then cut down until they fit a frame.
 * CheckAnnounceable measures the hello before that cutting, so a configuration can be refused
 * while the announcement itself would still go out in reduced form. A refused dial is given the
 * shape of a close with status 4401, so one classification serves both. The functions share no
 * mutable state.
 */
#include "companion/internal/runtime/presence/presence_frames.h"

#include <algorithm>

#include "companion/internal/base/text.h"
#include "companion/internal/protocol/frame.h"
#include "companion/internal/protocol/kinds.h"
#include "companion/internal/base/websocket/websocket_client.h"

namespace vc::runtime {
namespace {

// Null, false, blank strings and empty arrays count as absent. Anything else is present, including
// the number 0 and an empty object.
bool CountsAsPresent(const base::Json& v) {
  if (v.is_null()) return false;
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_string()) return !base::TrimSpace(v.get_ref<const std::string&>()).empty();
  if (v.is_array()) return !v.empty();
  return true;
}

bool NamesDirectTransport(const std::vector<std::string>& caps) {
  for (const std::string& c : caps) {
    std::string lower = base::ToLower(c);
    if (lower.find("direct") != std::string::npos || lower.find("ice") != std::string::npos ||
        lower.find("udp") != std::string::npos)
      return true;
  }
  return false;
}

// Room for the envelope around a body: kind, id, time stamp, keys.
constexpr std::size_t kEnvelopeRoom = 512;

template <class Body>
std::size_t EncodedSize(const Body& body) {
  auto json = protocol::EncodeBody(body);
  return json.ok() ? json->size() : 0;  // a failure shows when the frame is made
}

// The first `max_chars` characters of s.
std::string FirstChars(const std::string& s, std::size_t max_chars) {
  // A byte offset, while n counts characters, so the cut falls between characters: two characters
  // of "né" end at byte 3. The minimum step of 1 keeps the loop moving if a decode reports no
  // width.
  std::size_t end = 0;
  for (std::size_t n = 0; end < s.size() && n < max_chars; ++n)
    end += std::max<std::size_t>(1, base::DecodeRune(std::string_view(s).substr(end)).width);
  return s.substr(0, end);
}

// An announcement is always sent: one that would outgrow a frame (a stored
// configuration from before today's limits, daemons' long error texts)
// leaves out what matters least until it fits: the clients' last errors,
// their capability lists, a display name's part past what can be set, and
// at last clients from the end of the list.
template <class Body>
void FitInFrame(Body& body) {
  // The sizes below are of the body alone, so the envelope's share is set aside first.
  const std::size_t limit = protocol::kMaxFrameBytes - kEnvelopeRoom;
  auto fits = [&] { return EncodedSize(body) <= limit; };
  if (fits()) return;
  for (protocol::PresenceClient& c : body.clients) c.last_error.clear();
  if (fits()) return;
  for (protocol::PresenceClient& c : body.clients) c.capabilities.clear();
  if (fits()) return;
  body.display_name = FirstChars(body.display_name, config::kMaxDisplayNameChars);
  std::size_t size = EncodedSize(body);
  while (size > limit && !body.clients.empty()) {
    // Subtracting the last client's own size saves encoding the whole body for each client
    // dropped. With a size of 1000 and a client of 299 bytes plus its comma, the estimate becomes
    // 700.
    const std::size_t last = EncodedSize(body.clients.back()) + 1;  // and its comma
    body.clients.pop_back();
    // The sizes are unsigned, so a plain subtraction could wrap to a huge number and empty the
    // list.
    size = last < size ? size - last : 0;
    if (size <= limit) size = EncodedSize(body);  // the estimate is checked before it is trusted
  }
}

// Nothing is shortened here; MakePresenceHello trims the result, while CheckAnnounceable needs the
// full size.
protocol::PresenceHelloBody HelloAsStored(const config::Config& cfg, const LocalNetworkSnapshot& net,
                                          std::vector<std::string> caps) {
  protocol::PresenceHelloBody hello;
  hello.device_id = cfg.identity.companion_id;
  hello.display_name = cfg.identity.display_name;
  hello.agent_version = cfg.identity.agent_version;
  hello.caps = std::move(caps);
  hello.local_candidates = net.candidates;
  hello.lan_nonce = net.lan_nonce;
  hello.clients = PresenceClientsFromConfig(cfg);
  return hello;
}

}  // namespace

// Reduces a capability object to the names of its present entries, in sorted order. Anything that
// isn't an object gives an empty list.
std::vector<std::string> CapabilityKeys(const base::Json& capabilities) {
  std::vector<std::string> keys;
  if (!capabilities.is_object()) return keys;
  for (auto it = capabilities.begin(); it != capabilities.end(); ++it)
    if (CountsAsPresent(it.value())) keys.push_back(it.key());
  std::sort(keys.begin(), keys.end());
  return keys;
}

std::vector<protocol::PresenceClient> PresenceClientsFromConfig(const config::Config& cfg) {
  std::vector<protocol::PresenceClient> out;
  out.reserve(cfg.clients.size());
  for (const config::ClientConfig& c : cfg.clients) {
    protocol::PresenceClient p;
    p.id = c.id;
    p.label = c.label;
    p.type = c.type;
    p.auth_state = base::TrimSpace(c.auth_state);
    p.capabilities = CapabilityKeys(c.capabilities);
    p.host_kind = c.host_kind;
    p.host = base::TrimSpace(c.host);
    // A client stored without a host is announced under the loopback address, so the field isn't
    // left blank.
    if (p.host.empty()) p.host = "127.0.0.1";
    p.port = c.port;
    // An unset time leaves the field at its default instead of announcing the zero time as a real
    // moment.
    if (!c.last_ok_at.IsZero()) p.last_ok_at = c.last_ok_at.UnixMilli();
    p.last_error = base::TrimSpace(c.last_error);
    out.push_back(std::move(p));
  }
  return out;
}

protocol::PresenceHelloBody MakePresenceHello(const config::Config& cfg, const LocalNetworkSnapshot& net,
                                              std::vector<std::string> caps) {
  protocol::PresenceHelloBody hello = HelloAsStored(cfg, net, std::move(caps));
  FitInFrame(hello);
  return hello;
}

// The id and the time come from the caller, not from the configuration. A known local address sets
// both reach flags; without one, a capability such as "udp" still sets direct_capable but leaves
// local_reach false.
protocol::PresenceUpdateBody MakePresenceUpdate(const std::string& device_id, const config::Config& current,
                                                const LocalNetworkSnapshot& net,
                                                const std::vector<std::string>& caps, int64_t now_ms) {
  const bool reachable = !net.candidates.empty();
  protocol::PresenceUpdateBody update;
  update.device_id = device_id;
  update.display_name = current.identity.display_name;
  update.online = true;
  update.direct_capable = reachable || NamesDirectTransport(caps);
  update.local_reach = reachable;
  update.last_seen_at = now_ms;
  update.clients = PresenceClientsFromConfig(current);
  // Has to come last, since it measures and shortens the name and the client list filled in above.
  FitInFrame(update);
  return update;
}

// Adds up the complete encoded frame, envelope included, with the full capability list. It must
// stay 8192 bytes below the limit, so what passes here still has room to grow. A failed encoding
// gives the same message as an oversized one.
base::Error CheckAnnounceable(const config::Config& cfg, const LocalNetworkSnapshot& net) {
  constexpr std::size_t kRoom = 8192;  // more addresses, the update's own fields
  auto frame = protocol::MakeFrame(protocol::kPresenceHello, HelloAsStored(cfg, net, protocol::Capabilities()));
  if (!frame.ok()) return frame.error();
  auto encoded = protocol::EncodeFrame(*frame);
  if (encoded.ok() && encoded->size() + kRoom <= protocol::kMaxFrameBytes) return {};
  return base::Error::New("too many torrent clients or labels too long to announce to Velmarin (" +
                          std::to_string(cfg.clients.size()) +
                          " clients): remove a client or shorten its label");
}

// Code 4000 needs "revoked" somewhere in its reason, in either letter case, because the code alone
// doesn't settle it; 4401 is enough by itself. Other codes, and errors that carry no close
// information, give no reason and so ask for no reset.
std::optional<std::string> ClassifyPresenceResetReason(const base::Error& err) {
  const base::WsCloseInfo* close = err.As<base::WsCloseInfo>();
  if (!close) return std::nullopt;
  if (close->code == 4000 && base::ToLower(close->reason).find("revoked") != std::string::npos)
    return std::string("companion was revoked from another device");
  if (close->code == 4401) return std::string("backend authorisation rejected this companion session");
  return std::nullopt;
}

// Attaches close information to a failed dial, so that ClassifyPresenceResetReason gives it the
// same reason as a session closed with 4401. The dial error is passed along with it.
base::Error UnauthorizedPresenceDial(const base::Error& dial_error) {
  return base::Error::Coded("presence connection refused: status 4401, reason \"unauthorized\"",
                            base::WsCloseInfo{4401, "unauthorized"}, dial_error);
}

}  // namespace vc::runtime
