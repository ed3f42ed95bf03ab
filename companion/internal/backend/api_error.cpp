/*
 * Turns a service refusal into a base::Error that carries the APIError, and reads its code back
 * from such an error.
 */
#include "companion/internal/backend/api_error.h"

#include <utility>

namespace vc::backend {

std::string APIError::Text() const {
  if (!code.empty() && !message.empty()) return "backend request failed: " + code + " (" + message + ")";
  if (!code.empty()) return "backend request failed: " + code;
  return "backend request failed with status " + std::to_string(status_code);
}

base::Error MakeAPIError(APIError e) {
  // The text is built first, since the return statement moves from e.
  std::string text = e.Text();
  return base::Error::Coded(std::move(text), std::move(e));
}

std::string APIErrorCode(const base::Error& err) {
  const APIError* api = err.As<APIError>();
  return api ? api->code : std::string();
}

}  // namespace vc::backend
