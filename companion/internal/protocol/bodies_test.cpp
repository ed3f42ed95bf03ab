/*
 * Pins the JSON text of the protocol's message bodies and checks that records survive the way
 * back. A table of literals fixes key names, key order and which empty fields are dropped; the
 * round-trip test feeds the output of EncodeBody to DecodeBody and compares records; a third group
 * gives hand-written JSON to DecodeBody to fix what is tolerated and what is refused. The torrent
 * list has a separate test that builds its expected text from single summaries. The last test
 * holds the capability list and the control result kinds. The tests share only fixture builders
 * and helpers, so none depends on another having run.
 */
#include "companion/internal/protocol/bodies.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "companion/internal/protocol/kinds.h"

namespace vc::protocol {
namespace {

// A failed encoding is recorded as a test failure, yet a string still comes back, so the caller
// carries on with its own comparison. EXPECT_TRUE is used because the fatal ASSERT form works only
// in functions that return void.
template <class T>
std::string Encoded(const T& body) {
  base::Result<std::string> json = EncodeBody(body);
  // The text after << is evaluated only when the check fails, so error() is not asked of a
  // successful result.
  EXPECT_TRUE(json.ok()) << json.error().Text();
  return json.ok() ? *json : "";
}

TorrentSummary FullTorrent() {
  return TorrentSummary{.client_id = "c1",
                        .hash = "abc",
                        .name = "Debian <iso>",
                        .state = "downloading",
                        .progress = 0.5,
                        .size_bytes = 100,
                        .downloaded_bytes = 50,
                        .uploaded_bytes = 7,
                        .download_speed_bps = 10,
                        .upload_speed_bps = 2,
                        .eta_sec = 0,
                        .peers = 3,
                        .seeds = 4,
                        .added_at = 1700000000000,
                        .completed_at = std::nullopt,
                        .save_path = "/data",
                        .labels = {"linux"}};
}

// Fills capabilities, last_ok_at and last_error, whose keys vanish when they are unset: the full
// hello row builds a client without them and expects none of the three.
PresenceClient FullClient() {
  return PresenceClient{.id = "0123456789abcdef",
                        .label = "NAS",
                        .type = "qbittorrent",
                        .auth_state = "ok",
                        .capabilities = {"torrent.list"},
                        .host_kind = "lan",
                        .host = "192.168.1.5",
                        .port = 8080,
                        .last_ok_at = 1700000000000,
                        .last_error = "timeout"};
}

// Key order and the three kinds of emptiness, record by record.
TEST(Bodies, EncodedForms) {
  // The rows encode different body types, so each hides its own Encoded<T> call behind one plain
  // signature. Being a callable also delays the encoding until the loop has named the row.
  struct Case {
    const char* name;
    std::function<std::string()> encode;
    // Compared byte for byte, so a reordered key fails just as a wrong value does.
    std::string want;
  };
  // An empty field ends in one of three ways. It is written empty, as caps is with [] in the least
  // hello; it is dropped, as display_name, lan_nonce and clients are in that same row; or, if
  // optional, it is dropped only while it has no value, so a last_seen_at of 0 is still written in
  // the first update row.
  const Case cases[] = {
      {"hello, least", [] { return Encoded(PresenceHelloBody{.device_id = "d", .agent_version = "1.0"}); },
       R"({"device_id":"d","agent_version":"1.0","caps":[]})"},
      {"hello, full",
       [] {
         // Designated initialisers must follow the declaration order of the fields, and the
         // expected keys come in that same order: local_candidates stands between caps and
         // lan_nonce in both.
         return Encoded(PresenceHelloBody{
             .device_id = "d",
             .display_name = "Den",
             .agent_version = "1.0",
             .caps = {"pairing.code.v1"},
             .local_candidates = {{.host = "10.0.0.2", .port = 4100, .family = "ipv4"}},
             .lan_nonce = "nonce",
             .clients = {PresenceClient{.id = "c", .label = "L", .type = "deluge",
                                        .auth_state = "unknown", .host_kind = "local",
                                        .host = "127.0.0.1", .port = 8112}}});
       },
       R"({"device_id":"d","display_name":"Den","agent_version":"1.0","caps":["pairing.code.v1"],)"
       R"("local_candidates":[{"host":"10.0.0.2","port":4100,"family":"ipv4"}],"lan_nonce":"nonce",)"
       R"("clients":[{"id":"c","label":"L","type":"deluge","auth_state":"unknown","host_kind":"local",)"
       R"("host":"127.0.0.1","port":8112}]})"},
      {"presence client, full", [] { return Encoded(FullClient()); },
       R"({"id":"0123456789abcdef","label":"NAS","type":"qbittorrent","auth_state":"ok",)"
       R"("capabilities":["torrent.list"],"host_kind":"lan","host":"192.168.1.5","port":8080,)"
       R"("last_ok_at":1700000000000,"last_error":"timeout"})"},
      {"ack", [] { return Encoded(PresenceAckBody{.session_id = "p", .server_time = 1, .heartbeat_interval = 25}); },
       R"({"session_id":"p","server_time":1,"heartbeat_interval_s":25})"},
      {"heartbeat", [] { return Encoded(PresenceHeartbeatBody{.at = 3}); }, R"({"at":3})"},
      {"update as the companion sends it",
       [] {
         // The false flags and the 0 are set on purpose: these fields are optional, so a given
         // value is written even when it is false or zero. The next row leaves them unset and
         // keeps only device_id and online, which is written as false without being set. Note that
         // local_reach travels under the key local_reachable.
         return Encoded(PresenceUpdateBody{.device_id = "d", .online = true, .direct_capable = false,
                                           .local_reach = false, .last_seen_at = 0});
       },
       R"({"device_id":"d","online":true,"direct_capable":false,"local_reachable":false,"last_seen_at":0})"},
      {"update, optional flags unset", [] { return Encoded(PresenceUpdateBody{.device_id = "d"}); },
       R"({"device_id":"d","online":false})"},
      {"update, every key",
       [] {
         // The nested client sets nothing but its id, yet label, type, auth_state, host_kind, host
         // and port are all written, as empty texts and 0. Those keys are therefore required
         // inside a list as well, unlike the ones FullClient adds.
         return Encoded(PresenceUpdateBody{.device_id = "d", .display_name = "n", .online = true,
                                           .direct_capable = true, .relay_active = true,
                                           .local_reach = true, .last_seen_at = 5,
                                           .clients = {PresenceClient{.id = "c"}}});
       },
       R"({"device_id":"d","display_name":"n","online":true,"direct_capable":true,"relay_active":true,)"
       R"("local_reachable":true,"last_seen_at":5,"clients":[{"id":"c","label":"","type":"",)"
       R"("auth_state":"","host_kind":"","host":"","port":0}]})"},
      {"bye without reason", [] { return Encoded(PresenceByeBody{}); }, "{}"},
      {"bye", [] { return Encoded(PresenceByeBody{.reason = "shutdown"}); }, R"({"reason":"shutdown"})"},
      {"ping", [] { return Encoded(DiagPingBody{.at = -1}); }, R"({"at":-1})"},
      {"pong", [] { return Encoded(DiagPongBody{.at = 1, .received_at = 2}); }, R"({"at":1,"received_at":2})"},
      {"offer", [] { return Encoded(SignalOfferBody{.session_id = "s"}); },
       R"({"session_id":"s","companion_id":"","auth_nonce":""})"},
      {"abort keeps empty keys", [] { return Encoded(SignalAbortBody{}); }, R"({"session_id":"","reason":""})"},
      {"probe, least", [] { return Encoded(SignalProbeBody{}); }, R"({"lan_nonce":""})"},
      {"probe, full", [] { return Encoded(SignalProbeBody{.session_id = "s", .lan_nonce = "n", .access_token = "t"}); },
       R"({"session_id":"s","lan_nonce":"n","access_token":"t"})"},
      {"probe ok", [] { return Encoded(SignalProbeOKBody{.received_at = 4}); }, R"({"received_at":4})"},
      {"list for all clients", [] { return Encoded(TorrentListBody{}); }, "{}"},
      {"list for one client", [] { return Encoded(TorrentListBody{.client_id = "c"}); }, R"({"client_id":"c"})"},
      {"empty list result", [] { return Encoded(TorrentListResultBody{}); }, R"({"torrents":[]})"},
      {"torrent, full", [] { return Encoded(FullTorrent()); },
       R"({"client_id":"c1","hash":"abc","name":"Debian \u003ciso\u003e","state":"downloading",)"
       R"("progress":0.5,"size_bytes":100,"downloaded_bytes":50,"uploaded_bytes":7,"dl_speed_bps":10,)"
       R"("up_speed_bps":2,"eta_s":0,"peers":3,"seeds":4,"added_at":1700000000000,"save_path":"/data",)"
       R"("labels":["linux"]})"},
      {"torrent, least, whole progress", [] { return Encoded(TorrentSummary{.progress = 1}); },
       R"({"client_id":"","hash":"","name":"","state":"","progress":1,"size_bytes":0,)"
       R"("downloaded_bytes":0,"uploaded_bytes":0,"dl_speed_bps":0,"up_speed_bps":0,"peers":0,"seeds":0})"},
      {"control", [] { return Encoded(TorrentControlBody{.torrents = {{.client_id = "c", .hash = "h"}}}); },
       R"({"torrents":[{"client_id":"c","hash":"h"}]})"},
      {"control, none", [] { return Encoded(TorrentControlBody{}); }, R"({"torrents":[]})"},
      {"control result", [] { return Encoded(TorrentControlResultBody{.updated = 2}); }, R"({"updated":2})"},
      {"control result with errors",
       [] { return Encoded(TorrentControlResultBody{.errors = {{.hash = "", .error = "load failed"}}}); },
       R"({"updated":0,"errors":[{"hash":"","error":"load failed"}]})"},
      {"add magnet, least", [] { return Encoded(TorrentAddMagnetBody{.client_id = "c", .magnet = "magnet:?xt=1&dn=2"}); },
       R"({"client_id":"c","magnet":"magnet:?xt=1\u0026dn=2"})"},
      {"add magnet, full",
       [] {
         // With save_path, labels and paused unset, as in the least row, all three keys disappear.
         // Once set they follow magnet in this order, with paused last.
         return Encoded(TorrentAddMagnetBody{.client_id = "c", .magnet = "m", .save_path = "/d",
                                             .labels = {"a", "b"}, .paused = true});
       },
       R"({"client_id":"c","magnet":"m","save_path":"/d","labels":["a","b"],"paused":true})"},
      {"add file, full",
       [] {
         // data and upload_ticket are filled together to fix the place of each key. The least row
         // has neither and shows that both are dropped, while client_id and name remain.
         return Encoded(TorrentAddFileBody{.client_id = "c", .name = "x.torrent", .data = "ZA==",
                                           .upload_ticket = "t", .save_path = "/d", .labels = {"l"},
                                           .paused = true});
       },
       R"({"client_id":"c","name":"x.torrent","data":"ZA==","upload_ticket":"t","save_path":"/d",)"
       R"("labels":["l"],"paused":true})"},
      {"add file, least", [] { return Encoded(TorrentAddFileBody{.client_id = "c", .name = "n"}); },
       R"({"client_id":"c","name":"n"})"},
      {"add result, refused", [] { return Encoded(TorrentAddResultBody{.error = "Fails."}); },
       R"({"accepted":false,"error":"Fails."})"},
      {"add result, accepted", [] { return Encoded(TorrentAddResultBody{.hash = "h", .accepted = true}); },
       R"({"hash":"h","accepted":true})"},
      {"prefs, one flag set to false", [] { return Encoded(TorrentPrefs{.alt_speed_enabled = false}); },
       R"({"alt_speed_enabled":false})"},
      {"prefs, all",
       [] {
         // A download limit of 0 is written, so a limit of 0 stays distinct from one that was not
         // given. With nothing set, the prefs result row expects "prefs":{}. The limits travel
         // under the shorter keys dl_limit_bps and up_limit_bps.
         return Encoded(TorrentPrefs{.download_limit_bps = 0, .upload_limit_bps = 2,
                                     .alt_speed_enabled = true, .max_active_downloads = 3});
       },
       R"({"dl_limit_bps":0,"up_limit_bps":2,"alt_speed_enabled":true,"max_active_downloads":3})"},
      {"get prefs", [] { return Encoded(TorrentGetPrefsBody{}); }, R"({"client_id":""})"},
      {"prefs result", [] { return Encoded(TorrentPrefsResultBody{.client_id = " c "}); },
       R"({"client_id":" c ","prefs":{}})"},
      {"companion status, no clients",
       [] { return Encoded(CompanionStatusBody{.companion_id = "i", .agent_version = "v", .path = "offline"}); },
       R"({"companion_id":"i","agent_version":"v","uptime_s":0,"clients":[],"path":"offline"})"},
      {"companion status, full",
       [] {
         // The two clients are opposites: the first is reachable and has no last_error, the second
         // leaves reachable unset and has one. The text shows that reachable is written as false
         // and not dropped, whereas last_error appears only where it was set. Likewise uptime_s is
         // written even as 0, which the row without clients shows.
         return Encoded(CompanionStatusBody{
             .companion_id = "i", .agent_version = "v", .uptime_s = 9,
             .clients = {{.id = "c", .type = "deluge", .label = "L", .reachable = true},
                         {.id = "d", .type = "transmission", .label = "M", .last_error = "down"}},
             .path = "relay_ready", .last_error = "x"});
       },
       R"({"companion_id":"i","agent_version":"v","uptime_s":9,"clients":[{"id":"c","type":"deluge",)"
       R"("label":"L","reachable":true},{"id":"d","type":"transmission","label":"M","reachable":false,)"
       R"("last_error":"down"}],"path":"relay_ready","last_error":"x"})"},
      {"http request",
       [] {
         return Encoded(HTTPProxyRequestBody{.client_id = "c", .request_id = "r", .method = "GET",
                                             .path_with_query = "/api?a=1&b=2",
                                             .headers = {{"X-B", {"2"}}, {"Accept", {"a", "b"}}},
                                             .body_base64 = "eA==", .body_ticket = "t"});
       },
       R"({"client_id":"c","request_id":"r","method":"GET","path_with_query":"/api?a=1\u0026b=2",)"
       R"("headers":{"Accept":["a","b"],"X-B":["2"]},"body_base64":"eA==","body_ticket":"t"})"},
      {"http response without headers or body",
       [] { return Encoded(HTTPProxyResponseBody{.client_id = "c", .request_id = "r", .status = 204}); },
       R"({"client_id":"c","request_id":"r","status":204,"headers":{}})"},
      {"http response",
       [] {
         // The + in the base64 text passes through as it is, unlike <, > and &. An empty header
         // map is not dropped: the 204 row expects "headers":{} but no body_base64.
         return Encoded(HTTPProxyResponseBody{.client_id = "c", .request_id = "r", .status = 200,
                                              .headers = {{"Content-Type", {"text/html"}}},
                                              .body_base64 = "PGI+"});
       },
       R"({"client_id":"c","request_id":"r","status":200,"headers":{"Content-Type":["text/html"]},)"
       R"("body_base64":"PGI+"})"},
      {"http error", [] { return Encoded(HTTPProxyErrorBody{.code = "relay_failed"}); },
       R"({"client_id":"","request_id":"","code":"relay_failed","message":""})"},
      {"error without details", [] { return Encoded(ErrorBody{.code = "bad_request", .message = "m"}); },
       R"({"code":"bad_request","message":"m"})"},
      {"error with details, keys sorted",
       [] {
         // details is free-form JSON whose keys are sorted at both depths: z, client_id, n become
         // client_id, n, z, and inside n the pair b, a becomes a, b. The double 2.0 is written as
         // 2, and a null member is kept rather than dropped.
         return Encoded(ErrorBody{.code = "client_not_found", .message = "m",
                                  .details = base::Json{{"z", 1}, {"client_id", "c"}, {"n", {{"b", 2.0}, {"a", nullptr}}}}});
       },
       R"({"code":"client_not_found","message":"m","details":{"client_id":"c","n":{"a":null,"b":2},"z":1}})"},
  };
  for (const Case& c : cases) {
    // Puts the row's name into failure messages, including one raised inside Encoded while
    // encode() runs.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.encode(), c.want);
  }
}

// Each record comes back equal after a trip through its JSON form.
template <class T>
void ExpectRoundTrip(const T& body) {
  // Decoding starts from a default-built record, so a field that the encoder left out must equal
  // its default for the comparison to hold. A field that both directions ignore is caught only if
  // the caller gave it some other value, so a new field should be set in the records passed here.
  const std::string json = Encoded(body);
  T back{};
  base::Error err = DecodeBody(json, back);
  // An Error converts to true when it holds an error, so false means success. The check is not
  // fatal, and the comparison below runs either way.
  EXPECT_FALSE(err) << err.Text();
  EXPECT_EQ(back, body) << json;
}

// The expected text is joined from single encodings instead of being spelled out, so changing one
// of the two writers alone makes this test fail.
TEST(Bodies, TorrentListIsWrittenAsItsSummariesAre) {
  // The list has a writer of its own; each entry must read exactly as the
  // summary record's encoding, whatever its texts, numbers and optional fields.
  TorrentSummary bare{.client_id = "c2", .hash = "h", .name = "", .state = "paused"};
  TorrentSummary odd = FullTorrent();
  odd.name = "q\"uote\\ <&> \u2028 \xFF end";
  odd.save_path = "/srv/d\u00e9j\u00e0";
  odd.labels = {"a", "<b>", ""};
  // Reverses the optionals of FullTorrent: completed_at now has a value and eta_sec has none, so
  // both states of both fields pass through the list writer.
  odd.completed_at = 1700000000000;
  odd.eta_sec.reset();
  odd.size_bytes = -1;
  std::vector<TorrentSummary> list = {FullTorrent(), bare, odd};
  // Covers different number shapes: whole values, a short fraction, a third, which has no finite
  // decimal form, and very small and very large magnitudes, where a number writer may switch to an
  // exponent.
  for (double progress : {0.0, 1.0, 0.1, 1.0 / 3, 1e-7, 1e21, 123456.75}) {
    TorrentSummary t = FullTorrent();
    t.progress = progress;
    list.push_back(t);
  }
  std::string want = R"({"torrents":[)";
  // Puts a comma before each entry except the first. The list holds 3 + 7 = 10 summaries, which
  // gives nine commas between them.
  for (std::size_t i = 0; i < list.size(); ++i) want += (i ? "," : "") + Encoded(list[i]);
  want += "]}";
  EXPECT_EQ(Encoded(TorrentListResultBody{.torrents = list}), want);

  // JSON has no way to write NaN, so the encoding must fail. The bad number sits in the second
  // entry, behind a good one, and one such entry must make the whole list fail.
  list[1].progress = std::nan("");
  base::Result<std::string> refused = EncodeBody(TorrentListResultBody{.torrents = list});
  // Fatal, because the next line reads the error of a failed result.
  ASSERT_FALSE(refused.ok());
  // The list must pass on the same message that the lone summary gives, without adding the entry's
  // position.
  EXPECT_EQ(refused.error().Text(), EncodeBody(list[1]).error().Text());
}

TEST(Bodies, RoundTrips) {
  // caps takes the real list, so all twelve names pass through the list reader, and the nested
  // client carries its optional fields.
  ExpectRoundTrip(PresenceHelloBody{.device_id = "d", .display_name = "n", .agent_version = "1",
                                    .caps = Capabilities(),
                                    .local_candidates = {{.host = "h", .port = 1, .family = "ipv4"}},
                                    .lan_nonce = "x", .clients = {FullClient()}});
  // The interval of -1 must return unchanged, so neither direction may clamp or reject a negative
  // number.
  ExpectRoundTrip(PresenceAckBody{.session_id = "s", .server_time = 5, .heartbeat_interval = -1});
  // An empty optional is not equal to one holding false or 0. If the encoder dropped these values,
  // the decoded fields would have no value and the comparison would fail.
  ExpectRoundTrip(PresenceUpdateBody{.device_id = "d", .online = true, .direct_capable = false,
                                     .relay_active = true, .local_reach = false, .last_seen_at = 0,
                                     .clients = {FullClient()}});
  ExpectRoundTrip(SignalOfferBody{.session_id = "s", .companion_id = "c", .auth_nonce = "n"});
  // 0.1 has no exact binary form, so the text must carry enough digits to give back the very same
  // double. The second summary also leaves its optional fields unset.
  ExpectRoundTrip(TorrentListResultBody{.torrents = {FullTorrent(), TorrentSummary{.progress = 0.1}}});
  ExpectRoundTrip(TorrentControlBody{.torrents = {{.client_id = "c", .hash = "h"}}});
  ExpectRoundTrip(TorrentControlResultBody{.updated = 1, .errors = {{.hash = "h", .error = "e"}}});
  ExpectRoundTrip(TorrentAddFileBody{.client_id = "c", .name = "n", .data = "ZA==", .labels = {"a"},
                                     .paused = true});
  // The prefs not named here must come back without a value, not as 0 or false.
  ExpectRoundTrip(TorrentPrefsBody{.client_id = "c",
                                   .prefs = {.download_limit_bps = 1, .alt_speed_enabled = false}});
  ExpectRoundTrip(CompanionStatusBody{.companion_id = "i", .uptime_s = 3,
                                      .clients = {{.id = "c", .reachable = true, .last_error = "e"}},
                                      .path = "local_ready"});
  // Header A has an empty text as its second value and B has no values at all. Both must survive:
  // B has to return as a name with an empty list, not as a missing header.
  ExpectRoundTrip(HTTPProxyRequestBody{.client_id = "c", .method = "POST",
                                       .headers = {{"A", {"1", ""}}, {"B", {}}}, .body_ticket = "t"});
  ExpectRoundTrip(HTTPProxyResponseBody{.status = 302, .headers = {{"Location", {"/x"}}}});
  ExpectRoundTrip(ErrorBody{.code = "c", .message = "m", .details = base::Json{{"client_id", "x"}}});
}

// The accepting cases come first and mostly compare whole records, so a field changed by mistake
// fails too. The refusals follow as a table.
TEST(Bodies, DecodingIsLenientAboutAbsenceAndStrictAboutTypes) {
  // A probe without session_id or access_token decodes; its checks live elsewhere.
  SignalProbeBody probe;
  ASSERT_FALSE(DecodeBody(R"({"lan_nonce":"n"})", probe));
  EXPECT_EQ(probe, SignalProbeBody{.lan_nonce = "n"});

  // Keys match ignoring case, unknown keys and nulls leave fields alone.
  TorrentAddMagnetBody add{.save_path = "/keep"};
  // save_path starts as /keep so that a null that leaves the field alone can be told from one that
  // clears it.
  ASSERT_FALSE(DecodeBody(R"({"Client_ID":"c","MAGNET":"m","save_path":null,"x":[1]})", add));
  // The preprocessor splits macro arguments at commas, and braces do not protect them, hence the
  // extra parentheses. The probe above has a single field and no comma, so it needs none.
  EXPECT_EQ(add, (TorrentAddMagnetBody{.client_id = "c", .magnet = "m", .save_path = "/keep"}));

  // Optional values: null means no value, false and 0 are values.
  PresenceUpdateBody update;
  ASSERT_FALSE(DecodeBody(R"({"direct_capable":false,"relay_active":null,"last_seen_at":0})", update));
  // An empty optional does not equal false, so this also shows that the key was read.
  EXPECT_EQ(update.direct_capable, false);
  EXPECT_FALSE(update.relay_active.has_value());
  EXPECT_EQ(update.last_seen_at, 0);

  // Nested prefs, headers with a null list and a null value.
  TorrentPrefsBody prefs;
  ASSERT_FALSE(DecodeBody(R"({"client_id":"c","prefs":{"up_limit_bps":5}})", prefs));
  // Comparing the whole record shows that one key in the nested object leaves the other prefs
  // without a value.
  EXPECT_EQ(prefs.prefs, TorrentPrefs{.upload_limit_bps = 5});
  HTTPProxyRequestBody req;
  ASSERT_FALSE(DecodeBody(R"({"headers":{"A":null,"B":["x",null]}})", req));
  // Null has two meanings here. As a header's value it gives a name with an empty list; as an
  // element of a list it gives an empty text, so B keeps two elements instead of shrinking to one.
  EXPECT_EQ(req.headers, (HTTPHeaders{{"A", {}}, {"B", {"x", ""}}}));

  ErrorBody error;
  ASSERT_FALSE(DecodeBody(R"({"code":"c","details":{"k":[1,2]}})", error));
  // A nested array arrives as it was written, since details has no fixed shape to check it
  // against.
  EXPECT_EQ(error.details, (base::Json{{"k", {1, 2}}}));

  // Each callable builds a target of its own type and lets only the error out, so rows for
  // different bodies fit in one table.
  struct Bad {
    const char* name;
    std::function<base::Error()> decode;
    // Only the start of the message is compared. A row may stop at the JSON type word or go on to
    // fix the field and type names as well, such as []TorrentRef for a list.
    std::string want_prefix;
  };
  // Nothing is converted between types: "1" is no integer and 1 is no bool. All rows but the last
  // two hold valid JSON of the wrong type; those two are cut short, and "{" and an empty text
  // expect the same syntax message.
  const Bad bad[] = {
      {"float for an integer", [] { DiagPingBody b; return DecodeBody(R"({"at":1.5})", b); },
       "json: cannot unmarshal number"},
      {"text for an integer", [] { DiagPingBody b; return DecodeBody(R"({"at":"1"})", b); },
       "json: cannot unmarshal string"},
      {"number for a text", [] { TorrentListBody b; return DecodeBody(R"({"client_id":1})", b); },
       "json: cannot unmarshal number"},
      {"object for a list",
       [] { TorrentControlBody b; return DecodeBody(R"({"torrents":{"client_id":"c"}})", b); },
       "json: cannot unmarshal object into Go struct field TorrentControlBody.torrents of type []TorrentRef"},
      {"bad element in a list",
       [] { TorrentControlBody b; return DecodeBody(R"({"torrents":[{"hash":5}]})", b); },
       "json: cannot unmarshal number"},
      {"text for nested prefs",
       [] { TorrentPrefsBody b; return DecodeBody(R"({"prefs":"fast"})", b); },
       "json: cannot unmarshal string"},
      {"bad value in nested prefs",
       [] { TorrentPrefsBody b; return DecodeBody(R"({"prefs":{"alt_speed_enabled":1}})", b); },
       "json: cannot unmarshal number"},
      {"header value not a list",
       [] { HTTPProxyResponseBody b; return DecodeBody(R"({"headers":{"A":"x"}})", b); },
       "json: cannot unmarshal string into Go struct field HTTPProxyResponseBody.headers of type []string"},
      {"headers not an object",
       [] { HTTPProxyResponseBody b; return DecodeBody(R"({"headers":[]})", b); },
       "json: cannot unmarshal array into Go struct field HTTPProxyResponseBody.headers of type map[string][]string"},
      {"body not an object", [] { DiagPingBody b; return DecodeBody("[]", b); },
       "json: cannot unmarshal array"},
      {"not JSON", [] { DiagPingBody b; return DecodeBody("{", b); }, "unexpected end of JSON input"},
      {"empty", [] { DiagPingBody b; return DecodeBody("", b); }, "unexpected end of JSON input"},
  };
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.name);
    base::Error err = c.decode();
    // A body that is accepted by mistake ends the test here, so the rows after it do not run.
    ASSERT_TRUE(err);
    // substr returns less when the message is shorter than the prefix, so a short message shows up
    // as a mismatch and does not throw.
    EXPECT_EQ(err.Text().substr(0, std::string(c.want_prefix).size()), c.want_prefix) << err.Text();
  }
}

TEST(Kinds, CapabilitiesAndControlAnswers) {
  // The list is compared whole and in order, so adding, removing or moving a capability means
  // changing this test too.
  EXPECT_EQ(Capabilities(),
            (std::vector<std::string>{"pairing.code.v1", "diag.pong.v1", "diag.companion_status.v1",
                                      "signal.try_local.v1", "signal.probe.v1", "runtime.backend.v1",
                                      "signal.relay_fallback.v1", "torrent.list.v1",
                                      "torrent.add_magnet.v1", "torrent.add_file.inline.v1",
                                      "torrent.control.v1", "torrent.prefs.v1"}));
  // The argument is the bare action word. Checking all three against their constants catches a
  // swapped mapping, such as pause answered with the resume kind.
  EXPECT_EQ(TorrentControlResultKind("pause"), kTorrentPauseResult);
  EXPECT_EQ(TorrentControlResultKind("resume"), kTorrentResumeResult);
  EXPECT_EQ(TorrentControlResultKind("remove"), kTorrentRemoveResult);
}

}  // namespace
}  // namespace vc::protocol
