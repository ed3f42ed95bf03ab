// Fuzzes the JSON reader and compactor: no crash on any input, and what the
// compactor writes must read back to the same value.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "companion/internal/base/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto whole = vc::base::ParseJson(in);
  (void)vc::base::ParseFirstJson(in);
  auto compact = vc::base::CompactJson(in);
  if (whole.ok() != compact.ok()) std::abort();
  if (whole.ok()) {
    auto again = vc::base::ParseJson(*compact);
    if (!again.ok() || vc::base::WriteJson(*again) != vc::base::WriteJson(*whole)) std::abort();
    vc::base::JsonReader r(*whole, "Fuzz");
    std::string s;
    int64_t n = 0;
    r.Get("a", s).Get("b", n);
  }
  return 0;
}
