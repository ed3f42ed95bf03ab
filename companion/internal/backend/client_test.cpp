/*
 * Runs the client against a local double of the hosted service over real HTTP. One double serves
 * the whole suite and is reset before each test, while each test has its own Client. Tests prepare
 * the double through its /_fake/ endpoints, call the client, then check both the result and the
 * requests the double recorded. Further tests cover JoinURL alone, send failures, time limits and
 * calls from several threads.
 */
#include "companion/internal/backend/client.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <atomic>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "companion/internal/base/text.h"
#include "companion/internal/pairing/bundle_opener.h"
#include "companion/internal/pairing/keypair.h"
#include "companion/testing/hosted_service/hosted_double.h"

namespace vc::backend {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Makes a new X25519 key and returns only its public half as PEM. The private half is freed, so
// this serves tests that do not open the sealed bundle.
std::string X25519PublicKeyPem() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PUBKEY(bio, key);
  char* data = nullptr;
  // data points into the BIO's own buffer, so the string has to be copied out before BIO_free.
  long n = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<size_t>(n));
  BIO_free(bio);
  EVP_PKEY_free(key);
  return pem;
}

// Finds the first header of that name, ignoring ASCII case. An absent header gives nullopt and one
// sent empty gives "", a difference that the session id test relies on.
std::optional<std::string> HeaderOf(const json& request, std::string_view name) {
  for (const auto& h : request["headers"])
    if (base::EqualFoldASCII(h[0].get<std::string>(), name)) return h[1].get<std::string>();
  return std::nullopt;
}

// Fixture around the shared double. GoogleTest builds a new fixture for each test, so client_
// starts with no idle transports, while dbl_ lives from the first test of the suite to the last.
class BackendClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto d = testing::HostedDouble::Start();
    ASSERT_TRUE(d.ok()) << d.error().Text();
    // The raw static pointer takes over ownership here; TearDownTestSuite deletes it.
    dbl_ = std::move(*d).release();
  }
  static void TearDownTestSuite() {
    delete dbl_;
    dbl_ = nullptr;
  }
  void SetUp() override {
    // If the double failed to start, dbl_ is still null, and the test stops here before using it.
    ASSERT_NE(dbl_, nullptr);
    // Clears what earlier tests left behind, so request counts and the first pairing code start
    // afresh.
    ASSERT_TRUE(dbl_->Post("/_fake/reset", json::object()).ok());
  }

  // The next request to `path` gets this reply instead of the service's own.
  void Override(std::string_view path, int status, std::string body, std::string content_type = "application/json",
                int delay_ms = 0) {
    auto r = dbl_->Post("/_fake/override", {{"path", path},
                                            {"status", status},
                                            {"body", body},
                                            {"content_type", content_type},
                                            {"delay_ms", delay_ms}});
    ASSERT_TRUE(r.ok()) << r.error().Text();
  }

  std::string Base() const { return dbl_->BaseUrl(); }
  base::Context ctx_ = base::Context::Background();
  Client client_;
  static testing::HostedDouble* dbl_;
};

// Null until SetUpTestSuite succeeds, which is what SetUp checks.
testing::HostedDouble* BackendClientTest::dbl_ = nullptr;

TEST_F(BackendClientTest, BeginPairingSendsTheRecordAndReadsTheAnswer) {
  std::string pem = X25519PublicKeyPem();
  auto res = client_.BeginPairing(ctx_, Base(), "Studio Mac", "macos", "1.4.0",
                                  std::vector<std::string>{"torrent.list", "status.get"}, pem);
  ASSERT_TRUE(res.ok()) << res.error().Text();
  EXPECT_EQ(res->pairing_id, "pair_1");
  EXPECT_EQ(res->code, "ABC-123");
  // The bound shows that the value is in milliseconds: a present-day time in seconds, about 1.7
  // thousand million, would fall far below it.
  EXPECT_GT(res->expires_at, 1'600'000'000'000);
  EXPECT_EQ(res->poll_after_ms, 5000);

  auto reqs = dbl_->Requests(std::string(kBeginPairingPath));
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["method"], "POST");
  EXPECT_EQ(HeaderOf(reqs[0], "Content-Type"), "application/json");
  // Pairing begins before the companion has any token, so no Authorization header may be sent.
  EXPECT_EQ(HeaderOf(reqs[0], "Authorization"), std::nullopt);
  json sent = json::parse(reqs[0]["body"].get<std::string>());
  // json sorts its keys, so this comparison covers the content but not the order; the order is
  // checked on the raw text below.
  EXPECT_EQ(sent, json({{"display_name", "Studio Mac"},
                        {"platform", "macos"},
                        {"agent_version", "1.4.0"},
                        {"caps", {"torrent.list", "status.get"}},
                        {"public_key_pem", pem}}));
  // Keys go out in record order.
  std::string body = reqs[0]["body"];
  EXPECT_LT(body.find("\"display_name\""), body.find("\"platform\""));
  EXPECT_LT(body.find("\"caps\""), body.find("\"public_key_pem\""));
}

TEST_F(BackendClientTest, BeginPairingWithoutCapsOrVersionSendsNullAndOmitsTheVersion) {
  auto res = client_.BeginPairing(ctx_, Base(), "Mac", "macos", "", std::nullopt, X25519PublicKeyPem());
  ASSERT_TRUE(res.ok()) << res.error().Text();
  auto reqs = dbl_->Requests(std::string(kBeginPairingPath));
  ASSERT_EQ(reqs.size(), 1u);
  std::string body = reqs[0]["body"];
  // The raw prefix checks three things at once: the key order, "caps" sent as null instead of left
  // out, and no agent_version between platform and caps.
  EXPECT_THAT(body, StartsWith(R"({"display_name":"Mac","platform":"macos","caps":null,"public_key_pem":)"));
}

TEST_F(BackendClientTest, PairingStatusFollowsThePairingFromPendingToCompleted) {
  // The double gives "ABC-123" to the first pairing after a reset, so the tests can use that code
  // without reading it from the reply.
  ASSERT_TRUE(client_.BeginPairing(ctx_, Base(), "Mac", "macos", "1.0", std::nullopt, X25519PublicKeyPem()).ok());

  auto pending = client_.PairingStatus(ctx_, Base(), "ABC-123");
  ASSERT_TRUE(pending.ok()) << pending.error().Text();
  EXPECT_EQ(pending->status, "pending");
  EXPECT_GT(pending->expires_at, 0);
  EXPECT_TRUE(pending->companion_id.empty());
  // A reply without a bundle must decode without error and leave the bundle empty.
  EXPECT_TRUE(pending->sealed_token_bundle.ciphertext.empty());

  // Stands in for the user's approval: from here on the double reports this pairing as completed.
  ASSERT_TRUE(dbl_->Post("/_fake/pairing/ABC-123", {{"mode", "completed"}, {"companion_id", "cmp_42"}}).ok());
  auto done = client_.PairingStatus(ctx_, Base(), "ABC-123");
  ASSERT_TRUE(done.ok()) << done.error().Text();
  EXPECT_EQ(done->status, "completed");
  EXPECT_EQ(done->companion_id, "cmp_42");
  const auto& b = done->sealed_token_bundle;
  EXPECT_EQ(b.v, 1);
  EXPECT_THAT(b.epk, StartsWith("-----BEGIN PUBLIC KEY-----"));
  EXPECT_FALSE(b.salt.empty());
  EXPECT_EQ(b.iv.size(), 16u);   // 12 bytes, base64url without padding
  EXPECT_EQ(b.tag.size(), 22u);  // 16 bytes
  EXPECT_FALSE(b.ciphertext.empty());

  // A GET without body or content type, the code in the query.
  auto reqs = dbl_->Requests(std::string(kPairingStatusPath));
  // Both polls are recorded, the pending one first.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0]["method"], "GET");
  EXPECT_EQ(reqs[0]["query"], "code=ABC-123");
  // The helper's nullopt means that the header was not sent at all.
  EXPECT_EQ(HeaderOf(reqs[0], "Content-Type"), std::nullopt);
  EXPECT_EQ(reqs[0]["body"], "");
}

// The whole pairing road: the companion's key pair, the begin, the completed
// status with its sealed bundle, and the bundle opened with the private key.
TEST_F(BackendClientTest, CompletedPairingBundleOpensWithTheCompanionsKey) {
  // This test needs the private half too, so it uses the companion's own key generator and not the
  // helper above.
  auto keys = pairing::GenerateKeyPairPEM();
  ASSERT_TRUE(keys.ok()) << keys.error().Text();
  ASSERT_TRUE(client_.BeginPairing(ctx_, Base(), "Mac", "macos", "1.0", std::nullopt, keys->public_key_pem).ok());
  ASSERT_TRUE(dbl_->Post("/_fake/pairing/ABC-123", {{"mode", "completed"},
                                                    {"companion_id", "cmp_5"},
                                                    {"trust_owner_id", "owner_8"},
                                                    {"access_ttl_s", 900}})
                  .ok());
  auto status = client_.PairingStatus(ctx_, Base(), "ABC-123");
  ASSERT_TRUE(status.ok()) << status.error().Text();
  // The private key never went to the service; only its public half did, in BeginPairing.
  auto payload = pairing::DecryptTokenBundle(keys->private_key_pem, status->sealed_token_bundle);
  ASSERT_TRUE(payload.ok()) << payload.error().Text();
  EXPECT_EQ(payload->companion_id, "cmp_5");
  EXPECT_EQ(payload->trust_owner_id, "owner_8");
  // The 900 seconds set as access_ttl_s come back out of the decrypted payload.
  EXPECT_EQ(payload->access_token_expires_in, 900);
  EXPECT_FALSE(payload->access_token.empty());
  EXPECT_GT(payload->issued_at, 0);

  // The delivered refresh token is live at the service.
  EXPECT_TRUE(client_.Refresh(ctx_, Base(), payload->refresh_token).ok());

  // A service that seals under another label cannot be opened.
  ASSERT_TRUE(dbl_->Post("/_fake/config", {{"bundle_label", "velmarin-connect/pairing-bundle/v2"}}).ok());
  // A new pairing is begun after the label was changed, so that its bundle is sealed under the v2
  // label.
  ASSERT_TRUE(client_.BeginPairing(ctx_, Base(), "Mac", "macos", "1.0", std::nullopt, keys->public_key_pem).ok());
  ASSERT_TRUE(dbl_->Post("/_fake/pairing/ABC-123", {{"mode", "completed"}}).ok());
  auto relabelled = client_.PairingStatus(ctx_, Base(), "ABC-123");
  // The label is put back before relabelled is checked, because a failing ASSERT leaves the test
  // at once and the double outlives it.
  ASSERT_TRUE(dbl_->Post("/_fake/config", {{"bundle_label", "velmarin-connect/pairing-bundle/v1"}}).ok());
  // Fetching the status still succeeds, since the client does not look inside the bundle; only
  // opening it fails.
  ASSERT_TRUE(relabelled.ok()) << relabelled.error().Text();
  auto refused = pairing::DecryptTokenBundle(keys->private_key_pem, relabelled->sealed_token_bundle);
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error().Text(), StartsWith("decrypt token bundle: "));
}

TEST_F(BackendClientTest, PairingStatusRefusalsCarryTheServiceCode) {
  ASSERT_TRUE(client_.BeginPairing(ctx_, Base(), "Mac", "macos", "1.0", std::nullopt, X25519PublicKeyPem()).ok());
  ASSERT_TRUE(dbl_->Post("/_fake/pairing/ABC-123", {{"mode", "expired"}}).ok());
  auto expired = client_.PairingStatus(ctx_, Base(), "ABC-123");
  ASSERT_FALSE(expired.ok());
  // With both code and message present, the text shows the code first and the message in
  // parentheses.
  EXPECT_EQ(expired.error().Text(), "backend request failed: pair_code_expired (pairing code expired)");
  // Checked for null before the next line dereferences it.
  ASSERT_NE(expired.error().As<APIError>(), nullptr);
  EXPECT_EQ(expired.error().As<APIError>()->status_code, 410);
  EXPECT_EQ(APIErrorCode(expired.error()), "pair_code_expired");

  // The code is form-encoded in the query.
  auto unknown = client_.PairingStatus(ctx_, Base(), "a b&c");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(APIErrorCode(unknown.error()), "pair_code_invalid");
  auto reqs = dbl_->Requests(std::string(kPairingStatusPath));
  ASSERT_EQ(reqs.size(), 2u);
  // The space becomes "+" and "&" becomes "%26". A raw "&" would end the code at "a b" and start a
  // second parameter.
  EXPECT_EQ(reqs[1]["query"], "code=a+b%26c");
}

TEST_F(BackendClientTest, RefreshRotatesTokensAndAReusedTokenIsRefused) {
  auto issued = dbl_->Post("/_fake/refresh/issue", {{"companion_id", "cmp_7"}, {"access_ttl_s", 600}});
  ASSERT_TRUE(issued.ok()) << issued.error().Text();
  // Kept so that the same token can be sent a second time below.
  std::string first = (*issued)["refresh_token"];

  auto res = client_.Refresh(ctx_, Base(), first);
  ASSERT_TRUE(res.ok()) << res.error().Text();
  EXPECT_FALSE(res->access_token.empty());
  EXPECT_EQ(res->access_token_expires_in, 600);
  // A refresh hands out a new refresh token, which takes the place of the one sent.
  EXPECT_NE(res->refresh_token, first);
  EXPECT_GT(res->refresh_token_expires_in, 0);

  auto reqs = dbl_->Requests(std::string(kRefreshPath));
  ASSERT_EQ(reqs.size(), 1u);
  // The whole body is compared, so an additional key would fail the test too.
  EXPECT_EQ(reqs[0]["body"], R"({"refresh_token":")" + first + R"("})");
  EXPECT_EQ(HeaderOf(reqs[0], "Content-Type"), "application/json");
  EXPECT_EQ(HeaderOf(reqs[0], "Authorization"), std::nullopt);

  // The first call used this token up, so sending it again is refused with 401.
  auto reused = client_.Refresh(ctx_, Base(), first);
  ASSERT_FALSE(reused.ok());
  EXPECT_EQ(APIErrorCode(reused.error()), "auth_token_reused");
  EXPECT_EQ(reused.error().As<APIError>()->status_code, 401);
}

TEST_F(BackendClientTest, RefreshScriptedRefusalsAndExpiredTokens) {
  auto issued = dbl_->Post("/_fake/refresh/issue", {{"refresh_ttl_s", 60}});
  ASSERT_TRUE(issued.ok());
  std::string token = (*issued)["refresh_token"];
  // The scripted replies are used up in order, one for each refresh: first a 503 with a code but
  // no message, then a 500 with an HTML page.
  ASSERT_TRUE(dbl_->Post("/_fake/refresh/script", json::array({{{"status", 503}, {"code", "unavailable"}},
                                                               {{"status", 500}, {"html", true}}}))
                  .ok());
  auto first = client_.Refresh(ctx_, Base(), token);
  // A code without a message is shown alone, with no parentheses.
  EXPECT_EQ(first.error().Text(), "backend request failed: unavailable");
  auto second = client_.Refresh(ctx_, Base(), token);
  // The HTML page yields no code, so the text falls back to the status.
  EXPECT_EQ(second.error().Text(), "backend request failed with status 500");

  // Past the refresh token's lifetime on the service's clock.
  ASSERT_TRUE(dbl_->Post("/_fake/config", {{"clock_offset_s", 120}}).ok());
  auto expired = client_.Refresh(ctx_, Base(), token);
  // The clock goes back before the check, and the final refresh below depends on it.
  ASSERT_TRUE(dbl_->Post("/_fake/config", {{"clock_offset_s", 0}}).ok());
  EXPECT_EQ(APIErrorCode(expired.error()), "auth_token_expired");
  // None of the three refusals used the token up, so it still works once the clock is right again.
  EXPECT_TRUE(client_.Refresh(ctx_, Base(), token).ok());
}

TEST_F(BackendClientTest, RefreshSendsTheTokenAsGiven) {
  auto issued = dbl_->Post("/_fake/refresh/issue", json::object());
  ASSERT_TRUE(issued.ok());
  // The token itself is valid; only the spaces around it make the service refuse it. Had the
  // client trimmed it, this refresh would succeed.
  std::string padded = " " + (*issued)["refresh_token"].get<std::string>() + " ";
  auto res = client_.Refresh(ctx_, Base(), padded);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(APIErrorCode(res.error()), "auth_token_invalid");
}

// Replies to a refresh and what the caller gets.
struct ReplyCase {
  const char* name;
  int status;
  std::string body;
  std::string content_type;
  std::string want_error;  // "" for success; a trailing '*' matches a prefix
  // The message is kept in the APIError even when the text leaves it out, so it has a column of
  // its own. Rows without a message use the default.
  std::string want_message = "";
};

TEST_F(BackendClientTest, RefreshRepliesMapToResultsOrErrors) {
  // The refusals show which parts of the error envelope survive bad input. The rows with status
  // 200 or 204 show what decoding tolerates: text after the first value, unknown keys and missing
  // keys pass, while an empty body or a lifetime that is not an integer fails.
  const ReplyCase cases[] = {
      {"code and message", 401, R"({"error":{"code":"auth_token_expired","message":"expired"}})",
       "application/json", "backend request failed: auth_token_expired (expired)", "expired"},
      {"code only", 401, R"({"error":{"code":"auth_token_expired"}})", "application/json",
       "backend request failed: auth_token_expired"},
      {"html page", 502, "<html><body>Bad Gateway</body></html>", "text/html",
       "backend request failed with status 502"},
      {"message without code", 400, R"({"error":{"message":"only a sentence"}})", "application/json",
       "backend request failed with status 400", "only a sentence"},
      {"code of the wrong type", 403, R"({"error":{"code":5,"message":"m"}})", "application/json",
       "backend request failed with status 403", "m"},
      {"error not an object", 409, R"({"error":"conflict"})", "application/json",
       "backend request failed with status 409"},
      {"empty refusal", 500, "", "text/plain", "backend request failed with status 500"},
      {"empty success", 200, "", "application/json", "decode backend response: *"},
      {"no content", 204, "", "application/json", "decode backend response: *"},
      {"not json", 200, "tokens!", "text/plain", "decode backend response: *"},
      {"lifetime as text", 200, R"({"access_token":"a","access_token_expires_in":"900"})", "application/json",
       "decode backend response: *"},
      {"lifetime as float", 200, R"({"access_token":"a","access_token_expires_in":1.5})", "application/json",
       "decode backend response: *"},
      {"trailing text after the value", 200, R"({"access_token":"a","refresh_token":"r"} trailing)",
       "application/json", ""},
      {"unknown and missing keys", 200, R"({"access_token":"a","extra":[1,2]})", "application/json", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An override answers one request only, so each case sets its own. It also means that the
    // token "rt" need not exist at the double.
    Override(kRefreshPath, c.status, c.body, c.content_type);
    auto res = client_.Refresh(ctx_, Base(), "rt");
    if (c.want_error.empty()) {
      ASSERT_TRUE(res.ok()) << res.error().Text();
      EXPECT_EQ(res->access_token, "a");
      // Neither success row sends a lifetime, so the field must keep its default of 0.
      EXPECT_EQ(res->access_token_expires_in, 0);
      continue;
    }
    ASSERT_FALSE(res.ok());
    // back() needs a non-empty string, which holds because rows with an empty want_error have
    // already continued.
    if (c.want_error.back() == '*') {
      EXPECT_THAT(res.error().Text(), StartsWith(c.want_error.substr(0, c.want_error.size() - 1)));
      // A reply that does not decode is not a refusal, so it carries no APIError and APIErrorCode
      // would return "" for it.
      EXPECT_EQ(res.error().As<APIError>(), nullptr);
    } else {
      EXPECT_EQ(res.error().Text(), c.want_error);
      // The exact text alone is not enough: the APIError has to be found in the chain as well.
      ASSERT_NE(res.error().As<APIError>(), nullptr);
      EXPECT_EQ(res.error().As<APIError>()->status_code, c.status);
      EXPECT_EQ(res.error().As<APIError>()->message, c.want_message);
    }
  }
}

TEST_F(BackendClientTest, RevokeDeviceSendsTrimmedBearerAndDeviceAndIgnoresTheReplyBody) {
  auto issued = dbl_->Post("/_fake/refresh/issue", {{"companion_id", "cmp_9"}});
  ASSERT_TRUE(issued.ok());
  std::string access = (*issued)["access_token"];

  // A body that is not JSON proves that the reply is not parsed.
  Override(kRevokePath, 200, "this is not JSON", "text/plain");
  // Tabs, spaces and newlines around both values must be gone from the recorded request checked
  // below.
  EXPECT_TRUE(client_.RevokeDevice(ctx_, Base(), "\t" + access + " \n", " cmp_9 ").ok());

  auto reqs = dbl_->Requests(std::string(kRevokePath));
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(HeaderOf(reqs[0], "Authorization"), "Bearer " + access);
  EXPECT_EQ(HeaderOf(reqs[0], "Content-Type"), "application/json");
  EXPECT_EQ(reqs[0]["body"], R"({"device_id":"cmp_9"})");

  // The service's own answers: revoked once, then "device_revoked".
  EXPECT_TRUE(client_.RevokeDevice(ctx_, Base(), access, "cmp_9").ok());
  auto again = client_.RevokeDevice(ctx_, Base(), access, "cmp_9");
  // An Error converts to true when it holds a failure, so this asserts that the second revocation
  // was refused.
  ASSERT_TRUE(again);
  // Either code is accepted, as the service may refuse because of the device or because of its
  // token.
  EXPECT_TRUE(APIErrorCode(again) == "device_revoked" || APIErrorCode(again) == "auth_token_invalid")
      << again.Text();

  // A blank device id is left out of the body.
  EXPECT_TRUE(client_.RevokeDevice(ctx_, Base(), "x", "  "));
  reqs = dbl_->Requests(std::string(kRevokePath));
  EXPECT_EQ(reqs.back()["body"], "{}");
}

TEST_F(BackendClientTest, BodyTicketIsEscapedAsOneSegmentAndReturnsRawBytes) {
  // The length is given because the data starts with a zero byte, at which a plain C string would
  // end. The ten bytes are three binary ones, a space, "body", CR and LF.
  std::string bytes("\x00\xff\x01 body\r\n", 10);
  std::string ticket = "a/b?c d";
  ASSERT_TRUE(dbl_->Post("/_fake/tickets", {{"ticket", ticket}, {"body_base64", "AP8BIGJvZHkNCg=="}}).ok());
  auto issued = dbl_->Post("/_fake/refresh/issue", json::object());
  ASSERT_TRUE(issued.ok());
  std::string access = (*issued)["access_token"];

  // The token, session id and ticket all carry outer blanks to be trimmed, while the space inside
  // the ticket has to stay.
  auto res = client_.FetchProxyBodyTicket(ctx_, Base(), " " + access, "   ", "  " + ticket + " ");
  ASSERT_TRUE(res.ok()) << res.error().Text();
  EXPECT_EQ(*res, bytes);

  // The double files requests under the decoded path, so the lookup uses the ticket unescaped.
  auto reqs = dbl_->Requests("/v1/presence/body-tickets/" + ticket);
  ASSERT_EQ(reqs.size(), 1u);
  // "/" becomes %2F, "?" becomes %3F and the space becomes %20, not "+", which stands for a space
  // only in a query.
  EXPECT_EQ(reqs[0]["raw_path"], "/v1/presence/body-tickets/a%2Fb%3Fc%20d");
  // An unescaped "?" would have moved "c d" into the query.
  EXPECT_EQ(reqs[0]["query"], "");
  EXPECT_EQ(HeaderOf(reqs[0], "Authorization"), "Bearer " + access);
  // The blank session id is trimmed to nothing, yet the header is still sent: the result is "" and
  // not nullopt.
  EXPECT_EQ(HeaderOf(reqs[0], "X-Velmarin-Connect-Session-Id"), "");
  EXPECT_EQ(HeaderOf(reqs[0], "Content-Type"), std::nullopt);
}

TEST_F(BackendClientTest, BodyTicketRefusalsCarryTheServiceCode) {
  auto issued = dbl_->Post("/_fake/refresh/issue", json::object());
  ASSERT_TRUE(issued.ok());
  std::string access = (*issued)["access_token"];
  ASSERT_TRUE(dbl_->Post("/_fake/tickets", {{"ticket", "t1"},
                                            {"error", {{"status", 413}, {"code", "relay_payload_blocked"}}}})
                  .ok());

  auto blocked = client_.FetchProxyBodyTicket(ctx_, Base(), access, "ps_1", "t1");
  ASSERT_FALSE(blocked.ok());
  // The scripted refusal has no message, so only its code is shown.
  EXPECT_EQ(blocked.error().Text(), "backend request failed: relay_payload_blocked");
  auto missing = client_.FetchProxyBodyTicket(ctx_, Base(), access, "ps_1", "nope");
  EXPECT_EQ(APIErrorCode(missing.error()), "ticket_not_found");
  auto unauthorised = client_.FetchProxyBodyTicket(ctx_, Base(), "not-a-token", "ps_1", "t1");
  // The ticket "t1" exists, but the token is refused first, so the code is about the token.
  EXPECT_EQ(APIErrorCode(unauthorised.error()), "auth_token_invalid");
}

TEST_F(BackendClientTest, BaseAddressKeepsOnlySchemeAndHost) {
  auto issued = dbl_->Post("/_fake/refresh/issue", json::object());
  ASSERT_TRUE(issued.ok());
  // The base has a path, a query and a fragment, none of which may reach the service.
  auto res = client_.Refresh(ctx_, Base() + "/api/v2/?tenant=x#frag", (*issued)["refresh_token"].get<std::string>());
  ASSERT_TRUE(res.ok()) << res.error().Text();
  auto reqs = dbl_->Requests(std::string(kRefreshPath));
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["raw_path"], "/v1/devices/refresh");
  EXPECT_EQ(reqs[0]["query"], "");

  // Spaces around the base address are trimmed before parsing, as can happen with a value typed by
  // hand.
  ASSERT_TRUE(client_.BeginPairing(ctx_, " " + Base() + "/x?y=1 ", "Mac", "macos", "", std::nullopt,
                                   X25519PublicKeyPem())
                  .ok());
  auto status = client_.PairingStatus(ctx_, Base() + "/prefix?a=b", "ABC-123");
  ASSERT_TRUE(status.ok()) << status.error().Text();
  // The query holds the code alone; "a=b" from the base address is gone.
  EXPECT_EQ(dbl_->Requests(std::string(kPairingStatusPath)).at(0)["query"], "code=ABC-123");
}

TEST(JoinURLTest, BuildsEndpointAddresses) {
  // User information and port survive, while the path, query and fragment of the base are replaced
  // by the endpoint.
  EXPECT_EQ(*JoinURL("https://user:pw@api.example:8443/base/?q=1#f", "/v1/devices/refresh"),
            "https://user:pw@api.example:8443/v1/devices/refresh");
  // The bracket of the IPv6 address is never closed, so parsing the base fails before the endpoint
  // is looked at.
  auto bad = JoinURL("http://[::1", "/v1/devices/refresh");
  ASSERT_FALSE(bad.ok());
  EXPECT_THAT(bad.error().Text(), StartsWith("parse backend url: "));
  // A port has to be numeric, so "port" is rejected while parsing and not only when connecting.
  auto bad_port = JoinURL("http://host:port", "/v1/x");
  ASSERT_FALSE(bad_port.ok());
  EXPECT_THAT(bad_port.error().Text(), StartsWith("parse backend url: "));
}

TEST_F(BackendClientTest, TransportFailuresAndDeadlinesAreSendErrors) {
  // Nothing listens on the discard port of loopback.
  auto refused = client_.Refresh(ctx_, "http://127.0.0.1:9", "rt");
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error().Text(), StartsWith("send backend request: "));

  // A caller's deadline shorter than the service's answer.
  Override(kRefreshPath, 200, R"({"access_token":"late"})", "application/json", 3000);
  // 200 ms is well below both the 3000 ms delay and the client's default limit of 15 seconds, so
  // the context's deadline is the one that ends the call.
  auto [short_ctx, cancel] = ctx_.WithTimeout(std::chrono::milliseconds(200));
  auto late = client_.Refresh(short_ctx, Base(), "rt");
  cancel();
  ASSERT_FALSE(late.ok());
  EXPECT_THAT(late.error().Text(), StartsWith("send backend request: "));
  // The deadline has to be recognisable through the "send backend request" wrapping, so that
  // callers can tell it from other failures.
  EXPECT_TRUE(late.error().Is(base::ErrDeadlineExceeded())) << late.error().Text();

  // The client's own whole-request limit.
  Client quick(ClientOptions{.request_timeout = std::chrono::milliseconds(200)});
  Override(kRefreshPath, 200, R"({"access_token":"late"})", "application/json", 3000);
  auto timed_out = quick.Refresh(ctx_, Base(), "rt");
  ASSERT_FALSE(timed_out.ok());
  EXPECT_THAT(timed_out.error().Text(), StartsWith("send backend request: "));
}

TEST_F(BackendClientTest, ServesSeveralThreadsAtOnce) {
  ASSERT_TRUE(client_.BeginPairing(ctx_, Base(), "Mac", "macos", "1.0", std::nullopt, X25519PublicKeyPem()).ok());
  // Atomic because all the threads count in it.
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  // Six threads are more than the four idle transports that are kept, so creating, reusing and
  // dropping transports can all occur.
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i)
        if (auto r = client_.PairingStatus(ctx_, Base(), "ABC-123"); r.ok() && r->status == "pending") ++ok;
    });
  }
  // The threads use client_ and ok by reference, so they must end before the test returns and
  // before the count is read.
  for (auto& th : threads) th.join();
  // Six threads with five polls each make 30, so a single failed or mixed-up reply shows in the
  // count.
  EXPECT_EQ(ok.load(), 30);
}

}  // namespace
}  // namespace vc::backend
