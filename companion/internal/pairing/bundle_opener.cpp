/*
 * Opens a sealed bundle in a chain where each step feeds the next: the two parsed keys give a
 * shared secret, the secret and salt give an AES key, the key opens the ciphertext, and the
 * plaintext is read as JSON. DecryptTokenBundle drives the chain and returns at the first failing
 * step, so the order of its steps decides which error a caller sees. The steps share OpenSSL's
 * error queue, which is why it is cleared before the first one.
 */
#include "companion/internal/pairing/bundle_opener.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/params.h>

#include <array>
#include <climits>

#include "companion/internal/base/base64.h"
#include "companion/internal/base/json.h"
#include "companion/internal/config/hosts.h"
#include "companion/internal/pairing/key_pem.h"
#include "companion/internal/pairing/openssl_util.h"

namespace vc::pairing {
namespace {

using base::Error;

// Shared with the hosted service: binds the derived key to this bundle
// format, version 1.
constexpr std::string_view kBundleInfoLabel = config::kPairingBundleHKDFInfo;

// Serves for two lengths that happen to agree, the X25519 shared secret and the AES-256 key.
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

// Both keys must already be X25519, which the parse functions check; the 32-byte buffer fits no
// longer secret.
base::Result<std::string> agree(EVP_PKEY* priv, EVP_PKEY* peer) {
  ossl::PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, priv, nullptr));
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer) != 1)
    return ossl::TakeError("x25519 agreement failed");
  std::string secret(kKeySize, '\0');
  // Goes in as the buffer's capacity and comes back as the number of bytes written.
  size_t len = secret.size();
  // With two valid X25519 keys the only failure OpenSSL knows here is an
  // all-zero result, from a low-order peer key; the check after it is the
  // same rule stated where it can be seen.
  if (EVP_PKEY_derive(ctx.get(), reinterpret_cast<unsigned char*>(secret.data()), &len) != 1) {
    // The returned text is fixed, so OpenSSL's own entry is dropped here instead of lingering for
    // a later error to pick up.
    ossl::ClearErrors();
    return Error::New("all-zero shared secret from a low-order public key");
  }
  static constexpr std::array<unsigned char, kKeySize> kZero{};
  // CRYPTO_memcmp takes the same time wherever the bytes differ, so timing says nothing about the
  // secret.
  if (len != kKeySize || CRYPTO_memcmp(secret.data(), kZero.data(), kKeySize) == 0)
    return Error::New("all-zero shared secret from a low-order public key");
  return secret;
}

// AES-256-GCM open of sealed = ciphertext || tag, the tag being the last 16
// bytes whatever the split between the bundle's two fields.
base::Result<std::string> openGcm(const std::string& key, const std::string& iv, const std::string& sealed) {
  ossl::CipherCtx ctx(EVP_CIPHER_CTX_new());
  // Only the cipher is chosen here; key and nonce follow in a second init, once their lengths have
  // been checked.
  if (!ctx || EVP_DecryptInit_ex2(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1)
    return Error::Wrap("create cipher", ossl::TakeError("cannot create AES-256 cipher"));
  if (EVP_CIPHER_CTX_get_iv_length(ctx.get()) != static_cast<int>(kNonceSize))
    return Error::Wrap("create gcm", ossl::TakeError("unexpected default nonce size"));

  // OpenSSL reads exactly 12 nonce bytes and 16 tag bytes from the pointers
  // it is given: both lengths are checked before it sees them.
  if (iv.size() != kNonceSize)
    return Error::Wrap("decrypt token bundle", Error::New("invalid nonce length " + std::to_string(iv.size())));
  // The first test must come first: with 10 bytes, 10 - 16 would wrap to a huge size_t. The second
  // keeps the later cast to int in range.
  if (sealed.size() < kTagSize || sealed.size() - kTagSize > static_cast<size_t>(INT_MAX))
    return Error::Wrap("decrypt token bundle", Error::New("cipher: message authentication failed"));

  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  const auto* n = reinterpret_cast<const unsigned char*>(iv.data());
  // The null cipher keeps the one chosen above and adds just the key and nonce.
  if (EVP_DecryptInit_ex2(ctx.get(), nullptr, k, n, nullptr) != 1)
    return Error::Wrap("create gcm", ossl::TakeError("cannot set key and nonce"));

  const size_t body_len = sealed.size() - kTagSize;
  std::string plain(body_len, '\0');
  int out_len = 0;
  // An empty body skips this call, leaving out_len at 0, and the tag is still checked below.
  if (body_len > 0 &&
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &out_len,
                        reinterpret_cast<const unsigned char*>(sealed.data()), static_cast<int>(body_len)) != 1)
    return Error::Wrap("decrypt token bundle", ossl::TakeError("cipher: message authentication failed"));
  std::array<unsigned char, kTagSize> tag{};
  // For 60 sealed bytes the body is bytes 0 to 43 and the tag bytes 44 to 59.
  std::copy(sealed.end() - kTagSize, sealed.end(), tag.begin());
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) != 1)
    return Error::Wrap("create gcm", ossl::TakeError("cannot set tag"));
  int final_len = 0;
  // The tag is compared here, after the body has been decrypted, so plain must not be used before
  // this succeeds. On a mismatch the unauthenticated text is wiped.
  if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + out_len, &final_len) != 1) {
    ossl::ClearErrors();
    OPENSSL_cleanse(plain.data(), plain.size());
    return Error::Wrap("decrypt token bundle", Error::New("cipher: message authentication failed"));
  }
  plain.resize(static_cast<size_t>(out_len + final_len));
  return plain;
}

// Errors are collected along the chain of Get calls and looked at once, before p is handed out.
// Members that are absent keep the struct's defaults.
base::Result<TokenBundlePayload> decodePayload(std::string_view plain) {
  auto doc = base::ParseJson(plain);
  if (!doc.ok()) return doc.error();
  TokenBundlePayload p;
  base::JsonReader r(*doc, "pairing.TokenBundlePayload");
  r.Get("companion_id", p.companion_id)
      .Get("trust_owner_id", p.trust_owner_id)
      .Get("access_token", p.access_token)
      .Get("access_token_expires_in", p.access_token_expires_in)
      .Get("refresh_token", p.refresh_token)
      .Get("refresh_token_expires_in", p.refresh_token_expires_in)
      .Get("issued_at", p.issued_at);
  if (!r.ok()) return r.error();
  return p;
}

// Holds secrets for the length of one opening and wipes them after.
struct Wiped {
  std::string value;
  // Runs on early returns too, so a salt that fails to decode still leaves the shared secret
  // wiped.
  ~Wiped() { OPENSSL_cleanse(value.data(), value.size()); }
};

}  // namespace

base::Result<std::string> deriveKey(std::string_view shared_secret, std::string_view salt) {
  ossl::Kdf kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
  if (!kdf) return ossl::TakeError("hkdf unavailable");
  ossl::KdfCtx ctx(EVP_KDF_CTX_new(kdf.get()));
  if (!ctx) return ossl::TakeError("hkdf unavailable");

  char digest[] = "SHA256";
  // Room for digest, key, salt, info and the end marker; without a salt one slot stays unused.
  OSSL_PARAM params[5];
  size_t n = 0;
  // Length 0 makes OpenSSL measure the string itself. The entries hold pointers, not copies, so
  // the digest, secret, salt and label must outlive the derive call.
  params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
  params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(shared_secret.data()),
                                                  shared_secret.size());
  // An absent salt is HKDF's default (a block of zeros), which is what an
  // empty salt means.
  if (!salt.empty())
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(salt.data()), salt.size());
  params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(kBundleInfoLabel.data()),
                                                  kBundleInfoLabel.size());
  // OpenSSL walks the array up to this marker, so it has to follow the last entry used.
  params[n] = OSSL_PARAM_construct_end();

  std::string key(kKeySize, '\0');
  if (EVP_KDF_derive(ctx.get(), reinterpret_cast<unsigned char*>(key.data()), key.size(), params) != 1)
    return ossl::TakeError("hkdf derivation failed");
  return key;
}

base::Result<TokenBundlePayload> DecryptTokenBundle(std::string_view private_key_pem,
                                                    const SealedTokenBundle& bundle) {
  // Drops entries left by earlier OpenSSL calls on this thread, so they cannot be mistaken for
  // errors of this opening.
  ossl::ClearErrors();
  auto priv = parsePrivateKey(private_key_pem);
  // Returned without a prefix, as the parser's text already says which key is at fault.
  if (!priv.ok()) return priv.error();
  auto peer = parsePublicKey(bundle.epk);
  if (!peer.ok()) return peer.error();

  auto agreed = agree(priv->get(), peer->get());
  if (!agreed.ok()) return Error::Wrap("derive shared secret", agreed.error());
  Wiped secret{std::move(*agreed)};

  auto salt = base::Base64UrlDecode(bundle.salt);
  if (!salt.ok()) return Error::Wrap("decode salt", salt.error());

  auto derived = deriveKey(secret.value, *salt);
  if (!derived.ok()) return Error::Wrap("derive hkdf key", derived.error());
  Wiped key{std::move(*derived)};

  // The remaining fields are decoded in the order iv, tag, ciphertext; with several bad ones, the
  // earliest is reported.
  auto iv = base::Base64UrlDecode(bundle.iv);
  if (!iv.ok()) return Error::Wrap("decode iv", iv.error());
  auto tag = base::Base64UrlDecode(bundle.tag);
  if (!tag.ok()) return Error::Wrap("decode auth tag", tag.error());
  auto ciphertext = base::Base64UrlDecode(bundle.ciphertext);
  if (!ciphertext.ok()) return Error::Wrap("decode ciphertext", ciphertext.error());

  std::string sealed = std::move(*ciphertext);
  // Joining the fields makes their split irrelevant: 40 and 20 bytes open just like 44 and 16,
  // since openGcm takes the last 16 as the tag.
  sealed += *tag;
  auto plain = openGcm(key.value, *iv, sealed);
  if (!plain.ok()) return plain.error();
  Wiped plaintext{std::move(*plain)};

  auto payload = decodePayload(plaintext.value);
  if (!payload.ok()) return Error::Wrap("decode token bundle payload", payload.error());
  return payload;
}

}  // namespace vc::pairing
