// Feeds the token bundle opener hostile bundles: raw fields of any shape, and
// genuinely sealed bundles with fuzzed split points, nonce sizes and
// payloads. The opener must return an error or a payload, never crash or read
// out of bounds; an untouched sealed bundle may fail only on its payload.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "companion/internal/pairing/bundle_opener.h"
#include "companion/internal/pairing/keypair.h"
#include "companion/testing/pairing/test_sealer.h"

namespace {

const vc::pairing::KeyPairPEM& keys() {
  static const vc::pairing::KeyPairPEM k = [] {
    auto pair = vc::pairing::GenerateKeyPairPEM();
    if (!pair.ok()) std::abort();
    return *pair;
  }();
  return k;
}

void openRawFields(FuzzedDataProvider& in) {
  vc::pairing::SealedTokenBundle b;
  std::string pem = in.ConsumeBool() ? keys().private_key_pem : in.ConsumeRandomLengthString(512);
  b.epk = in.ConsumeBool() ? keys().public_key_pem : in.ConsumeRandomLengthString(512);
  b.salt = in.ConsumeRandomLengthString(64);
  b.iv = in.ConsumeRandomLengthString(64);
  b.tag = in.ConsumeRandomLengthString(64);
  b.ciphertext = in.ConsumeRemainingBytesAsString();
  (void)vc::pairing::DecryptTokenBundle(pem, b);
}

void openSealed(FuzzedDataProvider& in) {
  vc::pairing::testing::SealOptions opt;
  opt.tag_field_size = in.ConsumeIntegralInRange<size_t>(0, 64);
  opt.salt = in.ConsumeRandomLengthString(48);
  const bool odd_nonce = in.ConsumeBool();
  opt.iv = std::string(odd_nonce ? in.ConsumeIntegralInRange<size_t>(1, 32) : 12, 'n');
  const bool damage = in.ConsumeBool();
  const size_t damage_at = in.ConsumeIntegral<size_t>();
  const std::string plaintext = in.ConsumeRemainingBytesAsString();

  auto sealed = vc::pairing::testing::Seal(keys().public_key_pem, plaintext, opt);
  if (!sealed.ok()) return;
  vc::pairing::SealedTokenBundle b = *sealed;
  if (damage) {
    std::string* fields[] = {&b.salt, &b.iv, &b.tag, &b.ciphertext};
    std::string& f = *fields[damage_at % 4];
    if (!f.empty()) f[(damage_at / 4) % f.size()] ^= 0x01;
  }
  auto got = vc::pairing::DecryptTokenBundle(keys().private_key_pem, b);
  const bool intact = !damage && (!odd_nonce || opt.iv->size() == 12);
  if (intact && !got.ok() && got.error().Text().rfind("decode token bundle payload: ", 0) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  if (in.ConsumeBool())
    openSealed(in);
  else
    openRawFields(in);
  return 0;
}
