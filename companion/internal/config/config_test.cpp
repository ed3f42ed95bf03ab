/*
 * Pins down how a configuration is built, normalised, checked and turned into JSON and back. Most
 * tests start from a known good record, change a few fields and compare exact results. Error texts
 * are compared word for word, so rewording a message in the code means changing it here. An Error
 * is true when something failed, hence EXPECT_FALSE marks success.
 */
#include "companion/internal/config/config.h"

#include <gtest/gtest.h>

#include "companion/internal/config/hosts.h"

namespace vc::config {
namespace {

// Passes ValidateClient as it stands when id and label are not empty, so a test needs to spoil
// just the field it is about. The auth_state stays empty because Normalize has not run on it.
ClientConfig GoodClient(std::string id, std::string label = "Box") {
  ClientConfig c;
  c.id = std::move(id);
  c.label = std::move(label);
  c.type = "qbittorrent";
  c.host_kind = "local";
  c.host = "127.0.0.1";
  c.port = 8080;
  return c;
}

// A fresh, already normalised record that passes Validate; it is returned by value, so no test can
// affect another.
Config Valid() { return Default("macos", "Mac", "1.2.25"); }

TEST(Default, BuildsNormalisedFirstConfiguration) {
  // The blank name must fall back to the default and the padded version must be trimmed.
  Config cfg = Default("docker", "  \t ", " 1.2.25 ");
  EXPECT_EQ(cfg.schema_version, 2);
  EXPECT_EQ(cfg.identity.display_name, "Velmarin Companion");
  EXPECT_EQ(cfg.identity.agent_version, "1.2.25");
  EXPECT_EQ(cfg.identity.pairing.status, "unpaired");
  EXPECT_EQ(cfg.admin.listen_address, "0.0.0.0:46901");
  EXPECT_TRUE(cfg.admin.enabled);
  EXPECT_EQ(cfg.backend.api_base_url, "https://api.velmarin.example");
  // This address and the next are derived from the API base: same host, new path, forced scheme.
  EXPECT_EQ(cfg.backend.presence_url, "wss://api.velmarin.example/v1/presence/ws");
  EXPECT_EQ(cfg.backend.jwks_url, "https://api.velmarin.example/.well-known/jwks.json");
  EXPECT_EQ(cfg.backend.jwt_issuer, "https://api.velmarin.example");
  EXPECT_EQ(cfg.backend.jwt_audience, "velmarin-connect");
  EXPECT_EQ(cfg.backend.stun_servers, std::vector<std::string>{"stun.velmarin.example:3478"});
  EXPECT_EQ(cfg.backend.relay_payload_cap_bytes, 262144);
  EXPECT_EQ(cfg.backend.relay_stats_rate_cap_bps, 8192);
  EXPECT_EQ(cfg.diagnostics.log_level, "info");
  EXPECT_EQ(cfg.diagnostics.log_format, "json");
  EXPECT_EQ(cfg.diagnostics.keep_diag_events, 500);
  EXPECT_TRUE(cfg.clients.empty());
  EXPECT_FALSE(Validate(cfg));

  EXPECT_EQ(Default("linux_headless", "x", "1").admin.listen_address, "0.0.0.0:46901");
  EXPECT_EQ(Default("macos", "x", "1").admin.listen_address, "127.0.0.1:46901");
  // An unknown platform still builds a full record with the loopback address; Validate is the one
  // to refuse it.
  Config odd = Default("solaris", "x", "1");
  EXPECT_EQ(odd.admin.listen_address, "127.0.0.1:46901");
  EXPECT_EQ(Validate(odd).Text(), "identity.platform \"solaris\" is invalid");
  // A blank version has no default to fall back on, unlike a blank display name.
  EXPECT_EQ(Validate(Default("macos", "x", " ")).Text(), "identity.agent_version is required");
  // Shows that the platform is not trimmed anywhere on the way from Default to Validate.
  EXPECT_EQ(Validate(Default(" macos", "x", "1")).Text(), "identity.platform \" macos\" is invalid");
  // The constants others rely on.
  EXPECT_EQ(kPairingBundleHKDFInfo.size(), 34u);
}

TEST(Normalize, TrimsFillsAndIsIdempotent) {
  Config cfg = Valid();
  cfg.schema_version = 1;
  // The text starts with a no-break space and ends with an ideographic space, both in UTF-8, so
  // trimming must cover more than ASCII blanks.
  cfg.identity.display_name = "\xc2\xa0 Mac \xe3\x80\x80";
  cfg.identity.platform = " macos";
  cfg.diagnostics.log_level = "  WARN ";
  cfg.diagnostics.log_format = "Text";
  cfg.diagnostics.keep_diag_events = 0;
  // Carries user info, port, path, query and fragment at once, so the derived addresses below show
  // which parts survive.
  cfg.backend.api_base_url = " http://u:p@svc.example:8443/api?x=1#f ";
  cfg.backend.presence_url = "";
  cfg.backend.jwks_url = "";
  cfg.backend.jwt_issuer = "";
  cfg.backend.jwt_audience = " ";
  cfg.backend.stun_servers.clear();
  cfg.admin.listen_address = "";
  // This padding must survive, as must that of the pairing code, the password and the client type;
  // the checks further down compare them with their spaces.
  cfg.admin.allowed_origins = {" http://a "};
  cfg.identity.pairing.code = " ABC ";
  ClientConfig c = GoodClient(" c1 ", " Box ");
  c.password = " secret ";
  c.auth_state = "  ";
  // A null here must come out as an empty object.
  c.capabilities = nullptr;
  c.type = " deluge";
  cfg.clients = {c};
  Normalize(cfg);
  EXPECT_EQ(cfg.schema_version, 2);
  EXPECT_EQ(cfg.identity.display_name, "Mac");
  EXPECT_EQ(cfg.identity.platform, " macos");
  EXPECT_EQ(cfg.diagnostics.log_level, "warn");
  EXPECT_EQ(cfg.diagnostics.log_format, "text");
  EXPECT_EQ(cfg.diagnostics.keep_diag_events, 500);
  EXPECT_EQ(cfg.backend.api_base_url, "http://u:p@svc.example:8443/api?x=1#f");
  // User info, host and port are kept; "/api?x=1#f" is gone and "http" has become "wss".
  EXPECT_EQ(cfg.backend.presence_url, "wss://u:p@svc.example:8443/v1/presence/ws");
  EXPECT_EQ(cfg.backend.jwks_url, "https://u:p@svc.example:8443/.well-known/jwks.json");
  // The issuer copies the base in full, query and fragment included.
  EXPECT_EQ(cfg.backend.jwt_issuer, cfg.backend.api_base_url);
  EXPECT_EQ(cfg.backend.jwt_audience, "velmarin-connect");
  EXPECT_EQ(cfg.backend.stun_servers, std::vector<std::string>{"stun.velmarin.example:3478"});
  EXPECT_EQ(cfg.admin.listen_address, "127.0.0.1:46901");  // " macos" is not "docker"
  EXPECT_EQ(cfg.admin.allowed_origins[0], " http://a ");
  EXPECT_EQ(cfg.identity.pairing.code, " ABC ");
  EXPECT_EQ(cfg.clients[0].id, "c1");
  EXPECT_EQ(cfg.clients[0].label, "Box");
  EXPECT_EQ(cfg.clients[0].password, " secret ");
  EXPECT_EQ(cfg.clients[0].type, " deluge");
  EXPECT_EQ(cfg.clients[0].auth_state, "unknown");
  EXPECT_TRUE(cfg.clients[0].capabilities.is_object());
  Config again = cfg;
  // A second pass over a copy must change nothing, and comparing whole records covers every field
  // at once.
  Normalize(again);
  EXPECT_EQ(again, cfg);

  // Derived addresses are only filled when empty.
  cfg.backend.api_base_url = "https://other.example";
  // The presence address still points at the old host after this, because it was not empty when
  // the base changed.
  Normalize(cfg);
  EXPECT_EQ(cfg.backend.presence_url, "wss://u:p@svc.example:8443/v1/presence/ws");
}

TEST(DeriveURL, ReplacesPathAndForcesScheme) {
  EXPECT_EQ(DeriveURL("http://h:1/a?q#f", "/v1/presence/ws", "wss"), "wss://h:1/v1/presence/ws");
  // Without a scheme "example.com" parses as a path, not a host. The path is then replaced, which
  // leaves an empty host and three slashes.
  EXPECT_EQ(DeriveURL("example.com", "/v1/presence/ws", "wss"), "wss:///v1/presence/ws");
  // The missing "]" makes the parse fail, which gives the empty text.
  EXPECT_EQ(DeriveURL("http://[::1", "/x", "https"), "");
  // An unparsable base leaves derived fields empty and Validate stops at the base.
  Config cfg = Valid();
  cfg.backend.api_base_url = "http://[::1";
  cfg.backend.presence_url = cfg.backend.jwks_url = "";
  Normalize(cfg);
  EXPECT_EQ(cfg.backend.presence_url, "");
  EXPECT_EQ(Validate(cfg).Text(), "backend.api_base_url is invalid: parse \"http://[::1\": missing ']' in host");
}

// Each row spoils a good record and names the exact message expected. The rows follow the order of
// the checks in Validate, so a new rule belongs at the matching place.
TEST(Validate, EveryRuleInOrder) {
  struct Case {
    const char* name;
    std::function<void(Config&)> mutate;
    std::string want;
  } cases[] = {
      {"schema", [](Config& c) { c.schema_version = 1; }, "schema_version 1 is older than supported version 2"},
      {"platform", [](Config& c) { c.identity.platform = "MacOS"; }, "identity.platform \"MacOS\" is invalid"},
      {"display", [](Config& c) { c.identity.display_name = ""; }, "identity.display_name is required"},
      {"agent", [](Config& c) { c.identity.agent_version = ""; }, "identity.agent_version is required"},
      {"status", [](Config& c) { c.identity.pairing.status = "done"; },
       "identity.pairing.status \"done\" is invalid"},
      {"pending id", [](Config& c) { c.identity.pairing.status = "pending"; },
       "identity.pairing.pairing_id is required while pairing is pending"},
      {"pending code",
       [](Config& c) {
         // From here each pending row fills one field more than the row before, so Validate gets
         // one check further: id, code, private key, then expiry.
         c.identity.pairing.status = "pending";
         c.identity.pairing.pairing_id = "p";
       },
       "identity.pairing.code is required while pairing is pending"},
      {"pending key",
       [](Config& c) {
         c.identity.pairing.status = "pending";
         c.identity.pairing.pairing_id = "p";
         c.identity.pairing.code = "ABC-123";
       },
       "identity.pairing.private_key_pem is required while pairing is pending"},
      {"pending expiry",
       [](Config& c) {
         c.identity.pairing.status = "pending";
         c.identity.pairing.pairing_id = "p";
         c.identity.pairing.code = "ABC-123";
         c.identity.pairing.private_key_pem = "k";
       },
       "identity.pairing.expires_at is required while pairing is pending"},
      {"paired id", [](Config& c) { c.identity.pairing.status = "paired"; },
       "identity.companion_id is required while paired"},
      {"paired refresh",
       [](Config& c) {
         c.identity.pairing.status = "paired";
         c.identity.companion_id = "cmp";
         // The access token is set to show that it does not stand in for the refresh token.
         c.identity.pairing.access_token = "a";
       },
       "identity.pairing.refresh_token is required while paired"},
      {"api", [](Config& c) { c.backend.api_base_url = "example.com"; },
       "backend.api_base_url is invalid: parse \"example.com\": invalid URI for request"},
      {"presence", [](Config& c) { c.backend.presence_url = ""; },
       "backend.presence_url is invalid: parse \"\": empty url"},
      {"jwks", [](Config& c) { c.backend.jwks_url = "127.0.0.1:8080"; },
       "backend.jwks_url is invalid: parse \"127.0.0.1:8080\": invalid URI for request"},
      {"issuer", [](Config& c) { c.backend.jwt_issuer = "x"; },
       "backend.jwt_issuer is invalid: parse \"x\": invalid URI for request"},
      {"audience", [](Config& c) { c.backend.jwt_audience = ""; }, "backend.jwt_audience is required"},
      {"stun", [](Config& c) { c.backend.stun_servers = {"ok:1", "stun.example"}; },
       "backend.stun_servers entry \"stun.example\" is invalid: address stun.example: missing port in address"},
      {"payload cap", [](Config& c) { c.backend.relay_payload_cap_bytes = 0; },
       "backend.relay_payload_cap_bytes must be > 0"},
      {"rate cap", [](Config& c) { c.backend.relay_stats_rate_cap_bps = -1; },
       "backend.relay_stats_rate_cap_bps must be > 0"},
      {"listen", [](Config& c) { c.admin.listen_address = "46901"; },
       "admin.listen_address is invalid: address 46901: missing port in address"},
      {"level", [](Config& c) { c.diagnostics.log_level = "warning"; },
       "diagnostics.log_level \"warning\" is invalid"},
      {"format", [](Config& c) { c.diagnostics.log_format = "xml"; }, "diagnostics.log_format \"xml\" is invalid"},
      {"keep", [](Config& c) { c.diagnostics.keep_diag_events = 0; }, "diagnostics.keep_diag_events must be > 0"},
      {"client id", [](Config& c) { c.clients = {GoodClient("")}; }, "client id is required"},
      {"client label", [](Config& c) { c.clients = {GoodClient("a", "")}; }, "client a label is required"},
      {"client type",
       [](Config& c) {
         // The capital letter is the point: client types are matched exactly and Normalize does
         // not lower-case them.
         c.clients = {GoodClient("a")};
         c.clients[0].type = "qBittorrent";
       },
       "client a type \"qBittorrent\" is invalid"},
      {"client kind",
       [](Config& c) {
         c.clients = {GoodClient("a")};
         c.clients[0].host_kind = "wan";
       },
       "client a host_kind \"wan\" is invalid"},
      {"client host",
       [](Config& c) {
         c.clients = {GoodClient("a")};
         c.clients[0].host = "";
       },
       "client a host is required"},
      {"client port 0",
       [](Config& c) {
         // Zero and 65536 in the next row lie just outside the allowed range of 1 to 65535.
         c.clients = {GoodClient("a")};
         c.clients[0].port = 0;
       },
       "client a port 0 is invalid"},
      {"client port 65536",
       [](Config& c) {
         c.clients = {GoodClient("a")};
         c.clients[0].port = 65536;
       },
       "client a port 65536 is invalid"},
      {"duplicate", [](Config& c) { c.clients = {GoodClient("a"), GoodClient("b"), GoodClient("a")}; },
       "clients[a] has a duplicate id"},
      {"duplicate lacking label", [](Config& c) { c.clients = {GoodClient("a"), GoodClient("a", "")}; },
       "client a label is required"},
  };
  for (const auto& c : cases) {
    // A new record for each row, so changes made by one row cannot hide or cause the error of the
    // next.
    Config cfg = Valid();
    c.mutate(cfg);
    // The row's name is added to the output, as a failed comparison would otherwise not tell which
    // row it was.
    EXPECT_EQ(Validate(cfg).Text(), c.want) << c.name;
  }
}

TEST(Validate, PassesWhatIsFree) {
  Config cfg = Valid();
  cfg.admin.enabled = false;
  // No error is expected while the admin part is off, since the address is then not parsed.
  cfg.admin.listen_address = "nonsense";
  cfg.admin.listen_address = "nonsense";
  // Either side of the colon may be empty; it is a missing colon that Validate refuses.
  cfg.backend.stun_servers = {":3478", "host:"};
  cfg.identity.pairing.status = "pending";
  cfg.identity.pairing.pairing_id = "p";
  cfg.identity.pairing.code = "c";
  cfg.identity.pairing.private_key_pem = "k";
  cfg.identity.pairing.expires_at = base::Instant::FromUnixMilli(0);  // 1970 is set
  cfg.clients = {GoodClient("a"), GoodClient("b")};
  // The lowest and highest ports allowed, to match the two refused ones in the table above.
  cfg.clients[0].port = 1;
  cfg.clients[1].port = 65535;
  EXPECT_FALSE(Validate(cfg)) << Validate(cfg).Text();
  cfg.admin.enabled = true;
  // With the admin part on the address does count, and one without a host is accepted.
  cfg.admin.listen_address = ":46901";
  EXPECT_FALSE(Validate(cfg));
}

TEST(ConfigJson, KeyOrderOmissionsAndInstants) {
  Config cfg = Valid();
  ClientConfig c = GoodClient("c1");
  // The keys are given as z, a and expected as a, z, since this map sorts its keys while the
  // record around it keeps the order of its fields.
  c.capabilities = base::Json{{"z", 1}, {"a", true}};
  cfg.clients = {c};
  std::string out = base::WriteJson(ToJson(cfg));
  // Compares the full text, so key order counts. Empty optional texts such as companion_id and the
  // tokens are absent, while unset instants, the empty auth_state and a null allowed_origins are
  // written.
  EXPECT_EQ(out,
            R"({"schema_version":2,"identity":{"display_name":"Mac","platform":"macos","agent_version":"1.2.25",)"
            R"("pairing":{"status":"unpaired","expires_at":"0001-01-01T00:00:00Z",)"
            R"("access_token_expires_at":"0001-01-01T00:00:00Z","refresh_token_expires_at":"0001-01-01T00:00:00Z"}},)"
            R"("backend":{"api_base_url":"https://api.velmarin.example",)"
            R"("presence_url":"wss://api.velmarin.example/v1/presence/ws",)"
            R"("jwks_url":"https://api.velmarin.example/.well-known/jwks.json",)"
            R"("jwt_issuer":"https://api.velmarin.example","jwt_audience":"velmarin-connect",)"
            R"("stun_servers":["stun.velmarin.example:3478"],"relay_payload_cap_bytes":262144,)"
            R"("relay_stats_rate_cap_bps":8192},"admin":{"enabled":true,"listen_address":"127.0.0.1:46901",)"
            R"("allowed_origins":null},"diagnostics":{"log_level":"info","log_format":"json","keep_diag_events":500},)"
            R"("clients":[{"id":"c1","label":"Box","type":"qbittorrent","host_kind":"local","host":"127.0.0.1",)"
            R"("port":8080,"use_tls":false,"insecure_skip_verify":false,"auth_state":"",)"
            R"("capabilities":{"a":true,"z":1},"last_ok_at":"0001-01-01T00:00:00Z"}]})");
  Config back;
  auto doc = base::ParseJson(out);
  ASSERT_TRUE(doc.ok());
  // Reads into a fresh record. Keys left out on writing keep their initial empty values, which is
  // why the result can equal the original.
  ASSERT_FALSE(FromJson(*doc, back));
  EXPECT_EQ(back, cfg);
}

TEST(ConfigJson, ClientDecodingRules) {
  ClientConfig c;
  // One document tries several rules: "ID" matches id whatever its case, null leaves label alone,
  // and an unknown key is ignored.
  auto doc = base::ParseJson(
      R"({"ID":"x","label":null,"port":9091,"last_ok_at":"2024-05-01T10:30:12.25+02:00","unknown":1})");
  ASSERT_FALSE(FromJson(*doc, c));
  EXPECT_EQ(c.id, "x");
  EXPECT_EQ(c.port, 9091);
  // The offset is folded into UTC: 10:30:12.25 at +02:00 becomes 08:30:12.25Z, with the fraction
  // kept.
  EXPECT_EQ(base::FormatRFC3339(c.last_ok_at), "2024-05-01T08:30:12.25Z");
  // A number inside quotes is not converted, and 1.5 in the next check is refused rather than
  // rounded. The texts follow the wording of Go's JSON decoder and name the record and the key.
  EXPECT_EQ(FromJson(*base::ParseJson(R"({"port":"1"})"), c).Text(),
            "json: cannot unmarshal string into Go struct field ClientConfig.port of type int");
  EXPECT_EQ(FromJson(*base::ParseJson(R"({"port":1.5})"), c).Text(),
            "json: cannot unmarshal number 1.5 into Go struct field ClientConfig.port of type int");
}

}  // namespace
}  // namespace vc::config
