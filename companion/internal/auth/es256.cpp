/*
 * Builds P-256 public keys with OpenSSL from raw coordinates and checks raw r||s signatures
 * against them. Key building joins both coordinates into one uncompressed point, imports it and
 * validates the result, so a key made here has passed the curve check before VerifyES256 sees it.
 * Verification re-encodes the signature as DER, the form OpenSSL's verify call takes, then hashes
 * and checks in one step. Neither function keeps state between calls.
 */
#include "companion/internal/auth/es256.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <algorithm>
#include <vector>

namespace vc::auth {
namespace {

constexpr size_t kCoordinateSize = 32;

base::Error NotOnCurve() { return base::Error::New("decode jwks: key is not on P-256 curve"); }

// Left-pads a big-endian integer to 32 bytes; false when it needs more.
bool PadCoordinate(std::string_view in, unsigned char* out) {
  while (!in.empty() && in.front() == '\0') in.remove_prefix(1);
  // Tested after the zeros are gone: 33 bytes that begin with one zero byte fit, 33 bytes without
  // one do not.
  if (in.size() > kCoordinateSize) return false;
  std::fill(out, out + kCoordinateSize, 0);
  // A 31-byte value starts at out + 1 and leaves out[0] zero.
  std::copy(in.begin(), in.end(), out + (kCoordinateSize - in.size()));
  return true;
}

struct ParamBldFree {
  void operator()(OSSL_PARAM_BLD* b) const { OSSL_PARAM_BLD_free(b); }
};
struct ParamFree {
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct SigFree {
  void operator()(ECDSA_SIG* s) const { ECDSA_SIG_free(s); }
};

}  // namespace

base::Result<EcPublicKey> P256KeyFromCoordinates(std::string_view x, std::string_view y) {
  // Layout: the tag at 0, x at 1 to 32, y at 33 to 64.
  unsigned char point[1 + 2 * kCoordinateSize];
  point[0] = 0x04;  // uncompressed
  if (!PadCoordinate(x, point + 1) || !PadCoordinate(y, point + 1 + kCoordinateSize)) return NotOnCurve();

  std::unique_ptr<OSSL_PARAM_BLD, ParamBldFree> bld(OSSL_PARAM_BLD_new());
  if (!bld || !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) ||
      !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof(point)))
    return base::Error::New("decode jwks: cannot build key parameters");
  std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(bld.get()));
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* raw = nullptr;
  // fromdata refuses coordinates of p or more and points off the curve.
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1 || !raw)
    return NotOnCurve();
  // The shared pointer owns the key from here on, so a failed check below frees it too.
  EcPublicKey key(raw, EVP_PKEY_free);
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> check(EVP_PKEY_CTX_new_from_pkey(nullptr, raw, nullptr));
  if (!check || EVP_PKEY_public_check(check.get()) != 1) return NotOnCurve();
  return key;
}

bool VerifyES256(const EcPublicKey& key, std::string_view signing_input, std::string_view signature) {
  if (!key || signature.size() != 2 * kCoordinateSize) return false;
  const auto* sig_bytes = reinterpret_cast<const unsigned char*>(signature.data());
  std::unique_ptr<ECDSA_SIG, SigFree> sig(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(sig_bytes, kCoordinateSize, nullptr);
  BIGNUM* s = BN_bin2bn(sig_bytes + kCoordinateSize, kCoordinateSize, nullptr);
  // On success set0 hands r and s over to sig; until then they belong to this function, so just
  // this failure path frees them. BN_free accepts null.
  if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return false;
  }
  int der_len = i2d_ECDSA_SIG(sig.get(), nullptr);
  if (der_len <= 0) return false;
  std::vector<unsigned char> der(static_cast<size_t>(der_len));
  // The second encoding call moves the pointer it is given past the bytes written, so it gets a
  // separate variable.
  unsigned char* p = der.data();
  if (i2d_ECDSA_SIG(sig.get(), &p) != der_len) return false;

  std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
  if (!md || EVP_DigestVerifyInit_ex(md.get(), nullptr, "SHA256", nullptr, nullptr, key.get(), nullptr) != 1)
    return false;
  // A mismatch gives 0 and other failures may give negative values, so the result is compared with
  // 1 and not used as a truth value.
  return EVP_DigestVerify(md.get(), der.data(), der.size(),
                          reinterpret_cast<const unsigned char*>(signing_input.data()), signing_input.size()) == 1;
}

}  // namespace vc::auth
