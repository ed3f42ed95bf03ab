/*
 * Tests token verification, mostly against one hosted-service double that the suite starts once
 * and that mints tokens and publishes key sets on request. The fixture gives each test its own
 * Verifier and so an empty cache, while the double lives on from test to test and SetUp puts its
 * key-set mode back to normal. Refusals go through ExpectRefused, and tests of caching compare the
 * double's fetch counter with a baseline taken in the test. The last two tests use no double: one
 * feeds documents to DecodeKeySet, the other replaces the HTTP call.
 */
#include "companion/internal/auth/verifier.h"

#include <atomic>
#include <mutex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "companion/internal/auth/jwt.h"
#include "companion/internal/auth/key_set.h"
#include "companion/internal/base/base64.h"
#include "companion/testing/hosted_service/hosted_double.h"

namespace vc::auth {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A clock that tests move by hand.
struct ManualClock {
  std::mutex mu;
  // Starts at the real time so that tokens minted with lifetimes relative to the present fit it.
  base::Instant now = base::SystemNow();
  base::Instant Now() {
    std::lock_guard lk(mu);
    return now;
  }
  void Advance(std::chrono::nanoseconds d) {
    std::lock_guard lk(mu);
    now = now.Add(d);
  }
};

class VerifierTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto d = testing::HostedDouble::Start();
    ASSERT_TRUE(d.ok()) << d.error().Text();
    // The suite owns the double through a raw pointer, which TearDownTestSuite deletes. If Start
    // failed, the pointer stays null and SetUp reports that before a test uses it.
    dbl_ = std::move(*d).release();
  }
  static void TearDownTestSuite() {
    delete dbl_;
    dbl_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(dbl_, nullptr);
    ASSERT_TRUE(dbl_->Post("/_fake/jwks", {{"mode", "normal"}}).ok());
    backend_.jwks_url = dbl_->JwksUrl();
    backend_.jwt_issuer = dbl_->BaseUrl();
    backend_.jwt_audience = "velmarin-connect";
  }

  // A running total kept by the double, so callers compare it with an earlier reading. A failed
  // request gives -1.
  int Fetches() {
    auto s = dbl_->Get("/_fake/jwks/stats");
    return s.ok() ? (*s)["fetches"].get<int>() : -1;
  }
  // Takes the verifier as an argument for tests that need a second, empty cache or a clock of
  // their own; the overload below uses the fixture's.
  base::Result<VerifiedToken> Verify(Verifier& v, std::string_view token) {
    return v.VerifyAccessToken(base::Context::Background(), token, backend_);
  }
  base::Result<VerifiedToken> Verify(std::string_view token) { return Verify(verifier_, token); }

  static testing::HostedDouble* dbl_;
  config::BackendConfig backend_;
  Verifier verifier_;
};

testing::HostedDouble* VerifierTest::dbl_ = nullptr;

// The ASSERT lines leave this helper and not the calling test, so the caller goes on after a
// failure.
void ExpectRefused(const base::Result<VerifiedToken>& res, std::string_view code, std::string_view message) {
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().Text(), message);
  const VerifyError* ve = AsVerifyError(res.error());
  ASSERT_NE(ve, nullptr);
  EXPECT_EQ(ve->code, code);
  EXPECT_EQ(ve->message, message);
}

TEST_F(VerifierTest, AcceptsAGoodTokenAndReturnsItsClaims) {
  auto res = Verify(dbl_->MintToken({{"claims", {{"sub", "owner_5"}, {"dev", "phone_1"}, {"typ", "mobile"}}}}));
  ASSERT_TRUE(res.ok()) << res.error().Text() << " / " << res.error().Cause().Text();
  EXPECT_EQ(res->subject, "owner_5");
  EXPECT_EQ(res->device_id, "phone_1");
  EXPECT_EQ(res->type, "mobile");
}

TEST_F(VerifierTest, AcceptsTheCompanionsOwnAccessToken) {
  auto issued = dbl_->Post("/_fake/refresh/issue", {{"companion_id", "cmp_77"}, {"trust_owner_id", "owner_9"}});
  ASSERT_TRUE(issued.ok()) << issued.error().Text();
  auto res = Verify((*issued)["access_token"].get<std::string>());
  ASSERT_TRUE(res.ok()) << res.error().Text();
  EXPECT_EQ(res->subject, "owner_9");
  EXPECT_EQ(res->device_id, "cmp_77");
  EXPECT_EQ(res->type, "companion");
}

struct TokenCase {
  const char* name;
  json options;          // for POST /_fake/tokens
  std::string code;      // "" when the token passes
  std::string message;
};

TEST_F(VerifierTest, TokensAreAcceptedOrRefusedAsTheirClaimsAndSignaturesSay) {
  const std::string inv = "auth_token_invalid", exp = "auth_token_expired";
  // Some rows pin the order of checks. An expired token with a wrong issuer reads as expired, but
  // an expired one signed by another key reads as invalid, because the signature is checked before
  // the claims. A DER signature fails since VerifyES256 takes exactly 64 raw bytes. A kid that is
  // a number counts as absent, so the cached keys are tried in turn and the token passes. A token
  // without exp gets past CheckClaims, which skips absent dates, and is refused by the later test
  // for required claims.
  const TokenCase cases[] = {
      {"no exp", {{"claims", {{"exp", nullptr}}}}, inv, "access token is missing required claims"},
      {"aud list holding ours", {{"claims", {{"aud", {"other", "velmarin-connect"}}}}}, "", ""},
      {"aud list without ours", {{"claims", {{"aud", {"other", "more"}}}}}, inv, "access token invalid"},
      {"aud missing", {{"claims", {{"aud", nullptr}}}}, inv, "access token invalid"},
      {"aud a number", {{"claims", {{"aud", 5}}}}, inv, "access token invalid"},
      {"wrong audience", {{"claims", {{"aud", "velmarin-connect-x"}}}}, inv, "access token invalid"},
      {"wrong issuer", {{"claims", {{"iss", "https://evil.example"}}}}, inv, "access token invalid"},
      {"issuer missing", {{"claims", {{"iss", nullptr}}}}, inv, "access token invalid"},
      {"expired", {{"exp_in_s", -5}}, exp, "access token expired"},
      {"expired with wrong issuer", {{"exp_in_s", -5}, {"claims", {{"iss", "x"}}}}, exp, "access token expired"},
      {"expired and signed by another key", {{"exp_in_s", -5}, {"key", "other"}, {"kid", "key-1"}}, inv,
       "access token invalid"},
      {"not yet valid", {{"nbf_in_s", 120}}, inv, "access token invalid"},
      {"fractional exp ahead", {{"claims", {{"exp", 4102444800.75}}}}, "", ""},
      {"bad signature", {{"key", "other"}, {"kid", "key-1"}}, inv, "access token invalid"},
      {"signature in DER form", {{"signature", "der"}}, inv, "access token invalid"},
      {"HS256", {{"alg", "HS256"}}, inv, "access token invalid"},
      {"alg other than ES256", {{"alg", "ES384"}}, inv, "access token invalid"},
      {"alg none", {{"alg", "none"}}, inv, "access token invalid"},
      {"unknown key id", {{"kid", "nobody"}}, inv, "access token invalid"},
      {"kid not a text", {{"header", {{"kid", 7}}}}, "", ""},
      {"no kid", {{"kid", nullptr}}, "", ""},
      {"sub of the wrong type", {{"claims", {{"sub", 12}}}}, inv, "access token invalid"},
      {"iat as text", {{"claims", {{"iat", "yesterday"}}}}, inv, "access token invalid"},
      {"typ missing", {{"claims", {{"typ", nullptr}}}}, inv, "access token is missing required claims"},
      {"dev empty", {{"claims", {{"dev", ""}}}}, inv, "access token is missing required claims"},
      {"sub empty", {{"claims", {{"sub", ""}}}}, inv, "access token is missing required claims"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string token = dbl_->MintToken(c.options);
    ASSERT_FALSE(token.empty());
    auto res = Verify(token);
    if (c.code.empty()) {
      EXPECT_TRUE(res.ok()) << res.error().Text() << " / " << res.error().Cause().Text();
    } else {
      ExpectRefused(res, c.code, c.message);
    }
  }
}

TEST_F(VerifierTest, MalformedTextsAreInvalid) {
  std::string good = dbl_->MintToken();
  ExpectRefused(Verify(" \t\n"), "auth_token_invalid", "access token is required");
  ExpectRefused(Verify(""), "auth_token_invalid", "access token is required");
  // Surrounding blanks are trimmed.
  EXPECT_TRUE(Verify("  " + good + "\n").ok());
  // The first three have the wrong number of segments. The later ones have three, so they fail
  // further in: in decoding, on the missing alg, or in the signature check, as the {} payload does
  // not match the signature.
  const std::string bad[] = {
      "abc",
      "a.b",
      good + ".extra",
      good + "=",                                         // padding on the signature
      good.substr(0, good.rfind('.')) + ".",              // empty signature
      "e30." + good.substr(good.find('.') + 1),           // header {} without alg
      good.substr(0, good.find('.') + 1) + "e30" + good.substr(good.rfind('.')),  // payload swapped
  };
  for (const auto& t : bad) {
    SCOPED_TRACE(t);
    ExpectRefused(Verify(t), "auth_token_invalid", "access token invalid");
  }
}

TEST_F(VerifierTest, KeySetRefusalsMakeTokensInvalid) {
  const struct {
    const char* mode;
    const char* cause;
  } cases[] = {
      {"404", "fetch jwks: unexpected status 404"},
      {"p384_only", "decode jwks: no ES256 keys published"},
      {"empty", "decode jwks: no keys published"},
      {"bad_x", "decode jwks x: "},
      {"not_json", "decode jwks: "},
  };
  // Minted while the double is still in normal mode, so the key set is the one thing wrong in each
  // case.
  std::string token = dbl_->MintToken();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_TRUE(dbl_->Post("/_fake/jwks", {{"mode", c.mode}}).ok());
    // A new verifier per case has nothing cached and must fetch the set in the current mode.
    Verifier fresh;
    auto res = Verify(fresh, token);
    ExpectRefused(res, "auth_token_invalid", "access token invalid");
    // The refusal's text is the same for each mode, so the cause tells the cases apart; the
    // decoder's own wording may follow the prefix.
    EXPECT_THAT(res.error().Cause().Text(), StartsWith(c.cause));
  }
  // A key set with an RSA entry beside the EC key serves the EC key.
  ASSERT_TRUE(dbl_->Post("/_fake/jwks", {{"mode", "extra_rsa"}}).ok());
  Verifier fresh;
  EXPECT_TRUE(Verify(fresh, token).ok());
}

TEST_F(VerifierTest, AFailedFetchKeepsThePreviousKeys) {
  std::string token = dbl_->MintToken();
  ASSERT_TRUE(Verify(token).ok());
  ASSERT_TRUE(dbl_->Post("/_fake/jwks", {{"mode", "bad_x"}}).ok());
  int before = Fetches();
  // An unknown key id fetches again, fails, and leaves the cache as it was.
  ExpectRefused(Verify(dbl_->MintToken({{"kid", "later"}})), "auth_token_invalid", "access token invalid");
  EXPECT_EQ(Fetches(), before + 1);
  EXPECT_TRUE(Verify(token).ok());
  // The count has not moved, so the good token was served from the cache.
  EXPECT_EQ(Fetches(), before + 1);
}

TEST_F(VerifierTest, KeysWithoutIdServeTokensWithoutKid) {
  ASSERT_TRUE(dbl_->Post("/_fake/jwks", {{"mode", "no_kid"}}).ok());
  EXPECT_TRUE(Verify(dbl_->MintToken({{"kid", nullptr}})).ok());
  // Cached under "default", so a token naming its key id finds nothing.
  ExpectRefused(Verify(dbl_->MintToken()), "auth_token_invalid", "access token invalid");
  EXPECT_TRUE(Verify(dbl_->MintToken({{"kid", "default"}})).ok());
}

TEST_F(VerifierTest, ShortCoordinateKeysAndRotation) {
  auto added = dbl_->Post("/_fake/jwks", {{"add_key", {{"kid", "short"}, {"short_coordinate", true}}}});
  ASSERT_TRUE(added.ok()) << added.error().Text();
  // The published x of that key is 31 bytes.
  bool found = false;
  for (const auto& k : (*added)["document"]["keys"]) {
    if (k["kid"] != "short") continue;
    found = true;
    EXPECT_EQ(base::Base64UrlDecode(k["x"].get<std::string>())->size(), 31u);
  }
  // Without this, the loop would pass without testing anything if the key were absent from the
  // document.
  ASSERT_TRUE(found);
  EXPECT_TRUE(Verify(dbl_->MintToken({{"key", "short"}})).ok());
  // A kid-less token signed by any published key passes, whichever key is tried first.
  EXPECT_TRUE(Verify(dbl_->MintToken({{"key", "short"}, {"kid", nullptr}})).ok());
  // The two tokens have different signers, so at least one of them needs the verifier to go on
  // after a key that does not match.
  EXPECT_TRUE(Verify(dbl_->MintToken({{"key", "key-1"}, {"kid", nullptr}})).ok());

  std::string old_token = dbl_->MintToken({{"key", "key-1"}});
  auto rotated = dbl_->Post("/_fake/jwks", {{"rotate", true}});
  ASSERT_TRUE(rotated.ok());
  // The old key id is still cached and fresh: the old token passes until the cache goes stale.
  EXPECT_TRUE(Verify(old_token).ok());
  EXPECT_TRUE(Verify(dbl_->MintToken()).ok());  // new kid: fetched
  // The fetch for the new id replaced the whole map and dropped the old key. The old token now
  // misses the cache, fetches once more and is refused.
  ExpectRefused(Verify(old_token), "auth_token_invalid", "access token invalid");
}

TEST_F(VerifierTest, CachedKeysServeFiveMinutesAndUnknownIdsFetchEveryTime) {
  ManualClock clock;
  VerifierOptions opts;
  opts.now = [&clock] { return clock.Now(); };
  Verifier v(opts);
  // An hour of validity outlasts the six minutes the clock moves, so expiry plays no part.
  std::string token = dbl_->MintToken({{"exp_in_s", 3600}});
  int start = Fetches();

  ASSERT_TRUE(Verify(v, token).ok());
  EXPECT_EQ(Fetches(), start + 1);
  clock.Advance(std::chrono::minutes(5));
  ASSERT_TRUE(Verify(v, token).ok());
  EXPECT_EQ(Fetches(), start + 1);  // exactly five minutes old: still fresh
  clock.Advance(std::chrono::minutes(1));
  ASSERT_TRUE(Verify(v, token).ok());
  EXPECT_EQ(Fetches(), start + 2);  // six minutes: stale, fetched again

  std::string unknown = dbl_->MintToken({{"kid", "nobody"}});
  EXPECT_FALSE(Verify(v, unknown).ok());
  EXPECT_FALSE(Verify(v, unknown).ok());
  // Two more than before: an unknown id is not remembered, so each attempt fetches although the
  // cache is fresh.
  EXPECT_EQ(Fetches(), start + 4);
}

TEST_F(VerifierTest, ExpiryIsCheckedWithoutLeeway) {
  ManualClock clock;
  VerifierOptions opts;
  opts.now = [&clock] { return clock.Now(); };
  Verifier v(opts);
  int64_t exp = clock.Now().unix_sec + 100;
  std::string token = dbl_->MintToken({{"claims", {{"exp", exp}}}});
  EXPECT_TRUE(Verify(v, token).ok());
  // Moves the clock onto exp to the nanosecond. At 1000.25 s, exp is 1100 and the step is 1100 -
  // 1000 - 0.25 = 99.75 s, which ends at 1100.00.
  clock.Advance(std::chrono::seconds(exp) - std::chrono::seconds(clock.Now().unix_sec) -
                std::chrono::nanoseconds(clock.Now().nsec));
  ExpectRefused(Verify(v, token), "auth_token_expired", "access token expired");  // at exp exactly
}

TEST_F(VerifierTest, ConcurrentVerificationsShareTheCache) {
  // The cache starts empty, so several threads may miss and fetch at the same time. The test asks
  // just that each verification passes: 6 threads times 5 calls make 30.
  std::string token = dbl_->MintToken();
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i)
        if (Verify(token).ok()) ++ok;
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(ok.load(), 30);
}

TEST(KeySetTest, DecodesEntriesStrictly) {
  // A real P-256 point (the generator).
  const std::string gx = "axfR8uEsQkf4vOblY6RA8ncDfYEt6zOg9KE5RdiYwpY";
  const std::string gy = "T-NC4v4af5uO5-tKfA-eFivOM1drMV7Oy7ZAaDe_UfU";
  // Builds a set of one key; extra goes in right after y, so it must be empty or begin with a
  // comma.
  auto entry = [&](const std::string& extra) {
    return R"({"keys":[{"kty":"EC","crv":"P-256","x":")" + gx + R"(","y":")" + gy + "\"" + extra + "}]}";
  };
  // The id's blanks are trimmed, and the entry's alg is not read: kty and crv decide.
  auto ok = DecodeKeySet(entry(R"(,"kid":" k1 ","alg":"ES384","use":"sig")"));
  ASSERT_TRUE(ok.ok()) << ok.error().Text();
  EXPECT_EQ(ok->count("k1"), 1u);
  EXPECT_EQ(DecodeKeySet(entry(""))->count("default"), 1u);
  // Leading zero bytes on a coordinate are fine.
  auto x_bytes = *base::Base64UrlDecode(gx);
  auto padded = DecodeKeySet(R"({"keys":[{"kty":"EC","crv":"P-256","x":")" +
                             base::Base64UrlEncode(std::string(1, '\0') + x_bytes) + R"(","y":")" + gy + "\"}]}");
  EXPECT_TRUE(padded.ok()) << padded.error().Text();

  // Each error must start with the prefix given. The swapped generator has coordinates of the
  // right length and fails on the curve check alone; a padding sign and the characters + and / do
  // not belong to unpadded base64url; null for keys reads like an absent list.
  const struct {
    std::string doc;
    std::string want;
  } bad[] = {
      {R"({"keys":[{"kty":"EC","crv":"P-256","x":"AAAA","y":"AAAA"}]})", "decode jwks: key is not on P-256 curve"},
      {R"({"keys":[{"kty":"EC","crv":"P-256","x":")" + gy + R"(","y":")" + gx + "\"}]}",
       "decode jwks: key is not on P-256 curve"},
      {R"({"keys":[{"kty":"EC","crv":"P-256","x":"a=","y":"AAAA"}]})", "decode jwks x: "},
      {R"({"keys":[{"kty":"EC","crv":"P-256","x":")" + gx + R"(","y":"+/"}]})", "decode jwks y: "},
      {R"({"keys":[{"kty":"EC","crv":"P-256","x":5,"y":"AAAA"}]})", "decode jwks: json: "},
      {R"({"keys":{}})", "decode jwks: json: "},
      {R"({"keys":null})", "decode jwks: no keys published"},
      {R"({})", "decode jwks: no keys published"},
      {R"({"keys":[{"kty":"RSA","n":"AQAB","e":"AQAB"}]})", "decode jwks: no ES256 keys published"},
      {"", "decode jwks: EOF"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.doc);
    auto res = DecodeKeySet(c.doc);
    ASSERT_FALSE(res.ok());
    EXPECT_THAT(res.error().Text(), StartsWith(c.want));
  }
}

// The stub answers 500, so the token must pass parsing and the algorithm check for the fetch to be
// the step that fails.
TEST(VerifierOfflineTest, TheKeySetSeamNeedsNoNetwork) {
  std::atomic<int> calls{0};
  VerifierOptions opts;
  opts.http_do = [&calls](const base::Context&, const base::HttpRequest& req) {
    ++calls;
    EXPECT_EQ(req.url, "http://keys.invalid/jwks");
    base::HttpResponse res;
    res.status = 500;
    return base::Result<base::HttpResponse>(std::move(res));
  };
  Verifier v(opts);
  config::BackendConfig backend;
  backend.jwks_url = "http://keys.invalid/jwks";
  auto res = v.VerifyAccessToken(base::Context::Background(),
                                 "eyJhbGciOiJFUzI1NiJ9.e30.AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
                                 backend);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().Cause().Text(), "fetch jwks: unexpected status 500");
  // One failed fetch ends the lookup: there is no retry.
  EXPECT_EQ(calls.load(), 1);
}

}  // namespace
}  // namespace vc::auth
