#include "companion/internal/pairinglink/code.h"

#include "companion/internal/base/text.h"

namespace vc::pairinglink {

base::Result<std::string> NormalizeCode(std::string_view text) {
  // Byte-wise is exact: every byte of a multi-byte character is outside
  // A-Z/0-9 and so dropped with it. No Unicode case mapping, which would
  // turn letters such as U+0131 or U+017F into ASCII ones.
  std::string kept;
  for (char c : base::TrimSpace(text)) {
    if (c >= 'a' && c <= 'z') {
      kept += static_cast<char>(c - 'a' + 'A');
    } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      kept += c;
    }
    if (kept.size() > 6) break;
  }
  if (kept.size() != 6) return base::Error::New("pairing code must be 6 letters or digits");
  return kept.substr(0, 3) + "-" + kept.substr(3);
}

}  // namespace vc::pairinglink
