// Fuzzes the text, URL and base64 helpers: no crash on any input, and the
// round trips that callers rely on hold.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "companion/internal/base/base64.h"
#include "companion/internal/base/instant.h"
#include "companion/internal/base/text.h"
#include "companion/internal/base/url.h"

// Results cast to void are dropped, because those calls only have to survive the input. A broken
// round trip calls abort, which the fuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  (void)vc::base::Quote(in);
  std::string trimmed = vc::base::TrimSpace(in);
  // Trimming must be finished after one pass, so a second pass may not change the text.
  if (vc::base::TrimSpace(trimmed) != trimmed) std::abort();
  (void)vc::base::ToLower(in);
  (void)vc::base::SplitHostPort(in);
  (void)vc::base::ParseRFC3339(in);
  // The accessors need a parsed URL. The fixed reference has dot segments, a query and a fragment,
  // so resolving it against the fuzzed base exercises each of them.
  if (auto u = vc::base::ParseURL(in); u.ok()) {
    (void)u->String();
    (void)u->Hostname();
    (void)u->RequestURI();
    (void)u->Parse("../x/./y?z#w");
  }
  (void)vc::base::ParseRequestURI(in);
  if (vc::base::QueryUnescape(vc::base::QueryEscape(in)).value() != in) std::abort();
  if (vc::base::PathUnescape(vc::base::PathEscape(in)).value() != in) std::abort();
  (void)vc::base::ParseQuery(in);
  if (vc::base::Base64UrlDecode(vc::base::Base64UrlEncode(in)).value() != in) std::abort();
  if (vc::base::Base64StdDecode(vc::base::Base64StdEncode(in)).value() != in) std::abort();
  (void)vc::base::Base64StdDecode(in);
  (void)vc::base::Base64UrlDecode(in);
  (void)vc::base::Base32StdDecodeNoPad(in);
  return 0;
}
