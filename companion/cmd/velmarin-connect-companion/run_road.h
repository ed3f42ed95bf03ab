// The program's command line: the command word, the flags, the runtime built
// for the command, the overrides persisted before it runs, and the one
// operation it carries out.
#pragma once

#include <string>
#include <vector>

#include "companion/internal/base/error.h"

namespace vc::cmd {

enum class Command { kRun, kPair, kPairOnce, kStatus, kHealth, kConfig, kUnpair, kProbe, kClient, kHelp };

struct ParsedCommand {
  Command command = Command::kRun;
  std::vector<std::string> rest;
};
// No argument, a blank first argument or one that begins with "-" is `run`
// with every argument left for the flags; otherwise the word (trimmed, exact
// case) picks the command. Unknown words fail with "unknown command %q".
base::Result<ParsedCommand> ParseCLICommand(const std::vector<std::string>& args);

// The whole command line (arguments after the program name).
base::Error Run(const std::vector<std::string>& args);

}  // namespace vc::cmd
