/*
 * Encrypts a plaintext for the holder of an X25519 key and returns it as a token bundle. Seal
 * agrees on a secret between a fresh ephemeral key and the recipient's public key, derives an
 * AES-256 key from it with HKDF-SHA256, and encrypts with GCM. The bundle carries the ephemeral
 * public key, salt and IV that the recipient needs to repeat the derivation. The options can fix
 * or vary individual inputs.
 */
#include "companion/testing/pairing/test_sealer.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include <memory>
#include <vector>

#include "companion/internal/base/base64.h"

namespace vc::pairing::testing {
namespace {

using base::Error;

// Turns an OpenSSL free function into a deleter type, so the many early returns in Seal release
// whatever was created by then.
template <class T, void (*F)(T*)>
struct Deleter {
  void operator()(T* p) const { F(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

Error fail(const char* what) {
  // Empties OpenSSL's per-thread error queue, so that this failure isn't mistaken for one of a
  // later call.
  ERR_clear_error();
  return Error::New(std::string("seal: ") + what);
}

std::string randomBytes(size_t n) {
  std::string out(n, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n));
  return out;
}

auto* u8(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }
auto* u8(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

base::Result<SealedTokenBundle> Seal(std::string_view recipient_public_pem, std::string_view plaintext,
                                     const SealOptions& options) {
  Bio in(BIO_new_mem_buf(recipient_public_pem.data(), static_cast<int>(recipient_public_pem.size())));
  Pkey recipient(PEM_read_bio_PUBKEY(in.get(), nullptr, nullptr, nullptr));
  if (!recipient) return fail("read recipient key");

  // The key pair is new on each call, so even with salt and IV fixed by the options the output
  // differs from run to run.
  Pkey eph(EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"));
  if (!eph) return fail("ephemeral key");
  PkeyCtx dctx(EVP_PKEY_CTX_new(eph.get(), nullptr));
  std::string secret(32, '\0');
  size_t secret_len = secret.size();
  // The peer can be set only after the init, and setting it fails if the recipient's key is of
  // another type, such as P-256.
  if (EVP_PKEY_derive_init(dctx.get()) != 1 || EVP_PKEY_derive_set_peer(dctx.get(), recipient.get()) != 1 ||
      EVP_PKEY_derive(dctx.get(), u8(secret), &secret_len) != 1)
    return fail("agreement");

  // Random values stand in only when an option is unset; an empty string that was given is used as
  // it is.
  const std::string salt = options.salt.value_or(randomBytes(16));
  const std::string iv = options.iv.value_or(randomBytes(12));

  PkeyCtx kctx(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
  std::string key(32, '\0');
  size_t key_len = key.size();
  if (EVP_PKEY_derive_init(kctx.get()) != 1 || EVP_PKEY_CTX_set_hkdf_md(kctx.get(), EVP_sha256()) != 1 ||
      EVP_PKEY_CTX_set1_hkdf_key(kctx.get(), u8(secret), static_cast<int>(secret.size())) != 1 ||
      (!salt.empty() && EVP_PKEY_CTX_set1_hkdf_salt(kctx.get(), u8(salt), static_cast<int>(salt.size())) != 1) ||
      EVP_PKEY_CTX_add1_hkdf_info(kctx.get(), reinterpret_cast<const unsigned char*>(options.info.data()),
                                  static_cast<int>(options.info.size())) != 1 ||
      EVP_PKEY_derive(kctx.get(), u8(key), &key_len) != 1)
    return fail("hkdf");

  CipherCtx cctx(EVP_CIPHER_CTX_new());
  // The cipher is set up in two steps because the IV length has to be known before the IV is
  // passed; a given IV may differ from GCM's default of 12 bytes.
  if (EVP_EncryptInit_ex(cctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(cctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr) != 1 ||
      EVP_EncryptInit_ex(cctx.get(), nullptr, nullptr, u8(key), u8(iv)) != 1)
    return fail("cipher");
  int len = 0;
  // A null output buffer makes GCM authenticate these bytes without encrypting them.
  if (!options.aad.empty() &&
      EVP_EncryptUpdate(cctx.get(), nullptr, &len, u8(options.aad), static_cast<int>(options.aad.size())) != 1)
    return fail("aad");
  // GCM ciphertext is as long as its plaintext, so 5 bytes of input need 21 here, with the 16-byte
  // tag at the end.
  std::string sealed(plaintext.size() + 16, '\0');
  int body = 0;
  if (!plaintext.empty() &&
      EVP_EncryptUpdate(cctx.get(), u8(sealed), &body, reinterpret_cast<const unsigned char*>(plaintext.data()),
                        static_cast<int>(plaintext.size())) != 1)
    return fail("encrypt");
  int fin = 0;
  // The final step completes the tag, so it has to come before the tag is fetched.
  if (EVP_EncryptFinal_ex(cctx.get(), u8(sealed) + body, &fin) != 1) return fail("encrypt final");
  body += fin;
  if (EVP_CIPHER_CTX_ctrl(cctx.get(), EVP_CTRL_GCM_GET_TAG, 16, u8(sealed) + body) != 1) return fail("tag");
  sealed.resize(static_cast<size_t>(body) + 16);

  Bio out(BIO_new(BIO_s_mem()));
  if (PEM_write_bio_PUBKEY(out.get(), eph.get()) != 1) return fail("write ephemeral key");
  char* pem = nullptr;
  long pem_len = BIO_get_mem_data(out.get(), &pem);

  // Decides how many trailing bytes go into the tag field. With 21 sealed bytes, a size of 16
  // splits at 5, while 0 leaves the tag empty and everything in the ciphertext. Larger sizes are
  // capped, which empties the ciphertext instead.
  const size_t split = sealed.size() - std::min(options.tag_field_size, sealed.size());
  SealedTokenBundle b;
  b.v = 1;
  b.alg = "X25519-HKDF-SHA256-AES-256-GCM";
  // The PEM text belongs to the memory BIO, so it is copied before that is freed on return.
  b.epk.assign(pem, static_cast<size_t>(pem_len));
  b.salt = base::Base64UrlEncode(salt);
  b.iv = base::Base64UrlEncode(iv);
  b.ciphertext = base::Base64UrlEncode(std::string_view(sealed).substr(0, split));
  b.tag = base::Base64UrlEncode(std::string_view(sealed).substr(split));
  return b;
}

}  // namespace vc::pairing::testing
