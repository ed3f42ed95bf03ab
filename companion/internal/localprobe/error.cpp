/*
 * Packs a code, message and details into a base::Error, and gets that record back out of an error
 * chain.
 */
#include "companion/internal/localprobe/error.h"

namespace vc::localprobe {

base::Error Error::New(std::string code, std::string message, base::Json details) {
  // Copied first, because message itself is moved into the record below.
  std::string text = message;
  return base::Error::Coded(std::move(text), Error{std::move(code), std::move(message), std::move(details)});
}

Error ClassifyError(const base::Error& err) {
  if (const Error* e = err.As<Error>()) return *e;
  return Error{"internal_error", err.Text(), base::Json::object()};
}

}  // namespace vc::localprobe
