// Asking the user at the controlling terminal: a line, or a secret without
// echo; and reading a password piped in on standard input.
#pragma once

#include <string>

#include "companion/internal/base/error.h"

namespace vc::cmd {

// The whole of standard input, trimmed; "stdin did not provide a password" when empty.
base::Result<std::string> ReadPasswordFromStdin();
// Writes the prompt to /dev/tty and reads one line (trimmed).
base::Result<std::string> PromptLine(const std::string& prompt);
// The same with echo off; an empty answer is refused.
base::Result<std::string> PromptSecret(const std::string& prompt);

}  // namespace vc::cmd
