#include "companion/internal/pairing/openssl_util.h"

#include <openssl/err.h>

#include <string>

namespace vc::pairing::ossl {

base::Error TakeError(std::string_view fallback) {
  std::string text;
  while (unsigned long code = ERR_get_error()) {
    const char* reason = ERR_reason_error_string(code);
    if (!text.empty()) text += "; ";
    text += reason ? std::string(reason) : "openssl error " + std::to_string(ERR_GET_REASON(code));
  }
  if (text.empty()) text = std::string(fallback);
  return base::Error::New(std::move(text));
}

void ClearErrors() { ERR_clear_error(); }

}  // namespace vc::pairing::ossl
