// The list of torrent-client connections and the companion's display name:
// save, delete, rename, and probe (ask each client for its health and keep
// the answer in its record).
#include "companion/internal/adapter/errors.h"
#include "companion/internal/base/random.h"
#include "companion/internal/base/text.h"
#include "companion/internal/runtime/app.h"

namespace vc::runtime {
namespace {

// The stored secrets were given for this type, host, port and TLS setting.
bool SameEndpoint(const config::ClientConfig& stored, const config::ClientConfig& given) {
  return stored.type == base::TrimSpace(given.type) &&
         base::ToLower(stored.host) == base::ToLower(base::TrimSpace(given.host)) && stored.port == given.port &&
         stored.use_tls == given.use_tls;
}

}  // namespace

Result<config::ClientConfig> App::SaveClient(const Context& ctx, config::ClientConfig client) {
  config::ClientConfig put;
  Error err = UpdateConfig(ctx, false, [&](config::Config& c, bool&) -> Error {
    if (client.id.empty()) client.id = base::RandomHex(8);
    if (client.auth_state.empty()) client.auth_state = "unknown";
    if (client.capabilities.is_null()) client.capabilities = base::Json::object();
    put = client;
    for (auto& rec : c.clients) {
      if (rec.id != put.id) continue;
      // An empty secret keeps the stored one only for the same endpoint:
      // it must never be sent to a host the user did not type it for.
      if (SameEndpoint(rec, put)) {
        if (put.password.empty()) put.password = rec.password;
        if (put.api_key.empty()) put.api_key = rec.api_key;
      }
      rec = put;
      return CheckAnnounceable(c);
    }
    c.clients.push_back(put);
    return CheckAnnounceable(c);
  });
  if (err) return err;
  ResetProxyClientState(put.id);
  RecordEvent(ctx, "info", "client.saved", "client " + put.label + " (" + put.type + ") saved",
              base::Json{{"client_id", put.id}, {"type", put.type}});
  return put;
}

Error App::CheckAnnounceable(const config::Config& cfg) {
  return ext_.presence ? ext_.presence->CheckAnnounceable(cfg, CurrentLocalNetwork()) : Error();
}

Error App::DeleteClient(const Context& ctx, const std::string& id) {
  Error err = UpdateConfig(ctx, false, [&](config::Config& c, bool&) -> Error {
    size_t before = c.clients.size();
    std::erase_if(c.clients, [&](const config::ClientConfig& rec) { return rec.id == id; });
    if (c.clients.size() == before) return Error::New("client " + id + " not found");
    return {};
  });
  if (err) return err;
  ResetProxyClientState(id);
  RecordEvent(ctx, "info", "client.deleted", "client " + id + " deleted", base::Json{{"client_id", id}});
  return {};
}

Error App::UpdateDisplayName(const Context& ctx, const std::string& name) {
  return UpdateConfig(ctx, false, [&](config::Config& c, bool& save) -> Error {
    std::string trimmed = base::TrimSpace(name);
    if (trimmed.empty()) return Error::New("display name is required");
    if (Error err = config::CheckDisplayName(trimmed)) return err;
    if (trimmed == c.identity.display_name) {
      save = false;
      return {};
    }
    c.identity.display_name = trimmed;
    return {};
  });
}

Result<std::vector<config::ClientConfig>> App::ProbeClients(const Context& ctx, const std::string& id) {
  auto loaded = store_->Load(ctx);
  if (!loaded.ok()) return loaded.error();
  const base::Instant now = Now();

  // The health found for each probed client, applied to the stored records
  // that still exist once every probe is done.
  struct Probed {
    std::string id;
    std::string auth_state;
    base::Json capabilities;
    std::string last_error;
    bool ok = false;
  };
  std::vector<Probed> found;
  bool matched = false;
  for (const auto& rec : loaded->clients) {
    if (!id.empty() && rec.id != id) continue;
    matched = true;
    Probed p{rec.id, "unknown", base::Json::object(), "", false};
    auto opened = registry_->Open(rec);
    if (!opened.ok()) {
      p.last_error = opened.error().Text();
    } else {
      adapter::Health health;
      Error err = (*opened)->Health(ctx, &health);
      (*opened)->Close();
      p.auth_state = health.auth_state.empty() ? "unknown" : health.auth_state;
      for (const auto& [k, v] : health.capabilities) p.capabilities[k] = v;
      if (err) {
        p.last_error = health.last_error.empty() ? err.Text() : health.last_error;
      } else {
        p.ok = true;
      }
    }
    found.push_back(std::move(p));
  }
  if (!id.empty() && !matched) return Error::New("client " + id + " is not configured");

  config::Config saved;
  Error err = UpdateConfig(
      ctx, false,
      [&](config::Config& c, bool&) -> Error {
        for (const auto& p : found) {
          for (auto& rec : c.clients) {
            if (rec.id != p.id) continue;
            rec.auth_state = p.auth_state;
            rec.capabilities = p.capabilities;
            rec.last_error = p.last_error;
            if (p.ok) rec.last_ok_at = now;
            break;
          }
        }
        return {};
      },
      &saved);
  if (err) return err;
  return saved.clients;
}

}  // namespace vc::runtime
