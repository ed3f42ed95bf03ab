// The program's name in messages, and the defaults computed before any flag
// is read: the platform, the data folder and the agent version.
#pragma once

#include <string>
#include <string_view>

#include "companion/internal/base/error.h"

namespace vc::cmd {

// Remembers the path the program was started by (argv[0]).
void SetProgramPath(std::string path);
// VELMARIN_CONNECT_COMMAND_NAME trimmed when not blank; else the last element
// of the program path; "velmarin-connect" when that is empty, "." or "/".
std::string ExecutableName();

struct Defaults {
  std::string platform;
  std::string data_dir;
  std::string agent_version;
};
// GOOS_OVERRIDE (or the build's system) gives the platform; the per-user
// configuration folder + "velmarin-connect" (or VELMARIN_CONNECT_DATA_DIR)
// the data folder; VELMARIN_CONNECT_AGENT_VERSION or the built-in version
// the agent version.
base::Result<Defaults> DefaultPlatformAndDataDir();

// The per-user configuration folder of the system the program runs on.
base::Result<std::string> UserConfigDir();

// Lexical clean-up of a slash-separated path: repeated separators, "." and
// ".." resolved; "" becomes ".".
std::string CleanPath(std::string_view path);
// a and b joined with "/" and cleaned; empty elements are skipped.
std::string JoinPath(std::string_view a, std::string_view b);

}  // namespace vc::cmd
