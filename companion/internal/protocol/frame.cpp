/*
 * Builds protocol frames, writes them as JSON and reads them back. MakeFrameWithBody fills a Frame
 * around a body that is already JSON text, and EncodeFrame writes the envelope in a fixed key
 * order. DecodeFrame reads the envelope but keeps the body as raw text, to be decoded separately.
 * One size limit holds both ways, checked before parsing and again on finished output.
 */
#include "companion/internal/protocol/frame.h"

#include <charconv>
#include <string>

#include "companion/internal/base/instant.h"
#include "companion/internal/base/random.h"
#include "companion/internal/base/text.h"
#include "companion/internal/protocol/json_scan.h"

namespace vc::protocol {
namespace {

// The longest int64, -9223372036854775808, takes 20 characters, so the buffer cannot run out.
void AppendInt(std::string& out, std::int64_t n) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, end);
}

// The JSON type word of the value starting at text[0], as type errors name it.
std::string TypeWord(std::string_view value) {
  // The value must not be empty, and callers handle null first; otherwise null would be called a
  // number here.
  switch (value.front()) {
    case '"': return "string";
    case '{': return "object";
    case '[': return "array";
    case 't': case 'f': return "bool";
    default: return "number";
  }
}

base::Error FieldTypeError(std::string_view value, std::string_view key, std::string_view type) {
  return base::JsonTypeError(TypeWord(value),
                             "Go struct field Frame." + std::string(key) + " of type " + std::string(type));
}

// Null leaves out unchanged. A number counts only if from_chars consumes all of it: 12 passes,
// while 1.5 stops at the point and 1e3 at the e, so both are refused.
base::Error ReadInt(std::string_view value, std::string_view key, std::int64_t& out) {
  if (value == "null") return {};
  const char c = value.front();
  if (c != '-' && (c < '0' || c > '9')) return FieldTypeError(value, key, "int64");
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || end != value.data() + value.size()) {
    // A fraction, an exponent or out of range: the message names the literal.
    return base::JsonTypeError("number " + std::string(value),
                               "Go struct field Frame." + std::string(key) + " of type int64");
  }
  out = n;
  return {};
}

base::Error ReadString(std::string_view value, std::string_view key, std::string& out) {
  if (value == "null") return {};
  if (value.front() != '"') return FieldTypeError(value, key, "string");
  out = json_scan::Unquote(value);
  return {};
}

// The envelope's fields, in the order they are written.
enum class Field { kV, kT, kID, kSID, kInReplyTo, kTS, kBody, kSig, kUnknown };

// SID fails the exact loop and matches sid in the second. An unknown key is no error; ReadEnvelope
// skips it.
Field FieldOf(std::string_view key) {
  static constexpr std::pair<std::string_view, Field> kFields[] = {
      {"v", Field::kV},   {"t", Field::kT},   {"id", Field::kID},     {"sid", Field::kSID},
      {"in_reply_to", Field::kInReplyTo},     {"ts", Field::kTS},     {"body", Field::kBody},
      {"sig", Field::kSig}};
  for (const auto& [name, field] : kFields)
    if (key == name) return field;
  // A key that matches no field exactly may match one ignoring case.
  for (const auto& [name, field] : kFields)
    if (base::EqualFoldASCII(key, name)) return field;
  return Field::kUnknown;
}

// Checks the envelope and fills frame from it in one pass over the text.
base::Error ReadEnvelope(std::string_view json, Frame& frame) {
  const std::size_t pos = json_scan::SkipSpace(json, 0);
  if (pos >= json.size() || json[pos] != '{') {
    // Checks syntax first, so [1 is reported as broken JSON and only a complete [1] as a type
    // error.
    if (base::Error err = json_scan::Validate(json)) return err;
    const std::size_t end = json_scan::SkipValue(json, pos);
    std::string_view value = json.substr(pos, end - pos);
    // DecodeFrame still refuses such a frame, because t and id are empty.
    if (value == "null") return {};  // leaves every field empty
    return base::JsonTypeError(TypeWord(value), "Go value of type Frame");
  }
  base::Error first;  // the first type error, reported once the whole text is checked
  base::Error syntax = json_scan::ValidateObject(json, [&](std::string_view key_literal, std::string_view value) {
    base::Error err;
    switch (FieldOf(json_scan::Unquote(key_literal))) {
      case Field::kV: err = ReadInt(value, "v", frame.v); break;
      case Field::kT: err = ReadString(value, "t", frame.t); break;
      case Field::kID: err = ReadString(value, "id", frame.id); break;
      case Field::kSID: err = ReadString(value, "sid", frame.sid); break;
      case Field::kInReplyTo: err = ReadString(value, "in_reply_to", frame.in_reply_to); break;
      case Field::kTS: err = ReadInt(value, "ts", frame.ts); break;
      // Copies the raw text whatever its type, so a null body is stored as the word null and not
      // as an empty string.
      case Field::kBody: frame.body.assign(value); break;
      case Field::kSig: err = ReadString(value, "sig", frame.sig); break;
      case Field::kUnknown: break;
    }
    // Reading goes on after a type error, so a syntax error elsewhere can take precedence. frame
    // may then be partly filled, and DecodeFrame discards it.
    if (err && !first) first = err;
  });
  return syntax ? syntax : first;
}

}  // namespace

const base::Error& ErrFrameTooLarge() {
  static const base::Error err =
      base::Error::New("frame exceeds " + std::to_string(kMaxFrameBytes) + " bytes");
  return err;
}

std::string NewFrameID() {
  std::string id(kFrameIDPrefix);
  id += base::RandomHex(kFrameIDRandomBytes);
  return id;
}

// An empty id asks for a random one and a ts of 0 for the current time in milliseconds, so a
// timestamp of 0 cannot be requested. The body is not checked here.
Frame MakeFrameWithBody(std::string_view kind, std::string body_json, std::string_view id,
                        std::string_view sid, std::string_view in_reply_to, std::int64_t ts) {
  Frame f;
  f.v = kProtocolVersion;
  f.t = kind;
  f.id = id.empty() ? NewFrameID() : std::string(id);
  f.sid = sid;
  f.in_reply_to = in_reply_to;
  f.ts = ts == 0 ? base::SystemNow().UnixMilli() : ts;
  f.body = std::move(body_json);
  return f;
}

base::Result<std::string> EncodeBody(std::nullptr_t) { return std::string("null"); }
base::Result<std::string> EncodeBody(const base::OrderedJson& value) { return base::Marshal(value); }
base::Result<std::string> EncodeBody(const base::Json& value) { return base::Marshal(value); }

base::Error DecodeBody(std::string_view json, base::OrderedJson& target) {
  base::Result<base::OrderedJson> v = base::ParseJson(json);
  // Returns before the assignment, so a failed parse leaves target as it was.
  if (!v.ok()) return v.error();
  target = std::move(v).value();
  return {};
}

base::Result<std::string> EncodeFrame(const Frame& frame) {
  // A body flagged body_encoded_here skips this check and is later copied unchanged. Setting the
  // flag on other text would let broken JSON into the frame.
  if (!frame.body.empty() && !frame.body_encoded_here) {
    if (base::Error err = json_scan::Validate(frame.body)) return base::Error::Wrap("marshal frame", err);
  }
  std::string out;
  // Counts the texts unescaped, plus room for keys and numbers; if escaping lengthens them, the
  // string grows.
  out.reserve(frame.body.size() + frame.t.size() + frame.id.size() + frame.sid.size() +
              frame.in_reply_to.size() + frame.sig.size() + 96);
  out += "{\"v\":";
  AppendInt(out, frame.v);
  out += ",\"t\":";
  base::AppendJsonString(out, frame.t);
  out += ",\"id\":";
  base::AppendJsonString(out, frame.id);
  if (!frame.sid.empty()) {
    out += ",\"sid\":";
    base::AppendJsonString(out, frame.sid);
  }
  if (!frame.in_reply_to.empty()) {
    out += ",\"in_reply_to\":";
    base::AppendJsonString(out, frame.in_reply_to);
  }
  out += ",\"ts\":";
  AppendInt(out, frame.ts);
  out += ",\"body\":";
  // The body key is written even without a body.
  if (frame.body.empty()) {
    out += "null";
  } else if (frame.body_encoded_here) {
    out += frame.body;
  } else {
    json_scan::AppendCompact(out, frame.body);
  }
  if (!frame.sig.empty()) {
    out += ",\"sig\":";
    base::AppendJsonString(out, frame.sig);
  }
  out += '}';
  // Measured at the end because escaping and compacting change the length. Exactly kMaxFrameBytes
  // still passes.
  if (out.size() > kMaxFrameBytes) return ErrFrameTooLarge();
  return out;
}

base::Result<Frame> DecodeFrame(std::string_view json) {
  if (json.size() > kMaxFrameBytes) return ErrFrameTooLarge();
  Frame frame;
  if (base::Error err = ReadEnvelope(json, frame)) return base::Error::Wrap("parse frame", err);
  // A v of 0 or an empty t or id counts as missing. The other fields may be absent.
  if (frame.v == 0 || frame.t.empty() || frame.id.empty())
    return base::Error::New("frame is missing required fields");
  return frame;
}

}  // namespace vc::protocol
