/*
 * Parses a JSON body and copies out one named text member, handing parse and type errors back to
 * the caller.
 */
#include "companion/internal/local/request_body.h"

#include "companion/internal/base/json.h"

namespace vc::local {

base::Result<std::string> DecodeTextMember(std::string_view body, std::string_view key) {
  auto doc = base::ParseJson(body);
  if (!doc.ok()) return doc.error();
  base::JsonReader reader(*doc, "request");
  std::string value;
  reader.Get(key, value);
  if (!reader.ok()) return reader.error();
  return value;
}

}  // namespace vc::local
