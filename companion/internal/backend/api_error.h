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

}  // namespace vc::backend
