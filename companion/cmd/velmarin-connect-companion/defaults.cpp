/*
 * Works out the program name, platform, data directory and version that the commands start from,
 * letting environment variables override built-in values. ExecutableName depends on the path kept
 * by SetProgramPath, which therefore has to be called first for the real name to appear. The path
 * helpers work on text alone and never look at the file system.
 */
#include "companion/cmd/velmarin-connect-companion/defaults.h"

#include <cstdlib>
#include <vector>

#include "companion/internal/base/text.h"
#include "companion/internal/buildinfo/buildinfo.h"
#include "companion/internal/runtime/app.h"

namespace vc::cmd {
namespace {

// A static inside a function is built on first use, so it does not depend on the initialization
// order of other globals.
std::string& ProgramPath() {
  static std::string path;
  return path;
}

// An unset variable and an empty one look the same to callers.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Being constexpr, it lets UserConfigDir choose its branch at compile time.
constexpr std::string_view BuildOS() {
#if defined(__APPLE__)
  return "darwin";
#elif defined(_WIN32)
  return "windows";
#else
  return "linux";
#endif
}

// The last element of a path, as the user would name the program.
std::string BaseName(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return path.empty() ? "/" : std::string(path);
}

}  // namespace

void SetProgramPath(std::string path) { ProgramPath() = std::move(path); }

std::string ExecutableName() {
  std::string name = base::TrimSpace(Env("VELMARIN_CONNECT_COMMAND_NAME"));
  if (!name.empty()) return name;
  name = BaseName(ProgramPath());
  // "." and "/" are what BaseName gives for an empty path and for the root; neither can be typed
  // as a command.
  if (name.empty() || name == "." || name == "/") return "velmarin-connect";
  return name;
}

base::Result<std::string> UserConfigDir() {
  if constexpr (BuildOS() == "darwin") {
    std::string home = Env("HOME");
    if (home.empty()) return base::Error::New("$HOME is not defined");
    return home + "/Library/Application Support";
  } else if constexpr (BuildOS() == "windows") {
    std::string appdata = Env("AppData");
    if (appdata.empty()) return base::Error::New("%AppData% is not defined");
    return appdata;
  } else {
    std::string dir = Env("XDG_CONFIG_HOME");
    if (dir.empty()) {
      std::string home = Env("HOME");
      if (home.empty()) return base::Error::New("neither $XDG_CONFIG_HOME nor $HOME are defined");
      return home + "/.config";
    }
    // A relative directory would change meaning with the working directory, so it is refused.
    if (dir[0] != '/') return base::Error::New("path in $XDG_CONFIG_HOME is relative");
    return dir;
  }
}

base::Result<Defaults> DefaultPlatformAndDataDir() {
  // The override affects platform detection only; UserConfigDir still follows the system the
  // program was built for.
  std::string os = Env("GOOS_OVERRIDE");
  if (os.empty()) os = std::string(BuildOS());
  auto platform = runtime::App::DetectPlatform(os);
  if (!platform.ok()) return platform.error();
  auto config_dir = UserConfigDir();
  if (!config_dir.ok()) return base::Error::Wrap("resolve user config dir", config_dir.error());
  Defaults d;
  d.platform = *platform;
  d.data_dir = JoinPath(*config_dir, "velmarin-connect");
  // Replaces the whole directory, with no velmarin-connect part added.
  if (std::string env = base::TrimSpace(Env("VELMARIN_CONNECT_DATA_DIR")); !env.empty()) d.data_dir = env;
  d.agent_version = buildinfo::EffectiveVersion(Env("VELMARIN_CONNECT_AGENT_VERSION"));
  return d;
}

// Resolves "." and ".." and drops extra slashes: "/a/./b//../c" becomes "/a/c". Symbolic links are
// not considered.
std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." removes the part before it. With nothing to remove it is dropped below the root, so
      // "/../x" gives "/x", but kept in a relative path, so "../x" stays.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

std::string JoinPath(std::string_view a, std::string_view b) {
  if (a.empty() && b.empty()) return "";
  // An empty side is skipped, since joining "" and "x" with a slash would make the absolute path
  // "/x".
  if (a.empty()) return CleanPath(b);
  if (b.empty()) return CleanPath(a);
  return CleanPath(std::string(a) + "/" + std::string(b));
}

}  // namespace vc::cmd
