// A session command that failed in a way the phone is told about: a code of
// the session protocol ("bad_request", "client_not_found", ...), a message
// and optional details. Its error text is the message alone; it travels as
// the typed detail of an Error and is found anywhere in a chain of causes.
#pragma once

#include <string>

#include "companion/internal/base/error.h"
#include "companion/internal/base/json.h"

namespace vc::runtime {

struct CommandError {
  std::string code;
  std::string message;
  base::Json details = base::Json::object();
};

inline base::Error NewCommandError(std::string code, std::string message,
                                   base::Json details = base::Json::object()) {
  std::string text = message;
  return base::Error::Coded(std::move(text), CommandError{std::move(code), std::move(message), std::move(details)});
}

// Session error codes.
namespace code {
inline constexpr const char* kBadRequest = "bad_request";
inline constexpr const char* kNotImplemented = "not_implemented";
inline constexpr const char* kClientNotFound = "client_not_found";
inline constexpr const char* kClientUnreachable = "client_unreachable";
inline constexpr const char* kClientUnauthorised = "client_unauthorised";
inline constexpr const char* kClientError = "client_error";
inline constexpr const char* kInternalError = "internal_error";
}  // namespace code

}  // namespace vc::runtime
