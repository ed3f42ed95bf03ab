/*
 * Tests the opener from sealing to payload, with bundles made by a Python script and by a C++ test
 * sealer. The fixture makes a key pair, the helpers seal to its public half, and the tests open
 * with its private half. A table of damaged bundles then pins the error text of each failing step,
 * and a last test compares the key derivation with Python's HKDF. The Python parts start
 * /usr/bin/python3 as a child process and need its cryptography package.
 */
#include "companion/internal/pairing/bundle_opener.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "companion/internal/base/base64.h"
#include "companion/internal/base/text.h"
#include "companion/internal/pairing/keypair.h"
#include "companion/testing/pairing/test_keys.h"
#include "companion/testing/pairing/test_sealer.h"

namespace vc::pairing {
namespace {

using ::testing::StartsWith;

// The "scope" member has no counterpart in expectedPayload(), so a match also shows that unknown
// members are skipped.
const char kPayloadJson[] =
    R"({"companion_id":"cmp_7f3a","trust_owner_id":"usr_42","access_token":"at.eyJ",)"
    R"("access_token_expires_in":900,"refresh_token":"rt.9c1","refresh_token_expires_in":2592000,)"
    R"("issued_at":1717000000123,"scope":["presence"]})";

// Repeats the values of kPayloadJson by hand; a change to one needs the same change in the other.
TokenBundlePayload expectedPayload() {
  TokenBundlePayload p;
  p.companion_id = "cmp_7f3a";
  p.trust_owner_id = "usr_42";
  p.access_token = "at.eyJ";
  p.access_token_expires_in = 900;
  p.refresh_token = "rt.9c1";
  p.refresh_token_expires_in = 2592000;
  // Too large for 32 bits, so a narrowing anywhere on the way would show up in the comparison.
  p.issued_at = 1717000000123;
  return p;
}

// Seals with the Python fixture (python3-cryptography), a peer written apart
// from this code base.
SealedTokenBundle pythonSeal(const std::string& public_pem, const std::string& plaintext,
                             nlohmann::json extra = nlohmann::json::object()) {
  // Set after the caller's extras, so these two win over members of the same name. The extras
  // carry settings such as salt_len, iv_len or info.
  extra["public_key_pem"] = public_pem;
  extra["plaintext"] = plaintext;
  // mkstemp writes the real name over the X's, so this has to be a writable array. The request
  // travels in a file because popen gives a pipe in one direction, which is used for the reply.
  char path[] = "/tmp/vc-pairing-seal-XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  std::string req = extra.dump();
  EXPECT_EQ(write(fd, req.data(), req.size()), static_cast<ssize_t>(req.size()));
  close(fd);
  std::string cmd = std::string("/usr/bin/python3 ") + VC_SOURCE_DIR +
                    "/companion/internal/pairing/testdata/seal_bundle.py < " + path;
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << cmd;
  }
  unlink(path);
  // With exceptions turned off, bad output gives a value that is not an object. The check below
  // then records a failure and an empty bundle is returned, instead of a throw ending the test.
  auto j = nlohmann::json::parse(out, nullptr, false);
  EXPECT_TRUE(j.is_object()) << "sealer output: " << out;
  SealedTokenBundle b;
  if (!j.is_object()) return b;
  b.v = j.value("v", 0);
  b.alg = j.value("alg", "");
  b.epk = j.value("epk", "");
  b.salt = j.value("salt", "");
  b.iv = j.value("iv", "");
  b.tag = j.value("tag", "");
  b.ciphertext = j.value("ciphertext", "");
  return b;
}

// A sealing error is recorded as a test failure and yields an empty bundle, so callers need no
// check of their own.
SealedTokenBundle cppSeal(const std::string& public_pem, const std::string& plaintext,
                          const testing::SealOptions& options = {}) {
  auto b = testing::Seal(public_pem, plaintext, options);
  EXPECT_TRUE(b.ok()) << b.error().Text();
  return b.ok() ? *b : SealedTokenBundle{};
}

class BundleOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto pair = GenerateKeyPairPEM();
    // A fatal failure in SetUp makes the framework skip the test body, so no test runs with empty
    // keys.
    ASSERT_TRUE(pair.ok()) << pair.error().Text();
    keys_ = *pair;
  }
  KeyPairPEM keys_;
};

TEST_F(BundleOpenerTest, OpensBundlesSealedByThePythonPeer) {
  auto got = DecryptTokenBundle(keys_.private_key_pem, pythonSeal(keys_.public_key_pem, kPayloadJson));
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(*got, expectedPayload());

  // An empty salt means HKDF's default salt on both sides.
  got = DecryptTokenBundle(keys_.private_key_pem,
                           pythonSeal(keys_.public_key_pem, kPayloadJson, {{"salt_len", 0}}));
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(*got, expectedPayload());
}

TEST_F(BundleOpenerTest, OpensWhereverCiphertextAndTagAreSplit) {
  // 16 is the usual split, 0 leaves the whole tag with the ciphertext, 5 cuts the tag in two, 20
  // takes 4 ciphertext bytes along, and 1000 asks for more than the sealed text holds.
  for (size_t tag_field : {16u, 0u, 5u, 20u, 1000u}) {
    SCOPED_TRACE(tag_field);
    testing::SealOptions opt;
    opt.tag_field_size = tag_field;
    auto got = DecryptTokenBundle(keys_.private_key_pem, cppSeal(keys_.public_key_pem, kPayloadJson, opt));
    ASSERT_TRUE(got.ok()) << got.error().Text();
    EXPECT_EQ(*got, expectedPayload());
  }
}

TEST_F(BundleOpenerTest, ReadsThePayloadLikeTheServiceWritesIt) {
  struct Case {
    const char* json;
    TokenBundlePayload want;
  };
  TokenBundlePayload only_id;
  // The other fields keep their defaults, which is what absent and null members must both produce.
  // The third case also shows that member names match whatever their letter case.
  only_id.companion_id = "c1";
  const Case cases[] = {
      {R"({"companion_id":"c1"})", only_id},
      {R"({"companion_id":"c1","access_token":null,"issued_at":null})", only_id},
      {R"({"Companion_ID":"c1","extra":{"nested":[1,2]}})", only_id},
      {"{}", TokenBundlePayload{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto got = DecryptTokenBundle(keys_.private_key_pem, cppSeal(keys_.public_key_pem, c.json));
    ASSERT_TRUE(got.ok()) << got.error().Text();
    EXPECT_EQ(*got, c.want);
  }
}

// Works on the decoded bytes and encodes them again, so the field stays valid base64url and the
// failure comes from the tag check, not the decoder.
std::string flipBit(const std::string& field, size_t byte) {
  std::string raw = *base::Base64UrlDecode(field);
  // The modulo keeps the index in range: byte 40 of a 16-byte field would become byte 8. The field
  // must not decode to nothing, as that would divide by zero.
  raw[byte % raw.size()] ^= 0x01;
  return base::Base64UrlEncode(raw);
}

TEST_F(BundleOpenerTest, RefusesCorruptedBundlesAtTheRightStep) {
  const std::string other_keys_private = GenerateKeyPairPEM()->private_key_pem;
  // The first three bytes, fb ff fe, split into the 6-bit values 62, 63, 63, 62 and encode as
  // "-__-", the characters in which the two base64 alphabets differ. Twelve bytes make a nonce of
  // the right length, leaving the alphabet as the sole fault.
  const std::string std_alphabet = base::Base64UrlEncode(std::string("\xfb\xff\xfe\x01\x02\x03\x04\x05\x06\x07\x08\x09", 12));
  ASSERT_NE(std_alphabet.find_first_of("-_"), std::string::npos);

  struct Case {
    const char* name;
    // Gets copies of the good bundle and the private key and may change either one.
    std::function<void(SealedTokenBundle&, std::string& private_pem)> corrupt;
    std::string want;  // the whole text, or a prefix when it ends in ": "
  };
  // Shared by the cases that fail the tag check and those too short to hold a tag; the text does
  // not tell them apart.
  const std::string auth_failed = "decrypt token bundle: cipher: message authentication failed";
  const Case cases[] = {
      {"flipped tag bit", [](auto& b, auto&) { b.tag = flipBit(b.tag, 3); }, auth_failed},
      {"flipped ciphertext bit", [](auto& b, auto&) { b.ciphertext = flipBit(b.ciphertext, 40); }, auth_failed},
      {"sealed with a different info label",
       [&](auto& b, auto&) { b = pythonSeal(keys_.public_key_pem, kPayloadJson, {{"info", "velmarin-connect/pairing-bundle/v2"}}); },
       auth_failed},
      {"sealed for another key", [&](auto&, auto& pem) { pem = other_keys_private; }, auth_failed},
      {"sealed with additional data",
       [&](auto& b, auto&) {
         testing::SealOptions o;
         // The opener supplies no additional data, so its tag comes out different from the
         // sealer's.
         o.aad = "bound";
         b = cppSeal(keys_.public_key_pem, kPayloadJson, o);
       },
       auth_failed},
      {"ciphertext and tag shorter than a tag",
       [](auto& b, auto&) {
         b.ciphertext = "";
         // Ten bytes in all, fewer than the 16 of a tag, so the opener refuses before it decrypts.
         b.tag = base::Base64UrlEncode("0123456789");
       },
       auth_failed},
      {"ciphertext and tag both empty", [](auto& b, auto&) { b.ciphertext = b.tag = ""; }, auth_failed},
      {"iv of 11 bytes", [](auto& b, auto&) { b.iv = base::Base64UrlEncode("01234567890"); },
       "decrypt token bundle: invalid nonce length 11"},
      {"iv of 13 bytes, really sealed with it",
       [&](auto& b, auto&) { b = pythonSeal(keys_.public_key_pem, kPayloadJson, {{"iv_len", 13}}); },
       "decrypt token bundle: invalid nonce length 13"},
      {"empty iv", [](auto& b, auto&) { b.iv = ""; }, "decrypt token bundle: invalid nonce length 0"},
      {"padded salt", [](auto& b, auto&) { b.salt += "=="; }, "decode salt: "},
      {"padded iv", [](auto& b, auto&) { b.iv = base::Base64UrlEncode("0123456789a") + "="; }, "decode iv: "},
      {"padded tag", [](auto& b, auto&) { b.tag += "=="; }, "decode auth tag: "},
      {"standard-alphabet '+' in the iv",
       [&](auto& b, auto&) {
         b.iv = std_alphabet;
         // Rewrites "-__-" as "+//+": the same bytes, spelled in the standard alphabet.
         for (char& c : b.iv) c = c == '-' ? '+' : c == '_' ? '/' : c;
       },
       "decode iv: "},
      {"standard-alphabet '/' in the ciphertext", [](auto& b, auto&) { b.ciphertext[2] = '/'; }, "decode ciphertext: "},
      {"salt is checked before the iv",
       [](auto& b, auto&) {
         // Both fields are broken here, so the error text reveals which one is decoded first.
         b.salt += "=";
         b.iv = "!";
       },
       "decode salt: "},
      {"iv is checked before the tag",
       [](auto& b, auto&) {
         b.iv += "=";
         b.tag = "!";
       },
       "decode iv: "},
      {"P-256 ephemeral key", [](auto& b, auto&) { b.epk = testing::P256Pem(false); }, "public key is not x25519"},
      {"ephemeral key as bare base64",
       [](auto& b, auto&) {
         size_t nl = b.epk.find('\n');
         // Cuts away the BEGIN and END lines and keeps the base64 between them, so the parser
         // finds no block.
         b.epk = b.epk.substr(nl + 1, b.epk.find("-----END") - nl - 1);
       },
       "decode public key pem"},
      {"low-order ephemeral key (u = 0)",
       [](auto& b, auto&) { b.epk = testing::PemBlock("PUBLIC KEY", testing::X25519SpkiDer(std::string(32, '\0'))); },
       "derive shared secret: all-zero shared secret from a low-order public key"},
      {"low-order ephemeral key (u = 1)",
       [](auto& b, auto&) {
         std::string u(32, '\0');
         // X25519 stores u with its lowest byte first, so a 1 in byte 0 means u = 1.
         u[0] = 1;
         b.epk = testing::PemBlock("PUBLIC KEY", testing::X25519SpkiDer(u));
       },
       "derive shared secret: all-zero shared secret from a low-order public key"},
      {"private key without a PEM block", [](auto&, auto& pem) { pem = "MC4CAQAwBQYDK2VuBCIEI"; },
       "decode private key pem"},
      {"P-256 private key", [](auto&, auto& pem) { pem = testing::P256Pem(true); }, "private key is not x25519"},
      {"private key is checked before the ephemeral key",
       [](auto& b, auto& pem) {
         pem = "";
         b.epk = "";
       },
       "decode private key pem"},
      {"payload that is not JSON",
       [&](auto& b, auto&) { b = cppSeal(keys_.public_key_pem, "tokens: none"); }, "decode token bundle payload: "},
      {"payload with a lifetime as text",
       [&](auto& b, auto&) { b = cppSeal(keys_.public_key_pem, R"({"access_token_expires_in":"900"})"); },
       "decode token bundle payload: "},
      {"payload with a fractional issue time",
       [&](auto& b, auto&) { b = cppSeal(keys_.public_key_pem, R"({"issued_at":1.5})"); },
       "decode token bundle payload: "},
      {"payload with trailing text",
       [&](auto& b, auto&) { b = cppSeal(keys_.public_key_pem, R"({"companion_id":"c"} x)"); },
       "decode token bundle payload: "},
  };

  const SealedTokenBundle good = pythonSeal(keys_.public_key_pem, kPayloadJson);
  // Shows that the untouched bundle opens, so each failure below comes from the corruption applied
  // to its copy.
  ASSERT_TRUE(DecryptTokenBundle(keys_.private_key_pem, good).ok());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SealedTokenBundle b = good;
    std::string pem = keys_.private_key_pem;
    c.corrupt(b, pem);
    auto got = DecryptTokenBundle(pem, b);
    ASSERT_FALSE(got.ok());
    // What follows the step's name comes from a lower layer, so just the prefix is compared, and
    // the underlying error must still be attached. Other cases must match the whole text.
    if (c.want.ends_with(": ")) {
      EXPECT_THAT(got.error().Text(), StartsWith(c.want));
      EXPECT_TRUE(static_cast<bool>(got.error().Cause())) << "the cause stays reachable";
    } else {
      EXPECT_EQ(got.error().Text(), c.want);
    }
  }
}

TEST(DeriveKey, MatchesRfc5869WithTheBundleLabel) {
  // Python: HKDF(SHA256, 32, salt=bytes(range(16)), info=label).derive(bytes(range(32)))
  std::string secret, salt;
  // Bytes 0 to 31, and 0 to 15 for the salt, the same as the ranges in the Python command. They
  // are appended one by one because a zero byte would end a string literal read as text.
  for (int i = 0; i < 32; ++i) secret += static_cast<char>(i);
  for (int i = 0; i < 16; ++i) salt += static_cast<char>(i);
  auto key = deriveKey(secret, salt);
  ASSERT_TRUE(key.ok()) << key.error().Text();
  EXPECT_EQ(key->size(), 32u);
  // Spells the label out, so a change to the label used by deriveKey makes this test fail.
  std::string cmd =
      "/usr/bin/python3 -c \"from cryptography.hazmat.primitives import hashes;"
      "from cryptography.hazmat.primitives.kdf.hkdf import HKDF;"
      "print(HKDF(hashes.SHA256(),32,bytes(range(16)),b'velmarin-connect/pairing-bundle/v1')"
      ".derive(bytes(range(32))).hex())\"";
  std::string want;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[128];
    while (fgets(buf, sizeof buf, p)) want += buf;
    pclose(p);
  }
  // Python's print ends with a newline that fgets keeps, so one is added to our side. If Python
  // fails to run, want stays empty and the test fails.
  EXPECT_EQ(base::HexEncode(*key) + "\n", want);
}

}  // namespace
}  // namespace vc::pairing
