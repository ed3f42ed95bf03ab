/*
 * Turns request bodies and the limit text into the values the routes work with. The one-member
 * readers go through OptionalMember or RequiredMember, which both decode with DecodeTextMember and
 * put a fixed refusal in place of its error, keeping that error as the cause. ReadSaveClient
 * decodes a whole client record instead and shows the cause in its refusal. ReadEventLimit cannot
 * fail: text it can't use gives the default.
 */
#include "companion/internal/adminapi/requests.h"

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "companion/internal/adminapi/refusal.h"
#include "companion/internal/base/json.h"

namespace vc::adminapi {
namespace {

using base::Error;
using base::Result;

// An optional one-member body: empty gives an empty text.
Result<std::string> OptionalMember(std::string_view body, std::string_view key) {
  // Checked before parsing, since empty text is not valid JSON. A single space is not empty and is
  // refused by the parser.
  if (body.empty()) return std::string();
  auto v = DecodeTextMember(body, key);
  if (!v.ok()) return Error::WithCause(std::string(kInvalidJsonBody), v.error());
  return v;
}

// A required one-member body whose text must not be empty.
Result<std::string> RequiredMember(std::string_view body, std::string_view key, std::string_view missing) {
  if (body.empty()) return Error::New(std::string(kBodyRequired));
  auto v = DecodeTextMember(body, key);
  // Broken JSON gets the same refusal as a missing member: "[]" sent to delete a client answers
  // "client_id is required".
  if (!v.ok()) return Error::WithCause(std::string(missing), v.error());
  if (v->empty()) return Error::New(std::string(missing));
  return v;
}

// A decimal integer with an optional sign that fits 64 bits, else nothing.
std::optional<int64_t> ParseDecimal(std::string_view text) {
  std::string s(text);
  size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  if (i == s.size()) return std::nullopt;
  // strtoll would skip leading blanks and stop at the first non-digit, reading " 7" as 7 and "1.5"
  // as 1, so each character is checked first.
  for (size_t j = i; j < s.size(); ++j)
    if (s[j] < '0' || s[j] > '9') return std::nullopt;
  // strtoll does not reset errno on success, so an ERANGE left by an earlier call would refuse a
  // good number.
  errno = 0;
  long long v = std::strtoll(s.c_str(), nullptr, 10);
  if (errno == ERANGE) return std::nullopt;
  return static_cast<int64_t>(v);
}

}  // namespace

Result<std::string> DecodeTextMember(std::string_view body, std::string_view key) {
  auto doc = base::ParseJson(body);
  if (!doc.ok()) return doc.error();
  base::JsonReader reader(*doc, "request");
  std::string value;
  reader.Get(key, value);
  if (!reader.ok()) return reader.error();
  return value;
}

Result<BeginPairingRequest> ReadBeginPairing(std::string_view body) {
  auto name = OptionalMember(body, "display_name");
  if (!name.ok()) return name.error();
  return BeginPairingRequest{std::move(name).value()};
}

Result<ResetPairingRequest> ReadResetPairing(std::string_view body) {
  auto reason = OptionalMember(body, "reason");
  if (!reason.ok()) return reason.error();
  return ResetPairingRequest{std::move(reason).value()};
}

Result<ProbeClientsRequest> ReadProbeClients(std::string_view body) {
  auto id = OptionalMember(body, "client_id");
  if (!id.ok()) return id.error();
  return ProbeClientsRequest{std::move(id).value()};
}

Result<DeleteClientRequest> ReadDeleteClient(std::string_view body) {
  auto id = RequiredMember(body, "client_id", kClientIdRequired);
  if (!id.ok()) return id.error();
  return DeleteClientRequest{std::move(id).value()};
}

Result<DisplayNameRequest> ReadDisplayName(std::string_view body) {
  auto name = RequiredMember(body, "name", kNameRequired);
  if (!name.ok()) return name.error();
  return DisplayNameRequest{std::move(name).value()};
}

Result<config::ClientConfig> ReadSaveClient(std::string_view body) {
  if (body.empty()) return Error::New(std::string(kBodyRequired));
  config::ClientConfig client;
  client.capabilities = base::Json();  // absent stays absent until the save fills it
  auto parsed = base::ParseJson(body);
  if (!parsed.ok()) return Error::WithCause("invalid client config: " + parsed.error().Text(), parsed.error());
  if (Error err = config::FromJson(*parsed, client))
    return Error::WithCause("invalid client config: " + err.Text(), err);
  return client;
}

int64_t ReadEventLimit(std::string_view text) {
  auto v = ParseDecimal(text);
  return v && *v > 0 ? *v : kDefaultEventLimit;
}

}  // namespace vc::adminapi
