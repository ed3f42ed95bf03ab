/*
 * Trims the given values, derives further ones from a new API base, copies those that differ into
 * the configuration, then normalises and validates the whole. The configuration is changed in
 * place before it is validated, so after an error it may already hold the new values. Validation
 * also runs when no override was given.
 */
#include "companion/cmd/velmarin-connect-companion/overrides.h"

#include "companion/internal/base/text.h"
#include "companion/internal/base/url.h"

namespace vc::cmd {
namespace {

// Ties a configuration field to its flag and to the member that tells whether the flag was given.
struct RepairingFlag {
  std::string_view field;  // as Validate names it
  std::string_view flag;
  std::string CLIOverrides::*value;
};
constexpr RepairingFlag kRepairingFlags[] = {
    {"admin.listen_address", "-admin-listen", &CLIOverrides::admin_listen},
    {"backend.api_base_url", "-backend-api-base", &CLIOverrides::api_base},
    {"backend.presence_url", "-backend-presence-url", &CLIOverrides::presence_url},
    {"backend.jwks_url", "-backend-jwks-url", &CLIOverrides::jwks_url},
    {"backend.jwt_issuer", "-backend-jwt-issuer", &CLIOverrides::jwt_issuer},
    {"backend.jwt_audience", "-backend-jwt-audience", &CLIOverrides::jwt_audience},
};

// A stored value that a flag not given could mend: the refusal names the flag.
base::Error NameRepairingFlag(base::Error err, const CLIOverrides& given) {
  const std::string text = err.Text();
  for (const RepairingFlag& r : kRepairingFlags) {
    // The space after the field name keeps it from matching a longer name with the same start. A
    // field whose value was given, or derived from the API base, keeps the plain message.
    if (text.rfind(std::string(r.field) + " ", 0) == 0 && (given.*r.value).empty())
      return base::Error::WithCause(text + " (give " + std::string(r.flag) + " to repair it)", err);
  }
  return err;
}

}  // namespace

base::Result<std::string> DeriveFromAPIBaseURL(std::string_view api_base, std::string_view path, bool websocket) {
  auto parsed = base::ParseURL(base::TrimSpace(api_base));
  if (!parsed.ok()) return base::Error::Wrap("parse api base url", parsed.error());
  base::Url u = *parsed;
  if (websocket) {
    u.scheme = u.scheme == "https" ? "wss" : "ws";
  } else if (u.scheme == "ws") {
    u.scheme = "http";
  } else if (u.scheme == "wss") {
    u.scheme = "https";
  }
  u.path = std::string(path);
  // The encoded path describes the old path, so it is cleared along with the query and fragment.
  u.raw_path.clear();
  u.omit_host = false;
  u.raw_query.clear();
  u.force_query = false;
  u.fragment.clear();
  u.raw_fragment.clear();
  return u.String();
}

base::Result<bool> ApplyCLIOverrides(config::Config& cfg, CLIOverrides o) {
  // The overrides are a copy, so trimming and deriving do not reach the caller's values. A value
  // of blanks only counts as not given.
  for (std::string* s : {&o.api_base, &o.presence_url, &o.jwks_url, &o.jwt_issuer, &o.jwt_audience, &o.admin_listen})
    *s = base::TrimSpace(*s);
  bool changed = false;
  if (!o.api_base.empty()) {
    // This check comes before the first write, so a malformed API base leaves the configuration
    // untouched.
    if (auto req = base::ParseRequestURI(o.api_base); !req.ok())
      return base::Error::Wrap("invalid -backend-api-base", req.error());
    if (o.api_base != cfg.backend.api_base_url) {
      cfg.backend.api_base_url = o.api_base;
      changed = true;
    }
    // The derivations run even when the base equals the stored one, so giving it again replaces
    // stored custom addresses. An address given explicitly is kept.
    if (o.presence_url.empty()) {
      auto derived = DeriveFromAPIBaseURL(o.api_base, "/v1/presence/ws", true);
      if (!derived.ok()) return base::Error::Wrap("derive presence url", derived.error());
      o.presence_url = *derived;
    }
    if (o.jwks_url.empty()) {
      auto derived = DeriveFromAPIBaseURL(o.api_base, "/.well-known/jwks.json", false);
      if (!derived.ok()) return base::Error::Wrap("derive jwks url", derived.error());
      o.jwks_url = *derived;
    }
    if (o.jwt_issuer.empty()) o.jwt_issuer = o.api_base;
  }
  const std::pair<const std::string*, std::string*> fields[] = {
      {&o.presence_url, &cfg.backend.presence_url}, {&o.jwks_url, &cfg.backend.jwks_url},
      {&o.jwt_issuer, &cfg.backend.jwt_issuer},     {&o.jwt_audience, &cfg.backend.jwt_audience},
      {&o.admin_listen, &cfg.admin.listen_address},
  };
  for (const auto& [value, stored] : fields) {
    // An empty value leaves the stored one alone, and an equal one does not count as a change.
    if (!value->empty() && *value != *stored) {
      *stored = *value;
      changed = true;
    }
  }
  config::Normalize(cfg);
  if (base::Error err = config::Validate(cfg)) return NameRepairingFlag(std::move(err), o);
  return changed;
}

}  // namespace vc::cmd
