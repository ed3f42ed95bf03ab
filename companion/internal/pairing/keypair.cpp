/*
 * Generates one X25519 key and encodes it twice through in-memory BIOs, as private and then public
 * PEM text, returning both or the first error.
 */
#include "companion/internal/pairing/keypair.h"

#include <openssl/pem.h>

#include "companion/internal/pairing/openssl_util.h"

namespace vc::pairing {
namespace {

using base::Error;

// The pointer obtained here refers to memory the BIO owns, so the text is copied out before the
// BIO is freed. An empty BIO gives an empty string.
std::string bioText(BIO* bio) {
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  return len > 0 ? std::string(data, static_cast<size_t>(len)) : std::string();
}

}  // namespace

base::Result<KeyPairPEM> GenerateKeyPairPEM() {
  // Keeps older queue entries out of the errors taken below.
  ossl::ClearErrors();
  ossl::Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"));
  if (!key) return Error::Wrap("generate x25519 keypair", ossl::TakeError("key generation failed"));

  KeyPairPEM out;
  ossl::Bio priv(BIO_new(BIO_s_mem()));
  // Without a cipher this writes an unencrypted PKCS#8 "PRIVATE KEY" block.
  if (!priv || PEM_write_bio_PrivateKey(priv.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return Error::Wrap("marshal private key", ossl::TakeError("cannot encode private key"));
  out.private_key_pem = bioText(priv.get());

  ossl::Bio pub(BIO_new(BIO_s_mem()));
  if (!pub || PEM_write_bio_PUBKEY(pub.get(), key.get()) != 1)
    return Error::Wrap("marshal public key", ossl::TakeError("cannot encode public key"));
  out.public_key_pem = bioText(pub.get());
  return out;
}

}  // namespace vc::pairing
