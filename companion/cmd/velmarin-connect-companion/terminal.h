// How the command line writes for people: whether a stream gets colours and
// terminal links, the two line layouts (key and value, narrative), the
// spinner and the error line.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "companion/internal/base/error.h"

namespace vc::cmd {

// True when NO_COLOR is unset or blank and the descriptor is a character
// device (a terminal, or /dev/null). Read afresh at every call.
bool TerminalEnabled(int fd);
// TerminalEnabled, and TERM (trimmed) is not "dumb" in any letter case.
bool HyperlinksEnabled(int fd);

// One output stream with its colour and link decisions.
struct Out {
  std::FILE* file = stdout;
  bool color = false;
  bool links = false;

  static Out Stdout();
  static Out Stderr();

  void Write(std::string_view text) const;
  void Printf(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));
};

// Colour roles; each wraps a text in its SGR code when colour is on.
class Palette {
 public:
  explicit Palette(bool on) : on_(on) {}
  std::string Wrap(std::string_view code, std::string_view text) const;
  std::string Title(std::string_view t) const { return Wrap("1;35", t); }
  std::string Bold(std::string_view t) const { return Wrap("1", t); }
  std::string Command(std::string_view t) const { return Wrap("1;34", t); }
  std::string Highlight(std::string_view t) const { return Wrap("1;36", t); }
  std::string Ok(std::string_view t) const { return Wrap("32", t); }
  std::string Warn(std::string_view t) const { return Wrap("33", t); }
  std::string Error(std::string_view t) const { return Wrap("31", t); }
  std::string Dim(std::string_view t) const { return Wrap("2", t); }
  std::string Magenta(std::string_view t) const { return Wrap("35", t); }

  std::string PairingStatus(std::string_view s) const;
  std::string PresenceStatus(std::string_view s) const;
  std::string HealthStatus(std::string_view s) const;
  // "ok" -> "healthy" (green), blank or "unknown" -> "unknown" (yellow),
  // anything else trimmed in red; compared trimmed and lower-cased.
  std::string AuthState(std::string_view s) const;

 private:
  bool on_;
};

// Every "http://" or "https://" address (up to white space) as a terminal
// link, with trailing ".", "," and ";" left outside the link.
std::string DecorateTerminalLinks(std::string_view text, bool enabled);

// "  " + bold label padded to 13 columns + " " + value (links decorated).
void PrintKeyValue(const Out& out, std::string_view label, std::string_view value);
// "  " + text (links decorated).
void PrintNarrative(const Out& out, std::string_view text);
// "\r\33[K" on a colour stream, else nothing.
void ClearSpinnerLine(const Out& out);
// Title: "\n<title>\n\n"; heading: "<heading>\n" in bold.
void PrintTitle(const Out& out, std::string_view title);
void PrintHeading(const Out& out, std::string_view heading);

// Runs `action` while a spinner with `label` turns (only on a colour stream;
// elsewhere nothing at all is printed). On success the label follows in green.
base::Error RunSpinner(const Out& out, std::string_view label, const std::function<base::Error()>& action,
                       std::chrono::milliseconds tick = std::chrono::milliseconds(100));

// "Error <command>: <text>\n" on the stream ("Error" red on a colour stream).
void PrintCLIError(const Out& err, std::string_view command, const base::Error& error);

}  // namespace vc::cmd
