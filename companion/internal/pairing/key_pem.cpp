#include "companion/internal/pairing/key_pem.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

namespace vc::pairing {
namespace {

using base::Error;

// Reads one PEM block starting at the beginning of `text`; nullopt when it is
// not a whole, well-formed block.
std::optional<std::vector<unsigned char>> readBlockAt(std::string_view text) {
  if (text.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
  ossl::Bio bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!bio) return std::nullopt;
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long len = 0;
  std::optional<std::vector<unsigned char>> body;
  if (PEM_read_bio(bio.get(), &name, &header, &data, &len) == 1) body.emplace(data, data + len);
  OPENSSL_free(name);
  OPENSSL_free(header);
  OPENSSL_free(data);
  return body;
}

// The body of the first well-formed PEM block: a "-----BEGIN " line
// anywhere in the text, with anything before it skipped. A broken block is
// passed over in favour of a later one.
std::optional<std::vector<unsigned char>> firstPemBody(std::string_view text) {
  static constexpr std::string_view kBegin = "-----BEGIN ";
  for (size_t at = text.find(kBegin); at != std::string_view::npos; at = text.find(kBegin, at + 1)) {
    if (at != 0 && text[at - 1] != '\n') continue;
    if (auto body = readBlockAt(text.substr(at))) {
      ossl::ClearErrors();
      return body;
    }
  }
  ossl::ClearErrors();
  return std::nullopt;
}

}  // namespace

base::Result<ossl::Pkey> parsePrivateKey(std::string_view pem) {
  auto der = firstPemBody(pem);
  if (!der) return Error::New("decode private key pem");
  const unsigned char* p = der->data();
  ossl::Pkcs8 info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der->size())));
  if (!info) return Error::Wrap("parse private key", ossl::TakeError("malformed PKCS#8 private key"));
  ossl::Pkey key(EVP_PKCS82PKEY(info.get()));
  if (!key) return Error::Wrap("parse private key", ossl::TakeError("unsupported PKCS#8 private key"));
  if (!EVP_PKEY_is_a(key.get(), "X25519")) return Error::New("private key is not x25519");
  return key;
}

base::Result<ossl::Pkey> parsePublicKey(std::string_view pem) {
  auto der = firstPemBody(pem);
  if (!der) return Error::New("decode public key pem");
  const unsigned char* p = der->data();
  const unsigned char* end = p + der->size();
  ossl::Pkey key(d2i_PUBKEY(nullptr, &p, static_cast<long>(der->size())));
  if (!key) return Error::Wrap("parse public key", ossl::TakeError("malformed public key"));
  if (p != end) return Error::Wrap("parse public key", Error::New("trailing data after public key"));
  if (!EVP_PKEY_is_a(key.get(), "X25519")) return Error::New("public key is not x25519");
  return key;
}

}  // namespace vc::pairing
