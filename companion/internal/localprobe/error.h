// Refusals that reach the phone: a code and a message sent as an "error"
// frame before the LAN connection closes (or, from a frame handler, while
// the session goes on).
#pragma once

#include <string>

#include "companion/internal/base/error.h"
#include "companion/internal/base/json.h"

namespace vc::localprobe {

// The detail carried by such an error; find it with base::Error::As<Error>().
struct Error {
  std::string code;
  std::string message;
  base::Json details = base::Json::object();  // may be empty

  // An error whose text is the message alone and which carries this record.
  static base::Error New(std::string code, std::string message, base::Json details = base::Json::object());
};

// What the phone is told about err: the Error anywhere in its chain, or
// "internal_error" with err's text and no details.
Error ClassifyError(const base::Error& err);

}  // namespace vc::localprobe
