// The error of a hosted-service request that the service refused (HTTP status
// 400 or more). Callers find it anywhere in an error's chain with
// Error::As<APIError>() and act on its code.
#pragma once

#include <string>

#include "companion/internal/base/error.h"

namespace vc::backend {

struct APIError {
  int status_code = 0;
  std::string code;     // error.code of the reply body; empty when absent
  std::string message;  // error.message of the reply body; empty when absent

  // "backend request failed: <code> (<message>)", "backend request failed:
  // <code>", or "backend request failed with status <status>" (a message
  // without a code is not shown).
  std::string Text() const;
};

// The Error carrying this APIError, with Text() as its text.
base::Error MakeAPIError(APIError e);

// The service's APIError code anywhere in err's chain, or "" when there is none.
std::string APIErrorCode(const base::Error& err);

// Codes the service refuses with that the companion acts on.
namespace code {
inline constexpr const char* kAuthTokenInvalid = "auth_token_invalid";
inline constexpr const char* kAuthTokenExpired = "auth_token_expired";
inline constexpr const char* kAuthTokenReused = "auth_token_reused";
inline constexpr const char* kDeviceRevoked = "device_revoked";
inline constexpr const char* kDeviceNotFound = "device_not_found";
inline constexpr const char* kPairCodeExpired = "pair_code_expired";
inline constexpr const char* kPairCodeInvalid = "pair_code_invalid";
inline constexpr const char* kPairCodeUsed = "pair_code_used";
}  // namespace code

}  // namespace vc::backend
