/*
 * Fills a string with bytes from OpenSSL's generator and hex-encodes such strings; a failed draw
 * ends the process, so callers have no error to check.
 */
#include "companion/internal/base/random.h"

#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>

#include "companion/internal/base/text.h"

namespace vc::base {

std::string RandomBytes(size_t n) {
  std::string out(n, '\0');
  if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    std::fputs("fatal: the random source failed\n", stderr);
    std::abort();
  }
  return out;
}

std::string RandomHex(size_t n_bytes) { return HexEncode(RandomBytes(n_bytes)); }

}  // namespace vc::base
