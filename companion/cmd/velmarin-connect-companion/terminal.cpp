/*
 * Decides for each stream whether it gets colours and links, then builds each line as one string
 * and hands it to Out. The two factories read the environment and the descriptor once, so later
 * printing follows the flags kept in Out. Palette adds the colour codes and DecorateTerminalLinks
 * the link codes; both hand the text back unchanged when switched off. RunSpinner is the one place
 * with a second thread: it draws while the action runs on the caller's thread, and is joined
 * before the final line is written.
 */
#include "companion/cmd/velmarin-connect-companion/terminal.h"

#include <sys/stat.h>

#include <condition_variable>
#include <cstdarg>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "companion/internal/base/text.h"

namespace vc::cmd {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

bool IsLinkSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

constexpr const char* kSpinnerFrames[] = {"-", "\\", "|", "/"};

}  // namespace

bool TerminalEnabled(int fd) {
  // Any value that is not blank switches colour off, even "0"; a blank one counts as unset.
  if (!base::TrimSpace(Env("NO_COLOR")).empty()) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  return S_ISCHR(st.st_mode);
}

bool HyperlinksEnabled(int fd) {
  if (!TerminalEnabled(fd)) return false;
  return !base::EqualFoldASCII(base::TrimSpace(Env("TERM")), "dumb");
}

Out Out::Stdout() { return Out{stdout, TerminalEnabled(1), HyperlinksEnabled(1)}; }
Out Out::Stderr() { return Out{stderr, TerminalEnabled(2), HyperlinksEnabled(2)}; }

void Out::Write(std::string_view text) const {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), file);
}

void Out::Printf(const char* fmt, ...) const {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(file, fmt, ap);
  va_end(ap);
}

// The closing code resets all attributes, so a wrapped text placed inside another ends the outer
// colour too. Wrap("1;35", "Hi") gives ESC[1;35mHi followed by ESC[0m.
std::string Palette::Wrap(std::string_view code, std::string_view text) const {
  if (!on_) return std::string(text);
  std::string s = "\33[";
  s += code;
  s += 'm';
  s += text;
  s += "\33[0m";
  return s;
}

// The state is compared exactly, without trimming or case folding, and an unlisted or empty one
// comes out red. The next two methods work the same way.
std::string Palette::PairingStatus(std::string_view s) const {
  if (s == "paired") return Ok(s);
  if (s == "pending") return Warn(s);
  return Error(s);
}

std::string Palette::PresenceStatus(std::string_view s) const {
  if (s == "connected") return Ok(s);
  if (s == "connecting") return Warn(s);
  return Error(s);
}

std::string Palette::HealthStatus(std::string_view s) const {
  if (s == "healthy") return Ok(s);
  if (s == "setup_required") return Warn(s);
  return Error(s);
}

std::string Palette::AuthState(std::string_view s) const {
  const std::string trimmed = base::TrimSpace(s);
  const std::string lower = base::ToLower(trimmed);
  if (lower == "ok") return Ok("healthy");
  if (lower.empty() || lower == "unknown") return Warn("unknown");
  return Error(trimmed);
}

std::string DecorateTerminalLinks(std::string_view text, bool enabled) {
  if (!enabled) return std::string(text);
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t start = std::string_view::npos;
    for (size_t j = i; j < text.size(); ++j) {
      std::string_view rest = text.substr(j);
      if (rest.substr(0, 7) == "http://" || rest.substr(0, 8) == "https://") {
        size_t prefix = rest[4] == 's' ? 8 : 7;
        // The address needs at least one character after the scheme.
        if (rest.size() > prefix && !IsLinkSpace(rest[prefix])) {
          start = j;
          break;
        }
      }
    }
    if (start == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, start - i));
    size_t end = start;
    while (end < text.size() && !IsLinkSpace(text[end])) ++end;
    std::string_view match = text.substr(start, end - start);
    size_t keep = match.size();
    while (keep > 0 && (match[keep - 1] == '.' || match[keep - 1] == ',' || match[keep - 1] == ';')) --keep;
    std::string_view address = match.substr(0, keep);
    // The first sequence opens the link with its target, the address is repeated as the visible
    // text, and the same sequence with an empty target closes it.
    out += "\33]8;;";
    out += address;
    out += '\a';
    out += address;
    out += "\33]8;;\a";
    out += match.substr(keep);
    i = end;
  }
  return out;
}

void PrintKeyValue(const Out& out, std::string_view label, std::string_view value) {
  std::string line = "  ";
  line += Palette(out.color).Bold(label);
  // The padding is counted from the plain label, since colour codes take up no columns. A label of
  // 6 bytes gets 7 spaces here; one of 13 or more gets only the single space below.
  if (label.size() < 13) line.append(13 - label.size(), ' ');
  line += ' ';
  line += DecorateTerminalLinks(value, out.links);
  line += '\n';
  out.Write(line);
}

void PrintNarrative(const Out& out, std::string_view text) {
  out.Write("  " + DecorateTerminalLinks(text, out.links) + "\n");
}

void ClearSpinnerLine(const Out& out) {
  if (out.color) out.Write("\r\33[K");
}

void PrintTitle(const Out& out, std::string_view title) { out.Write("\n" + Palette(out.color).Title(title) + "\n\n"); }

void PrintHeading(const Out& out, std::string_view heading) { out.Write(Palette(out.color).Bold(heading) + "\n"); }

base::Error RunSpinner(const Out& out, std::string_view label, const std::function<base::Error()>& action,
                       std::chrono::milliseconds tick) {
  if (!out.color) return action();
  std::mutex mu;
  std::condition_variable cv;
  bool stop = false;
  // A string_view need not end in a null byte, which the "%s" in the drawer relies on.
  const std::string text(label);
  std::thread drawer([&] {
    size_t frame = 0;
    std::unique_lock lk(mu);
    // The first frame comes one tick after the start, so a quicker action shows no spinner. Adding
    // the tick to the last deadline keeps drawing time from slowing the rhythm.
    auto next = std::chrono::steady_clock::now() + tick;
    while (!cv.wait_until(lk, next, [&] { return stop; })) {
      out.Printf("\r\33[35m[%s]\33[0m %s", kSpinnerFrames[frame % 4], text.c_str());
      std::fflush(out.file);
      ++frame;
      next += tick;
    }
  });
  base::Error err = action();
  {
    // Setting the flag under the lock means the drawer cannot miss it between testing the flag and
    // going to sleep.
    std::lock_guard lk(mu);
    stop = true;
  }
  cv.notify_all();
  // The thread must have ended before the line is cleared, or a late frame could be drawn over the
  // result.
  drawer.join();
  ClearSpinnerLine(out);
  if (err) return err;
  out.Write(Palette(true).Ok(label) + "\n");
  return {};
}

void PrintCLIError(const Out& err, std::string_view command, const base::Error& error) {
  std::string line = Palette(err.color).Error("Error");
  line += ' ';
  line += command;
  line += ": ";
  line += error.Text();
  line += '\n';
  err.Write(line);
  std::fflush(err.file);
}

}  // namespace vc::cmd
