// The reply shapes the desktop app and the dashboard read: exact bytes for
// each record, secrets never written, and kept replies that follow every
// change of what they show.
#include <gtest/gtest.h>

#include "companion/internal/adminapi/cached_replies.h"
#include "companion/internal/adminapi/records.h"

namespace vc::adminapi {
namespace {

// The text an unset time is written as. Reply times are not left out when unset, so the expected
// strings below splice this in wherever a record keeps its default.
constexpr const char* kZero = "0001-01-01T00:00:00Z";

// Gives the private key and both tokens marker values that the tests can search for. The pairing
// expiry and the refresh token's expiry stay unset, so they show up as the zero time.
config::PairingState PairingWithSecrets() {
  config::PairingState p;
  p.status = "paired";
  p.public_key_pem = "PUB";
  p.private_key_pem = "PRIVATE";
  p.access_token = "AT";
  p.refresh_token = "RT";
  // These seconds are 2024-05-01T08:30:12Z, and the 500000000 nanoseconds add half a second. The
  // expected text ends in "12.5Z", so trailing zeros of the fraction are dropped.
  p.access_token_expires_at = base::Instant::FromUnix(1714552212, 500000000);
  return p;
}

config::ClientConfig ClientWithSecrets() {
  config::ClientConfig c;
  c.id = "c1";
  c.label = "NAS <1>";
  c.type = "transmission";
  c.host_kind = "local";
  c.host = "127.0.0.1";
  c.port = 9091;
  c.username = "u";
  c.password = "PASSWORD";
  c.api_key = "APIKEY";
  c.auth_state = "ok";
  return c;
}

// Compares whole strings, so member order, left-out members, escaping and time format are all
// fixed; parsing the replies first would hide such changes.
TEST(AdminRecords, EachReplyIsWrittenExactly) {
  struct Case {
    std::string name, got, want;
  };
  // The session id, disconnect reason and last error stay empty and so are missing from the
  // expected text, while the four unset times are still written.
  BackendStatus backend;
  backend.pairing_status = "paired";
  backend.presence_state = PresenceState::kConnected;
  backend.heartbeat_interval_s = 30;
  backend.reconnect_attempts = 2;
  config::DiagEvent event{.id = 7, .level = "warn", .code = "client.probe", .message = "a & b"};
  event.occurred_at = base::Instant::FromUnix(1714552212, 0);
  // The presence state is left unset here and is written as an empty string, unlike the empty
  // session id and error texts, which are omitted.
  HealthSummary health;
  health.status = "healthy";
  health.checked_at = base::Instant::FromUnix(1714552212, 0);
  health.connection.mode = "local_ready";
  health.connection.local_listener_ready = true;
  health.pairing.status = "paired";
  // Only the total is set, and the expected text has healthy, degraded and unknown at 0 beside one
  // listed client: the writer copies the counts and does not work them out from the list.
  health.clients.total = 1;
  // Filled by position: id, label, type, auth state, last ok time, last error. Swapping two text
  // members of ClientHealth would still compile but put these values under other keys.
  health.clients.clients.push_back({"c1", "NAS", "transmission", "ok", {}, "down"});

  const std::vector<Case> cases = {
      {"backend", WriteReply(backend),
       std::string(R"({"pairing_status":"paired","presence_state":"connected","heartbeat_interval_s":30,)") +
           R"("last_connect_at":")" + kZero + R"(","last_disconnect_at":")" + kZero + R"(","last_refresh_at":")" +
           kZero + R"(","last_frame_at":")" + kZero + R"(","reconnect_attempts":2})"},
      {"pairing", WriteReply(PairingWithSecrets()),
       std::string(R"({"status":"paired","expires_at":")") + kZero +
           R"(","public_key_pem":"PUB","access_token_expires_at":"2024-05-01T08:30:12.5Z",)" +
           R"("refresh_token_expires_at":")" +
           kZero + R"("})"},
      {"client", WriteReply(ClientWithSecrets()),
       std::string(R"({"id":"c1","label":"NAS \u003c1\u003e","type":"transmission","host_kind":"local",)") +
           R"("host":"127.0.0.1","port":9091,"username":"u","use_tls":false,"insecure_skip_verify":false,)" +
           R"("auth_state":"ok","last_ok_at":")" + kZero + R"("})"},
      {"clients", WriteReply(std::vector<config::ClientConfig>{}), "[]"},
      {"events", WriteReply(EventList::Of({event})),
       R"([{"id":7,"level":"warn","code":"client.probe","message":"a \u0026 b",)"
       R"("occurred_at":"2024-05-01T08:30:12Z"}])"},
      {"health", WriteReply(health),
       std::string(R"({"status":"healthy","checked_at":"2024-05-01T08:30:12Z","connection":{"mode":"local_ready",)") +
           R"("presence_state":"","local_listener_ready":true,"local_candidate_count":0,"last_connect_at":")" + kZero +
           R"(","last_disconnect_at":")" + kZero +
           R"("},"pairing":{"status":"paired","trust_owner_known":false},"clients":{"total":1,"healthy":0,)" +
           R"("degraded":0,"unknown":0,"clients":[{"id":"c1","label":"NAS","type":"transmission","auth_state":"ok",)" +
           R"("last_ok_at":")" + kZero + R"(","last_error":"down"}]},"recent_errors":[]})"},
      {"deleted", WriteReply(DeletedClient{"c1"}), R"({"deleted":"c1"})"},
      {"liveness", WriteReply(Liveness{base::Instant::FromUnix(1714552212, 500000000)}),
       R"({"ok":true,"ts":"2024-05-01T08:30:12.5Z"})"},
      {"ok", OkReply(), R"({"ok":true})"},
      {"link", *WriteReply(PairingLink{"ABC-123", "https://w/p?code=ABC-123&s=x", "velmarin://p", "src", "/qr"}),
       R"({"code":"ABC-123","web_url":"https://w/p?code=ABC-123\u0026s=x","app_url":"velmarin://p",)"
       R"("source":"src","qr_image_url":"/qr"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// Secrets sit at three depths of the snapshot: in the pairing under identity, in the client list
// and in the local network record. One search over the whole text covers them all.
TEST(AdminRecords, SnapshotKeepsItsOrderAndLeavesSecretsOut) {
  Snapshot s;
  s.state = State::kRunning;
  s.db_path = "/d/state.db";
  s.admin_address = "127.0.0.1:46901";
  s.identity.display_name = "Den";
  s.identity.pairing = PairingWithSecrets();
  s.clients = {ClientWithSecrets()};
  s.registered_adapters = {"qbittorrent"};
  s.local_network.lan_nonce = "NONCE";
  s.local_network.listen_port = 4100;
  const std::string text = WriteReply(s);
  // The two-letter tokens are searched for with their quotes, as a whole JSON string, because such
  // short text could turn up inside another value. The longer markers are distinct enough to
  // search for bare.
  for (const char* secret : {"PRIVATE", "\"AT\"", "\"RT\"", "PASSWORD", "APIKEY", "NONCE"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  auto j = base::OrderedJson::parse(text);
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  // The top-level last_error is empty and therefore absent from the list, while stopped_at is
  // unset and still present.
  EXPECT_EQ(keys, (std::vector<std::string>{"state", "db_path", "schema_version", "default_config_created",
                                            "started_at", "stopped_at", "admin_address", "identity", "backend",
                                            "admin", "diagnostics", "clients", "registered_adapters",
                                            "local_network", "backend_status"}));
  // Shows that the nested records are still written with their public members, so dropping a whole
  // record to hide its secret would fail here.
  EXPECT_EQ(j["local_network"]["listen_port"], 4100);
  EXPECT_EQ(j["identity"]["pairing"]["public_key_pem"], "PUB");
}

// A kept reply is the same text a fresh writing gives, after any change; the
// health summary's check time is never kept.
TEST(AdminRecords, CachedRepliesFollowEveryChange) {
  CachedReplies replies;
  Snapshot s;
  s.state = State::kStarting;
  // The first write has nothing kept, the second repeats an equal snapshot, and the third differs
  // in its state alone, which must be enough to displace the kept text.
  EXPECT_EQ(replies.Write(s), WriteReply(s));
  EXPECT_EQ(replies.Write(s), WriteReply(s));
  s.state = State::kRunning;
  EXPECT_EQ(replies.Write(s), WriteReply(s));

  HealthSummary h;
  h.status = "degraded";
  h.recent_errors.push_back(config::DiagEvent{.id = 1, .level = "error"});
  // An event's checked_at-like text must not be taken for the summary's own.
  h.recent_errors.back().message = R"("checked_at":"0001-01-01T00:00:00Z")";
  // The time moves on by one second and then repeats while the rest of the summary stays equal, so
  // a reply with an earlier check time would fail in the second round.
  for (int64_t sec : {1714552212, 1714552213, 1714552213}) {
    h.checked_at = base::Instant::FromUnix(sec, 0);
    EXPECT_EQ(replies.Write(h), WriteReply(h)) << sec;
  }
  // Now the check time stays at its last value and only the status changes.
  h.status = "healthy";
  EXPECT_EQ(replies.Write(h), WriteReply(h));

  // A default list holds a null pointer and a count of 0, and is written like an empty one.
  EXPECT_EQ(replies.Write(EventList{}), "[]");
  // A new list, or fewer of the same list's newest events.
  auto events = EventList::Of({config::DiagEvent{.id = 2, .code = "x"}, config::DiagEvent{.id = 3, .code = "y"}});
  EXPECT_EQ(replies.Write(events), WriteReply(events));
  // The pointer stays the same, and EventList compares pointer and count, so the count alone makes
  // this a different input. The list runs oldest first, so the one newest event is id 3 and id 2
  // must be gone.
  events.count = 1;
  EXPECT_EQ(replies.Write(events), WriteReply(events));
  EXPECT_EQ(WriteReply(events).find("\"id\":2"), std::string::npos);

  BackendStatus b;
  EXPECT_EQ(replies.Write(b), WriteReply(b));
  b.reconnect_attempts = 1;
  EXPECT_EQ(replies.Write(b), WriteReply(b));
}

}  // namespace
}  // namespace vc::adminapi
