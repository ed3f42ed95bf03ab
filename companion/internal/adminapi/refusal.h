// The admin API's refusals: a status with a plain-text body of the message
// and one line feed, and the messages the server itself gives.
#pragma once

#include <string>
#include <string_view>

namespace vc::adminapi {

inline constexpr std::string_view kMethodNotAllowed = "method not allowed";
inline constexpr std::string_view kInvalidJsonBody = "invalid json body";
inline constexpr std::string_view kBodyRequired = "request body required";
inline constexpr std::string_view kClientIdRequired = "client_id is required";
inline constexpr std::string_view kNameRequired = "name is required";
inline constexpr std::string_view kPageNotFound = "404 page not found";
inline constexpr std::string_view kBadRequest = "bad request";
inline constexpr std::string_view kBodyTooLarge = "request body too large";
inline constexpr std::string_view kHostNotAllowed = "host not allowed";
inline constexpr std::string_view kOriginNotAllowed = "origin not allowed";
inline constexpr std::string_view kAddressNotAllowed = "address not allowed";
inline constexpr std::string_view kNotAvailable = "not available";

// The body of a refusal: the message and one line feed.
std::string RefusalBody(std::string_view message);

}  // namespace vc::adminapi
