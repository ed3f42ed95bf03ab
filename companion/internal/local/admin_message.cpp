/*
 * Looks up reply headers and builds the two common replies, JSON success and plain-text failure,
 * as values for the transport to write.
 */
#include "companion/internal/local/admin_message.h"

#include "companion/internal/adminapi/refusal.h"
#include "companion/internal/base/text.h"

namespace vc::local {

const std::string* AdminReply::Header(std::string_view name) const {
  // The first match wins, and the pointer holds only while the headers stay unchanged.
  for (const auto& [k, v] : headers)
    if (base::EqualFoldASCII(k, name)) return &v;
  return nullptr;
}

AdminReply JsonReply(std::string body) {
  AdminReply r;
  r.status = 200;
  r.headers.emplace_back("Content-Type", "application/json");
  r.body = std::move(body);
  return r;
}

AdminReply FailureReply(int status, std::string_view message) {
  AdminReply r;
  r.status = status;
  r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  r.body = adminapi::RefusalBody(message);
  return r;
}

}  // namespace vc::local
