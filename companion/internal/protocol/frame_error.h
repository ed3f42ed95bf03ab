// Errors that the peer is told about in an "error" frame: a code of the
// session protocol, a message and optional details. Such an error's text is
// the message alone; the record travels as the typed detail of a base::Error
// and is found anywhere in a chain of causes. The command layer, the relay,
// the LAN listener and the LAN session checks all make and read them here.
#pragma once

#include <string>
#include <string_view>

#include "companion/internal/base/error.h"
#include "companion/internal/base/json.h"

namespace vc::protocol {

struct FrameError {
  std::string code;
  std::string message;
  base::Json details = base::Json::object();  // may be empty
};

// An error whose text is `message` and which carries the FrameError.
base::Error NewFrameError(std::string code, std::string message, base::Json details = base::Json::object());

// What the peer is told about err: the FrameError anywhere in its chain, or
// `fallback_code` with err's text and no details.
FrameError FrameErrorOf(const base::Error& err, std::string_view fallback_code);

// The error codes of "error" frames.
namespace code {
inline constexpr const char* kBadRequest = "bad_request";
inline constexpr const char* kNotImplemented = "not_implemented";
inline constexpr const char* kClientNotFound = "client_not_found";
inline constexpr const char* kClientUnreachable = "client_unreachable";
inline constexpr const char* kClientUnauthorised = "client_unauthorised";
inline constexpr const char* kClientError = "client_error";
inline constexpr const char* kInternalError = "internal_error";
inline constexpr const char* kDeviceForbidden = "device_forbidden";
inline constexpr const char* kAuthTokenInvalid = "auth_token_invalid";
}  // namespace code

}  // namespace vc::protocol
