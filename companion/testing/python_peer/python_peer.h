// A Python peer for tests: a script run by Debian's own interpreter that
// prints one JSON line describing itself (its ports, ...) and serves until its
// standard input closes. Tests start one, read that line, and let the
// destructor stop and reap it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "companion/internal/base/error.h"

namespace vc::testing {

class PythonPeer {
 public:
  // Runs /usr/bin/python3 `script` `args...` and waits up to `start_timeout`
  // for its first line, which must be a JSON object.
  static base::Result<std::unique_ptr<PythonPeer>> Start(
      const std::string& script, const std::vector<std::string>& args = {},
      std::chrono::milliseconds start_timeout = std::chrono::seconds(20));

  // Closes the peer's input, asks it to stop (SIGTERM), and kills it when it
  // has not ended within a few seconds.
  ~PythonPeer();
  PythonPeer(const PythonPeer&) = delete;
  PythonPeer& operator=(const PythonPeer&) = delete;

  // The first line the peer printed.
  const nlohmann::json& Info() const { return info_; }
  pid_t Pid() const { return pid_; }

 private:
  PythonPeer() = default;
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  nlohmann::json info_;
};

}  // namespace vc::testing
