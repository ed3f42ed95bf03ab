/*
 * Turns raw settings and state values into the short texts that the screens print. Inputs are
 * trimmed first where they may come from a person, and a blank one gives a fallback such as
 * "unknown" or an empty text, never an error. The functions keep no state between calls; only
 * FormatMoment depends on its surroundings, through the process's time zone.
 */
#include "companion/cmd/velmarin-connect-companion/text_helpers.h"

#include <ctime>

#include "companion/internal/base/text.h"
#include "companion/internal/base/url.h"

namespace vc::cmd {

std::string FirstNonEmpty(std::initializer_list<std::string_view> texts) {
  for (std::string_view t : texts) {
    std::string trimmed = base::TrimSpace(t);
    if (!trimmed.empty()) return trimmed;
  }
  return "";
}

std::string HumanizeSlug(std::string_view text) {
  std::string s = base::TrimSpace(text);
  if (s.empty()) return "unknown";
  // Underscores become spaces so that the one split below handles both. Hyphens are left alone, so
  // "local-only" stays one word.
  for (char& c : s)
    if (c == '_') c = ' ';
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    // Split at white space (Unicode rules, as TrimSpace uses).
    auto r = base::DecodeRune(std::string_view(s).substr(i));
    if (base::IsSpaceRune(r.rune)) {
      i += r.width;
      continue;
    }
    size_t start = i;
    while (i < s.size()) {
      auto w = base::DecodeRune(std::string_view(s).substr(i));
      if (base::IsSpaceRune(w.rune)) break;
      i += w.width;
    }
    std::string word = s.substr(start, i - start);
    const std::string lower = base::ToLower(word);
    if (lower == "ui") {
      word = "UI";
    } else if (lower == "api") {
      word = "API";
    } else if (lower == "macos") {
      word = "macOS";
    } else if (lower == "qbittorrent") {
      word = "qBittorrent";
    } else {
      // Only the first character is raised and the rest keeps its case. It is decoded as a whole
      // character, so a letter of several bytes is not cut in two.
      auto first = base::DecodeRune(word);
      std::string head = base::ToUpper(word.substr(0, first.width));
      word = head + word.substr(first.width);
    }
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

std::string ClientDisplayName(const config::ClientConfig& c) {
  std::string name = FirstNonEmpty({c.label, c.id});
  return name.empty() ? "unnamed client" : name;
}

std::string ClientEndpoint(const config::ClientConfig& c) {
  return std::string(c.use_tls ? "https" : "http") + "://" + c.host + ":" + std::to_string(c.port);
}

std::string FormatMoment(base::Instant t) {
  if (t.IsZero()) return "never";
  std::time_t secs = static_cast<std::time_t>(t.unix_sec);
  std::tm local{};
  // A moment that the platform cannot convert is shown like an unset one.
  if (!::localtime_r(&secs, &local)) return "never";
  char buf[96];
  size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %Z", &local);
  return std::string(buf, n);
}

bool IsWildcardListenHost(std::string_view host) {
  std::string h = base::TrimSpace(host);
  if (h.empty()) return false;
  size_t b = 0, e = h.size();
  while (b < e && (h[b] == '[' || h[b] == ']')) ++b;
  while (e > b && (h[e - 1] == '[' || h[e - 1] == ']')) --e;
  // The view points into h, which lives until the return.
  std::string_view rest(h.data() + b, e - b);
  return rest == "0.0.0.0" || rest == "::";
}

std::string ResolvedAdminUIDisplay(std::string_view address) {
  std::string a = base::TrimSpace(address);
  if (a.empty()) return "http://localhost:46901";
  auto u = base::ParseURL(a);
  if (!u.ok()) return a;
  const std::string port = u->Port();
  if (IsWildcardListenHost(u->Hostname()) && !port.empty())
    return "http://localhost:" + port + " on this machine or http://<server-ip>:" + port +
           " from another device on your LAN";
  return a;
}

std::string AdminURLOf(std::string_view listen_address) {
  std::string a = base::TrimSpace(listen_address);
  return a.empty() ? "" : "http://" + a;
}

}  // namespace vc::cmd
