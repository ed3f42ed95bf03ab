#include "companion/internal/pairing/keypair.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "companion/internal/base/base64.h"
#include "companion/internal/base/text.h"
#include "companion/internal/pairing/key_pem.h"
#include "companion/testing/pairing/test_keys.h"

namespace vc::pairing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

struct Block {
  std::string begin, end, der;
};

// Splits a single PEM block into its two marker lines and decoded body.
Block splitPem(const std::string& pem) {
  Block b;
  size_t first_nl = pem.find('\n');
  size_t end_at = pem.find("-----END ");
  b.begin = pem.substr(0, first_nl);
  b.end = pem.substr(end_at);
  std::string body;
  for (char c : pem.substr(first_nl + 1, end_at - first_nl - 1))
    if (c != '\n') body += c;
  auto der = base::Base64StdDecode(body);
  EXPECT_TRUE(der.ok()) << der.error().Text();
  if (der.ok()) b.der = *der;
  return b;
}

TEST(GenerateKeyPairPEM, WritesPkcs8AndSpkiBlocksThatParseBack) {
  auto pair = GenerateKeyPairPEM();
  ASSERT_TRUE(pair.ok()) << pair.error().Text();

  Block pub = splitPem(pair->public_key_pem);
  EXPECT_EQ(pub.begin, "-----BEGIN PUBLIC KEY-----");
  EXPECT_EQ(pub.end, "-----END PUBLIC KEY-----\n");
  ASSERT_EQ(pub.der.size(), 44u);
  EXPECT_EQ(base::HexEncode(pub.der.substr(0, 12)), "302a300506032b656e032100");

  Block priv = splitPem(pair->private_key_pem);
  EXPECT_EQ(priv.begin, "-----BEGIN PRIVATE KEY-----");
  EXPECT_EQ(priv.end, "-----END PRIVATE KEY-----\n");
  ASSERT_EQ(priv.der.size(), 48u);
  EXPECT_EQ(base::HexEncode(priv.der.substr(0, 16)), "302e020100300506032b656e04220420");

  auto priv_key = parsePrivateKey(pair->private_key_pem);
  ASSERT_TRUE(priv_key.ok()) << priv_key.error().Text();
  auto pub_key = parsePublicKey(pair->public_key_pem);
  ASSERT_TRUE(pub_key.ok()) << pub_key.error().Text();
  // The public text belongs to the private one.
  EXPECT_EQ(EVP_PKEY_eq(priv_key->get(), pub_key->get()), 1);

  auto other = GenerateKeyPairPEM();
  ASSERT_TRUE(other.ok());
  EXPECT_NE(other->private_key_pem, pair->private_key_pem);
}

struct PemCase {
  const char* name;
  std::string text;
  std::string want_error;  // empty: parses; else the whole text, or a prefix ending in ": "
};

void expectPemCase(const PemCase& c, const base::Result<ossl::Pkey>& got) {
  SCOPED_TRACE(c.name);
  if (c.want_error.empty()) {
    EXPECT_TRUE(got.ok()) << got.error().Text();
  } else if (c.want_error.ends_with(": ")) {
    ASSERT_FALSE(got.ok());
    EXPECT_THAT(got.error().Text(), StartsWith(c.want_error));
    EXPECT_TRUE(static_cast<bool>(got.error().Cause())) << "cause must stay reachable";
  } else {
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().Text(), c.want_error);
  }
}

TEST(ParsePrivateKey, ReadsTheFirstBlockByItsBody) {
  auto pair = GenerateKeyPairPEM();
  ASSERT_TRUE(pair.ok());
  const std::string& good = pair->private_key_pem;
  std::string der = splitPem(good).der;

  const PemCase cases[] = {
      {"as written", good, ""},
      {"text before the block is skipped", "key for the companion\r\nsecond line\n" + good, ""},
      {"label is not checked", testing::PemBlock("EC PRIVATE KEY", der), ""},
      {"a broken block gives way to a later one", "-----BEGIN PRIVATE KEY-----\n@@@@\n" + good, ""},
      {"no block at all", "not a pem text", "decode private key pem"},
      {"empty text", "", "decode private key pem"},
      {"begin marker not at a line start", " " + good, "decode private key pem"},
      {"unterminated block", good.substr(0, good.find("-----END")), "decode private key pem"},
      {"body that is not PKCS#8", testing::PemBlock("PRIVATE KEY", "garbage"), "parse private key: "},
      {"public key under a private label", pair->public_key_pem, "parse private key: "},
      {"P-256 key", testing::P256Pem(true), "private key is not x25519"},
  };
  for (const auto& c : cases) expectPemCase(c, parsePrivateKey(c.text));
}

TEST(ParsePublicKey, ReadsTheFirstBlockByItsBody) {
  auto pair = GenerateKeyPairPEM();
  ASSERT_TRUE(pair.ok());
  const std::string& good = pair->public_key_pem;
  std::string der = splitPem(good).der;
  std::string bare = good.substr(good.find('\n') + 1, good.find("-----END") - good.find('\n') - 1);

  const PemCase cases[] = {
      {"as written", good, ""},
      {"label is not checked", testing::PemBlock("X25519 KEY", der), ""},
      {"bare base64 body", bare, "decode public key pem"},
      {"private key under a public label", pair->private_key_pem, "parse public key: "},
      {"trailing bytes after the key", testing::PemBlock("PUBLIC KEY", der + "x"), "parse public key: "},
      {"P-256 key", testing::P256Pem(false), "public key is not x25519"},
  };
  for (const auto& c : cases) expectPemCase(c, parsePublicKey(c.text));
}

}  // namespace
}  // namespace vc::pairing
