/*
 * Packs a code, message and details into a base::Error and unpacks them again, filling in a record
 * for errors that never carried one.
 */
#include "companion/internal/protocol/frame_error.h"

namespace vc::protocol {

base::Error NewFrameError(std::string code, std::string message, base::Json details) {
  // Copied before message is moved into the record.
  std::string text = message;
  return base::Error::Coded(std::move(text), FrameError{std::move(code), std::move(message), std::move(details)});
}

FrameError FrameErrorOf(const base::Error& err, std::string_view fallback_code) {
  if (const FrameError* e = err.As<FrameError>()) return *e;
  return FrameError{std::string(fallback_code), err.Text(), base::Json::object()};
}

}  // namespace vc::protocol
