/*
 * Prints JSON and builds the secret-free forms by passing records through the runtime's public
 * versions before converting them. PrintJSON strips nothing itself, so records with secrets have
 * to go through PublicJSON first.
 */
#include "companion/cmd/velmarin-connect-companion/print_json.h"

#include "companion/internal/runtime/records.h"

namespace vc::cmd {

base::Error PrintJSON(const Out& out, const base::OrderedJson& value) {
  auto text = base::MarshalIndent(value, "", "  ");
  if (!text.ok()) return text.error();
  std::string line = *text + "\n";
  // fwrite may only fill the buffer, so a full disk or closed pipe can first show at the flush.
  if (std::fwrite(line.data(), 1, line.size(), out.file) != line.size() || std::fflush(out.file) != 0)
    return base::Error::New("write json output: short write");
  return {};
}

base::OrderedJson PublicJSON(const config::PairingState& state) {
  return config::ToJson(runtime::PublicPairingState(state));
}

base::OrderedJson PublicJSON(const config::ClientConfig& client) {
  return config::ToJson(runtime::PublicClient(client));
}

base::OrderedJson PublicJSON(const std::vector<config::ClientConfig>& clients) {
  base::OrderedJson list = base::OrderedJson::array();
  for (const auto& c : clients) list.push_back(PublicJSON(c));
  return list;
}

base::OrderedJson PublicJSON(const config::Config& cfg) {
  // The secrets are removed from a copy; the caller's configuration keeps them.
  config::Config copy = cfg;
  copy.identity.pairing = runtime::PublicPairingState(copy.identity.pairing);
  for (auto& c : copy.clients) c = runtime::PublicClient(c);
  return config::ToJson(copy);
}

}  // namespace vc::cmd
