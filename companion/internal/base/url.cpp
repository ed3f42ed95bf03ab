/*
 * Parses, resolves and prints URLs and query strings, with percent-coding rules that depend on the
 * part of the URL. Parsing cuts the raw text in a fixed order, fragment, scheme, query, authority,
 * path, and unescapes a part only after it is cut out, so an escaped delimiter is not taken for a
 * real one. Unescape, Escape and ShouldEscape share the mode that names the part. Path and
 * fragment are held decoded, with the raw spelling beside them when default escaping would not
 * reproduce it; printing prefers that spelling while it still matches.
 */
#include "companion/internal/base/url.h"

#include "companion/internal/base/text.h"

namespace vc::base {
namespace {

// The part of a URL being coded, which decides the characters that may stand unescaped. A slash is
// plain in a path but becomes %2F in a path segment, where it would start a new segment. The zone
// is the text from the percent sign on in an IPv6 host such as fe80::1%en0.
enum class Enc { kPath, kPathSegment, kHost, kZone, kUserPassword, kQueryComponent, kFragment };

// Escapes are written in upper case, so a parsed %2f keeps its spelling only through raw_path or
// raw_fragment.
constexpr char kUpperHex[] = "0123456789ABCDEF";

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Expects a character that IsHex accepts; there is no error value.
int Unhex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool ShouldEscape(unsigned char c, Enc mode) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return false;
  // Hosts need the brackets and colons of IPv6 addresses. Angle brackets and the double quote are
  // let through too, because Unescape refuses percent escapes of ASCII bytes in a host, which
  // leaves no other way to write them.
  if (mode == Enc::kHost || mode == Enc::kZone) {
    switch (c) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
      case ';': case '=': case ':': case '[': case ']': case '<': case '>': case '"':
        return false;
      default: break;
    }
  }
  switch (c) {
    case '-': case '_': case '.': case '~':
      return false;
    case '$': case '&': case '+': case ',': case '/': case ':': case ';': case '=': case '?': case '@':
      switch (mode) {
        // In a whole path only the question mark would end the part; slashes and the other marks
        // keep their meaning.
        case Enc::kPath: return c == '?';
        case Enc::kPathSegment: return c == '/' || c == ';' || c == ',' || c == '?';
        // These would end the user name or the authority: a colon starts the password, an at sign
        // starts the host.
        case Enc::kUserPassword: return c == '@' || c == '/' || c == '?' || c == ':';
        case Enc::kQueryComponent: return true;
        case Enc::kFragment: return false;
        // Host and zone get here with a slash, question mark or at sign, which end up escaped.
        default: break;
      }
      break;
    default: break;
  }
  if (mode == Enc::kFragment) {
    switch (c) {
      case '!': case '(': case ')': case '*': return false;
      default: break;
    }
  }
  // What remains is escaped, including the space, control bytes, bytes from 0x80 up and the
  // percent sign itself, without which decoding would not give back the same text.
  return true;
}

// Works in two passes. The first checks every escape and, for hosts, every character; the second
// can then read two digits after each percent sign without testing again.
Result<std::string> Unescape(std::string_view s, Enc mode) {
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == '%') {
      // Both digits must lie inside the text: with "%4" at the end, i + 2 equals the size and the
      // escape is refused. substr clamps, so the message shows just what is there.
      if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) {
        std::string_view bad = s.substr(i, 3);
        return Error::New("invalid URL escape " + Quote(bad));
      }
      std::string_view esc = s.substr(i, 3);
      // A first digit below 8 means an ASCII byte, which a host may not write as an escape. The
      // exception is %25, the percent sign.
      if (mode == Enc::kHost && Unhex(s[i + 1]) < 8 && esc != "%25")
        return Error::New("invalid URL escape " + Quote(esc));
      // Besides %25 and an escaped space, a zone may escape only bytes that a host could hold as
      // they are, so %20 passes and %2F is refused.
      if (mode == Enc::kZone) {
        unsigned char v = static_cast<unsigned char>(Unhex(s[i + 1]) << 4 | Unhex(s[i + 2]));
        if (esc != "%25" && v != ' ' && ShouldEscape(v, Enc::kHost))
          return Error::New("invalid URL escape " + Quote(esc));
      }
      i += 3;
    } else {
      // Raw bytes from 0x80 up are accepted in a host; Escape turns them into percent escapes when
      // the URL is printed.
      if ((mode == Enc::kHost || mode == Enc::kZone) && static_cast<unsigned char>(c) < 0x80 &&
          ShouldEscape(static_cast<unsigned char>(c), mode))
        return Error::New("invalid character " + Quote(s.substr(i, 1)) + " in host name");
      ++i;
    }
  }
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == '%') {
      out += static_cast<char>(Unhex(s[i + 1]) << 4 | Unhex(s[i + 2]));
      i += 3;
    } else if (c == '+' && mode == Enc::kQueryComponent) {
      out += ' ';
      ++i;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

std::string Escape(std::string_view s, Enc mode) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (!ShouldEscape(c, mode)) {
      // Only the query form writes a space as a plus sign; other modes give %20. A real plus sign
      // becomes %2B there, so the two stay distinct.
      out += ch;
    } else if (c == ' ' && mode == Enc::kQueryComponent) {
      out += '+';
    } else {
      out += '%';
      out += kUpperHex[c >> 4];
      out += kUpperHex[c & 0xF];
    }
  }
  return out;
}

// Tells whether s may stand in a URL as it is. This accepts more than Escape would produce, such
// as an exclamation mark in a path. A percent sign passes without a look at its digits, so both
// callers also run Unescape.
bool ValidEncoded(std::string_view s, Enc mode) {
  for (char ch : s) {
    switch (ch) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
      case ';': case '=': case ':': case '@': case '[': case ']': case '%':
        break;
      default:
        if (ShouldEscape(static_cast<unsigned char>(ch), mode)) return false;
    }
  }
  return true;
}

// The text includes its colon: "", ":" and ":80" pass. Only digits are checked, not the range.
bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char b : port.substr(1))
    if (b < '0' || b > '9') return false;
  return true;
}

// An at sign is allowed because the authority is split at the last one, so earlier ones belong to
// the user part. Digits after a percent sign are left to Unescape.
bool ValidUserinfo(std::string_view s) {
  for (char r : s) {
    if ((r >= 'A' && r <= 'Z') || (r >= 'a' && r <= 'z') || (r >= '0' && r <= '9')) continue;
    switch (r) {
      case '-': case '.': case '_': case ':': case '~': case '!': case '$': case '&': case '\'':
      case '(': case ')': case '*': case '+': case ',': case ';': case '=': case '%': case '@':
        continue;
      default:
        return false;
    }
  }
  return true;
}

// Checks and decodes the host but keeps brackets and port in the result, so [::1]:80 comes back
// whole; Hostname and Port take it apart later.
Result<std::string> ParseHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    size_t i = host.rfind(']');
    if (i == std::string_view::npos) return Error::New("missing ']' in host");
    std::string_view colon_port = host.substr(i + 1);
    if (!ValidOptionalPort(colon_port)) return Error::New("invalid port " + Quote(colon_port) + " after host");
    // A zone has its own escape rules, so the host is decoded in three pieces. For
    // [fe80::1%25en0]:80 they are "[fe80::1", "%25en0" and "]:80", which join to [fe80::1%en0]:80.
    size_t zone = host.substr(0, i).find("%25");
    if (zone != std::string_view::npos) {
      auto h1 = Unescape(host.substr(0, zone), Enc::kHost);
      if (!h1.ok()) return h1.error();
      auto h2 = Unescape(host.substr(zone, i - zone), Enc::kZone);
      if (!h2.ok()) return h2.error();
      auto h3 = Unescape(host.substr(i), Enc::kHost);
      if (!h3.ok()) return h3.error();
      return *h1 + *h2 + *h3;
    }
  } else if (size_t i = host.rfind(':'); i != std::string_view::npos) {
    std::string_view colon_port = host.substr(i);
    if (!ValidOptionalPort(colon_port)) return Error::New("invalid port " + Quote(colon_port) + " after host");
  }
  return Unescape(host, Enc::kHost);
}

// Fills host, then user fields. An error can leave u partly filled, so the caller must drop it, as
// ParseInner does.
Error ParseAuthority(std::string_view authority, Url& u) {
  size_t i = authority.rfind('@');
  auto host = ParseHost(i == std::string_view::npos ? authority : authority.substr(i + 1));
  if (!host.ok()) return host.error();
  u.host = *host;
  if (i == std::string_view::npos) return {};
  std::string_view userinfo = authority.substr(0, i);
  if (!ValidUserinfo(userinfo)) return Error::New("net/url: invalid userinfo");
  size_t colon = userinfo.find(':');
  // Without a colon, npos makes substr take the whole text as the name.
  auto name = Unescape(userinfo.substr(0, colon), Enc::kUserPassword);
  if (!name.ok()) return name.error();
  u.has_user = true;
  u.username = *name;
  // has_password keeps "user:@host" apart from "user@host", which an empty password alone could
  // not do.
  if (colon != std::string_view::npos) {
    auto pass = Unescape(userinfo.substr(colon + 1), Enc::kUserPassword);
    if (!pass.ok()) return pass.error();
    u.password = *pass;
    u.has_password = true;
  }
  return {};
}

Error SetPath(Url& u, std::string_view p) {
  auto path = Unescape(p, Enc::kPath);
  if (!path.ok()) return path.error();
  u.path = *path;
  // Keeps the raw text only when default escaping gives something else. /a%2Fb decodes to /a/b,
  // which escapes to /a/b, so raw_path holds /a%2Fb; /a%20b comes back unchanged and leaves
  // raw_path empty.
  u.raw_path = Escape(u.path, Enc::kPath) == p ? "" : std::string(p);
  return {};
}

Error SetFragment(Url& u, std::string_view f) {
  auto frag = Unescape(f, Enc::kFragment);
  if (!frag.ok()) return frag.error();
  u.fragment = *frag;
  u.raw_fragment = Escape(u.fragment, Enc::kFragment) == f ? "" : std::string(f);
  return {};
}

std::string EscapedFragment(const Url& u) {
  // The raw spelling counts only while it still decodes to fragment, so a fragment changed later
  // is not printed with old text.
  if (!u.raw_fragment.empty() && ValidEncoded(u.raw_fragment, Enc::kFragment)) {
    auto f = Unescape(u.raw_fragment, Enc::kFragment);
    if (f.ok() && *f == u.fragment) return u.raw_fragment;
  }
  return Escape(u.fragment, Enc::kFragment);
}

struct SchemeSplit {
  std::string scheme;
  // Points into the text given to GetScheme and is valid only as long as that text.
  std::string_view rest;
};

// Finds the text before the first colon if it can be a scheme. A character that no scheme may
// hold, such as the slash in a/b:c, means there is none, and the whole text becomes rest. Note
// that localhost:80 splits into scheme "localhost" and rest "80".
Result<SchemeSplit> GetScheme(std::string_view raw) {
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) return SchemeSplit{"", raw};
      continue;
    }
    if (c == ':') {
      if (i == 0) return Error::New("missing protocol scheme");
      return SchemeSplit{std::string(raw.substr(0, i)), raw.substr(i + 1)};
    }
    return SchemeSplit{"", raw};
  }
  return SchemeSplit{"", raw};
}

// via_request selects the stricter form for request targets: empty text and relative paths are
// refused, and a leading "//" without a scheme is path, not authority.
Result<Url> ParseInner(std::string_view raw, bool via_request) {
  for (char c : raw)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      return Error::New("net/url: invalid control character in URL");
  if (raw.empty() && via_request) return Error::New("empty url");
  Url u;
  // The asterisk form of an HTTP request target, as in OPTIONS *.
  if (raw == "*") {
    u.path = "*";
    return u;
  }
  auto split = GetScheme(raw);
  if (!split.ok()) return split.error();
  u.scheme = ToLower(split->scheme);
  std::string_view rest = split->rest;
  if (!rest.empty() && rest.back() == '?' && rest.find('?') == rest.size() - 1) {
    u.force_query = true;
    rest.remove_suffix(1);
  } else if (size_t q = rest.find('?'); q != std::string_view::npos) {
    u.raw_query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  // With a scheme but no slash, as in mailto:x, the rest is stored undecoded as opaque and parsing
  // stops.
  if (!rest.starts_with("/")) {
    if (!u.scheme.empty()) {
      u.opaque = std::string(rest);
      return u;
    }
    if (via_request) return Error::New("invalid URI for request");
    // GetScheme finds no scheme in 1a:b, yet its first segment has a colon. Such text is refused
    // because it looks like a URL with a scheme; String writes "./" before a path of this kind.
    std::string_view segment = rest.substr(0, rest.find('/'));
    if (segment.find(':') != std::string_view::npos)
      return Error::New("first path segment in URL cannot contain colon");
  }
  if ((!u.scheme.empty() || (!via_request && !rest.starts_with("///"))) && rest.starts_with("//")) {
    std::string_view authority = rest.substr(2);
    rest = {};
    if (size_t i = authority.find('/'); i != std::string_view::npos) {
      rest = authority.substr(i);
      authority = authority.substr(0, i);
    }
    if (Error err = ParseAuthority(authority, u)) return err;
  } else if (!u.scheme.empty() && rest.starts_with("/")) {
    // Remembers the form scheme:/path, so that String does not add "//" to it.
    u.omit_host = true;
  }
  if (Error err = SetPath(u, rest)) return err;
  return u;
}

Error UrlError(std::string_view raw, const Error& cause) {
  return Error::WithCause("parse " + Quote(raw) + ": " + cause.Text(), cause);
}

// Replaces what follows the last slash of base with ref, then removes dot segments. Base /a/b/c
// with ref ../d becomes /a/b/../d and then /a/d. An empty ref keeps base whole, and a ref with a
// leading slash replaces it.
std::string ResolvePath(std::string_view base, std::string_view ref) {
  std::string full;
  if (ref.empty()) {
    full = base;
  } else if (ref[0] != '/') {
    size_t i = base.rfind('/');
    full = std::string(i == std::string_view::npos ? std::string_view() : base.substr(0, i + 1));
    full += ref;
  } else {
    full = ref;
  }
  if (full.empty()) return "";
  std::string dst = "/";
  bool first = true;
  std::string_view remaining = full;
  std::string_view elem;
  bool found = true;
  while (found) {
    size_t slash = remaining.find('/');
    // The last element has no slash after it; it is still processed before the loop ends.
    found = slash != std::string_view::npos;
    elem = remaining.substr(0, slash);
    remaining = found ? remaining.substr(slash + 1) : std::string_view();
    if (elem == ".") {
      first = false;
      continue;
    }
    if (elem == "..") {
      std::string str = dst.substr(1);
      size_t index = str.rfind('/');
      dst = "/";
      // Nothing is left to remove, so ".." stays at the root, and the next element must not add a
      // slash of its own.
      if (index == std::string::npos) {
        first = true;
      } else {
        dst += str.substr(0, index);
      }
    } else {
      if (!first) dst += '/';
      dst += elem;
      first = false;
    }
  }
  // A final dot segment names a directory, so the slash stays: /a/b/.. gives /a/.
  if (elem == "." || elem == "..") dst += '/';
  // The empty element before a leading slash in full puts a second slash after the one dst starts
  // with; drop one.
  if (dst.size() > 1 && dst[1] == '/') dst.erase(0, 1);
  return dst;
}

}  // namespace

Result<Url> ParseURL(std::string_view raw) {
  size_t hash = raw.find('#');
  // The fragment goes first, because a question mark or slash after the hash belongs to it.
  std::string_view u = raw.substr(0, hash);
  auto url = ParseInner(u, false);
  if (!url.ok()) return UrlError(u, url.error());
  // An empty fragment is not recorded, so "a#" prints as "a".
  if (hash == std::string_view::npos || hash + 1 == raw.size()) return url;
  if (Error err = SetFragment(*url, raw.substr(hash + 1))) return UrlError(raw, err);
  return url;
}

// The hash has no special role here; it is ordinary text of the part it falls in.
Result<Url> ParseRequestURI(std::string_view raw) {
  auto url = ParseInner(raw, true);
  if (!url.ok()) return UrlError(raw, url.error());
  return url;
}

std::string QueryEscape(std::string_view s) { return Escape(s, Enc::kQueryComponent); }
Result<std::string> QueryUnescape(std::string_view s) { return Unescape(s, Enc::kQueryComponent); }
std::string PathEscape(std::string_view s) { return Escape(s, Enc::kPathSegment); }
// Unlike QueryUnescape, this leaves a plus sign as it is.
Result<std::string> PathUnescape(std::string_view s) { return Unescape(s, Enc::kPathSegment); }

std::string EncodeQuery(const QueryValues& values) {
  std::string out;
  for (const auto& [key, vs] : values) {
    std::string k = QueryEscape(key);
    // A key with an empty list of values writes nothing.
    for (const auto& v : vs) {
      if (!out.empty()) out += '&';
      out += k;
      out += '=';
      out += QueryEscape(v);
    }
  }
  return out;
}

// Bad pairs are skipped and the scan goes on, but if there was one, the first error is returned
// instead of the map. Url::Query reads the same syntax and drops bad pairs silently.
Result<QueryValues> ParseQuery(std::string_view query) {
  QueryValues m;
  Error first;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.find(';') != std::string_view::npos) {
      if (!first) first = Error::New("invalid semicolon separator in query");
      continue;
    }
    if (pair.empty()) continue;
    // Only the first equals sign divides: a=b=c has the value "b=c", and a bare key gets an empty
    // value.
    size_t eq = pair.find('=');
    auto key = QueryUnescape(pair.substr(0, eq));
    if (!key.ok()) {
      if (!first) first = key.error();
      continue;
    }
    auto value = QueryUnescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (!value.ok()) {
      if (!first) first = value.error();
      continue;
    }
    m[*key].push_back(*value);
  }
  if (first) return first;
  return m;
}

std::string Url::EscapedPath() const {
  if (!raw_path.empty() && ValidEncoded(raw_path, Enc::kPath)) {
    auto p = Unescape(raw_path, Enc::kPath);
    if (p.ok() && *p == path) return raw_path;
  }
  // Escape would turn the asterisk into %2A and lose its special meaning.
  if (path == "*") return "*";
  return Escape(path, Enc::kPath);
}

std::string Url::String() const {
  std::string buf;
  if (!scheme.empty()) {
    buf += scheme;
    buf += ':';
  }
  if (!opaque.empty()) {
    buf += opaque;
  } else {
    if (!scheme.empty() || !host.empty() || has_user) {
      // omit_host holds back the "//" only while there is neither host nor user to print.
      if (!(omit_host && host.empty() && !has_user)) {
        if (!host.empty() || !path.empty() || has_user) buf += "//";
        if (has_user) {
          buf += Escape(username, Enc::kUserPassword);
          if (has_password) {
            buf += ':';
            buf += Escape(password, Enc::kUserPassword);
          }
          buf += '@';
        }
        if (!host.empty()) buf += Escape(host, Enc::kHost);
      }
    }
    std::string p = EscapedPath();
    // Without this slash a relative path would run into the host name.
    if (!p.empty() && p[0] != '/' && !host.empty()) buf += '/';
    if (buf.empty()) {
      // With nothing printed before it, a path such as a:b would be read back as scheme "a", so
      // "./" goes in front.
      std::string_view segment = std::string_view(p).substr(0, p.find('/'));
      if (segment.find(':') != std::string_view::npos) buf += "./";
    }
    buf += p;
  }
  if (force_query || !raw_query.empty()) {
    buf += '?';
    buf += raw_query;
  }
  if (!fragment.empty()) {
    buf += '#';
    buf += EscapedFragment(*this);
  }
  return buf;
}

std::string Url::Hostname() const {
  std::string_view h = host;
  size_t colon = h.rfind(':');
  // The last colon counts only if digits or nothing follow it. [::1]:80 loses ":80", while in a
  // bare [::1] the text ":1]" is no port and only the brackets go.
  if (colon != std::string_view::npos && ValidOptionalPort(h.substr(colon))) h = h.substr(0, colon);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  return std::string(h);
}

std::string Url::Port() const {
  std::string_view h = host;
  size_t colon = h.rfind(':');
  // Uses the same colon test as Hostname, so both agree on where the host ends. "host" and "host:"
  // both give an empty port.
  if (colon != std::string_view::npos && ValidOptionalPort(h.substr(colon))) return std::string(h.substr(colon + 1));
  return "";
}

std::string Url::RequestURI() const {
  std::string result = opaque;
  if (result.empty()) {
    result = EscapedPath();
    // An HTTP request target cannot be empty.
    if (result.empty()) result = "/";
  } else if (result.starts_with("//")) {
    // Without its scheme, text that starts with "//" would be read as a path by ParseRequestURI.
    result = scheme + ":" + result;
  }
  if (force_query || !raw_query.empty()) result += "?" + raw_query;
  return result;
}

QueryValues Url::Query() const {
  QueryValues m;
  std::string_view query = raw_query;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    size_t eq = pair.find('=');
    auto key = QueryUnescape(pair.substr(0, eq));
    auto value = QueryUnescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (key.ok() && value.ok()) m[*key].push_back(*value);
  }
  return m;
}

// Starts from a copy of ref and takes from this URL the parts that ref leaves out. The order of
// the checks matters, since each early return fixes how much is inherited.
Url Url::ResolveReference(const Url& ref) const {
  Url url = ref;
  if (ref.scheme.empty()) url.scheme = scheme;
  // A reference with its own scheme, host or user takes at most the scheme from the base; its path
  // only has dot segments removed.
  if (!ref.scheme.empty() || !ref.host.empty() || ref.has_user) {
    (void)SetPath(url, ResolvePath(ref.EscapedPath(), ""));
    return url;
  }
  if (!ref.opaque.empty()) {
    url.has_user = url.has_password = false;
    url.username.clear();
    url.password.clear();
    url.host.clear();
    url.path.clear();
    return url;
  }
  // An empty or fragment-only reference stays on the same document and keeps the query. A lone
  // question mark sets force_query, so the old query is dropped.
  if (ref.path.empty() && !ref.force_query && ref.raw_query.empty()) {
    url.raw_query = raw_query;
    if (ref.fragment.empty()) {
      url.fragment = fragment;
      url.raw_fragment = raw_fragment;
    }
  }
  // An opaque base, such as mailto:x, has no path to merge with, so its text is carried over
  // whole.
  if (ref.path.empty() && !opaque.empty()) {
    url.opaque = opaque;
    url.has_user = url.has_password = false;
    url.username.clear();
    url.password.clear();
    url.host.clear();
    url.path.clear();
    return url;
  }
  // The authority comes from the base. Paths are then merged in escaped form, so that %2F in
  // either is not taken for a separator, and SetPath decodes the result.
  url.host = host;
  url.has_user = has_user;
  url.username = username;
  url.password = password;
  url.has_password = has_password;
  (void)SetPath(url, ResolvePath(EscapedPath(), ref.EscapedPath()));
  return url;
}

Result<Url> Url::Parse(std::string_view ref) const {
  auto r = ParseURL(ref);
  if (!r.ok()) return r.error();
  return ResolveReference(*r);
}

}  // namespace vc::base
