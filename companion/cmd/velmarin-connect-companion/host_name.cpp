/*
 * Chooses a name from two lookups passed in as functions, and supplies the system's own:
 * gethostname, and a child scutil process read through a pipe. A blank computer name falls through
 * to the host name, so a failing scutil is no error to the caller, while a failing host name
 * lookup is.
 */
#include "companion/cmd/velmarin-connect-companion/host_name.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "companion/internal/base/text.h"

extern char** environ;

namespace vc::cmd {
namespace {

// The first executable "name" in the directories of PATH, or "".
std::string FindOnPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path) return "";
  std::string_view dirs(path);
  while (true) {
    size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    // An empty element of PATH, as in "/bin::/usr/bin", stands for the current directory.
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + std::string(name);
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return "";
}

}  // namespace

base::Result<std::string> DefaultCompanionHostNameWith(std::string_view platform, const HostNameLookup& host_name,
                                                      const ComputerNameLookup& computer_name) {
  if (platform == "macos") {
    std::string name = base::TrimSpace(computer_name());
    if (!name.empty()) return name;
  }
  auto host = host_name();
  if (!host.ok()) return base::Error::Wrap("resolve hostname", host.error());
  return base::TrimSpace(*host);
}

base::Result<std::string> DefaultCompanionHostName(std::string_view platform) {
  return DefaultCompanionHostNameWith(platform, SystemHostName, MacOSComputerName);
}

base::Result<std::string> SystemHostName() {
  char buf[256] = {};
  // One byte is held back so the zeroed buffer stays terminated even when the name is cut short.
  if (::gethostname(buf, sizeof buf - 1) != 0) return base::Error::New(std::strerror(errno));
  return std::string(buf);
}

std::string MacOSComputerName() {
  const std::string scutil = FindOnPath("scutil");
  if (scutil.empty()) return "";
  int fds[2];
  if (::pipe(fds) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  // The child needs only its standard output, so both original pipe ends are closed there after
  // the duplication.
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  char arg0[] = "scutil", arg1[] = "--get", arg2[] = "ComputerName";
  char* argv[] = {arg0, arg1, arg2, nullptr};
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, scutil.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string out;
  // The output is read to its end before waitpid: a child blocked on a full pipe would never exit.
  // The end is seen only because the parent's own write end is already closed.
  if (rc == 0) {
    char buf[512];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
      if (n > 0) out.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  // Without a started child there is nothing to wait for, and pid is not valid.
  if (rc != 0) return "";
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Output from a child that was killed or returned non-zero is dropped, even if some was read.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "";
  return base::TrimSpace(out);
}

}  // namespace vc::cmd
