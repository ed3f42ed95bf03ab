/*
 * Copies the message and ends it with one line feed.
 */
#include "companion/internal/adminapi/refusal.h"

namespace vc::adminapi {

std::string RefusalBody(std::string_view message) {
  std::string body(message);
  body += '\n';
  return body;
}

}  // namespace vc::adminapi
