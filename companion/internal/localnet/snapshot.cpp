/*
 * Turns a network snapshot into JSON, puts its lists in a fixed order, and extracts the port
 * number from a listen address. The three functions share no state and do not call one another:
 * ToJson writes the lists in the order it finds them, so a caller that wants stable output runs
 * SortSnapshot first.
 */
#include "companion/internal/localnet/snapshot.h"

#include <algorithm>
#include <charconv>
#include <tuple>

#include "companion/internal/base/text.h"

namespace vc::localnet {

base::OrderedJson ToJson(const Snapshot& snapshot) {
  base::OrderedJson out = base::OrderedJson::object();
  if (snapshot.listen_port != 0) out["listen_port"] = snapshot.listen_port;
  if (!snapshot.candidates.empty()) {
    base::OrderedJson list = base::OrderedJson::array();
    for (const protocol::LocalCandidate& c : snapshot.candidates) {
      base::OrderedJson item = base::OrderedJson::object();
      item["host"] = c.host;
      item["port"] = c.port;
      item["family"] = c.family;
      list.push_back(std::move(item));
    }
    out["candidates"] = std::move(list);
  }
  if (!snapshot.interfaces.empty()) {
    base::OrderedJson list = base::OrderedJson::array();
    for (const Interface& i : snapshot.interfaces) {
      base::OrderedJson item = base::OrderedJson::object();
      item["name"] = i.name;
      item["host"] = i.host;
      item["cidr"] = i.cidr;
      item["family"] = i.family;
      list.push_back(std::move(item));
    }
    out["interfaces"] = std::move(list);
  }
  out["last_refreshed_at"] = base::FormatRFC3339(snapshot.last_refreshed_at);
  if (!snapshot.last_error.empty()) out["last_error"] = snapshot.last_error;
  return out;
}

// Snapshot's defaulted equality compares the lists element by element, so two lists of the same
// addresses found in a different order are equal only once both are sorted.
void SortSnapshot(Snapshot& snapshot) {
  std::sort(snapshot.interfaces.begin(), snapshot.interfaces.end(), [](const Interface& a, const Interface& b) {
    return std::tie(a.name, a.family, a.host) < std::tie(b.name, b.family, b.host);
  });
  std::sort(snapshot.candidates.begin(), snapshot.candidates.end(),
            [](const protocol::LocalCandidate& a, const protocol::LocalCandidate& b) {
              return std::tie(a.family, a.host, a.port) < std::tie(b.family, b.host, b.port);
            });
}

std::int64_t ProbePort(std::string_view listen_address) {
  std::string trimmed = base::TrimSpace(listen_address);
  if (trimmed.empty()) return 0;
  auto split = base::SplitHostPort(trimmed);
  if (!split.ok()) return 0;
  const std::string& port = split->port;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  // The whole port text must be consumed: for "80x" from_chars stops after 80 without an error,
  // and only the end check turns that into 0. A number too large for 64 bits sets ec and also
  // gives 0.
  if (ec != std::errc() || end != port.data() + port.size() || port.empty()) return 0;
  return value;
}

}  // namespace vc::localnet
