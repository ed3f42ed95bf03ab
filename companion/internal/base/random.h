// Cryptographically secure random values (OpenSSL RAND_bytes). A failing
// random source is fatal: the process aborts rather than hand out weak ids.
#pragma once

#include <cstddef>
#include <string>

namespace vc::base {

// n random bytes.
std::string RandomBytes(size_t n);
// 2*n lower-case hexadecimal digits from n random bytes.
std::string RandomHex(size_t n_bytes);

}  // namespace vc::base
