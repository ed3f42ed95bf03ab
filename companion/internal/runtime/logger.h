// The runtime's structured logger: a message with key/value attributes,
// written as one JSON object per line ({"time","level","msg",attrs...}).
// The command line gives a silent one to the client commands.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "companion/internal/base/instant.h"
#include "companion/internal/base/json.h"

namespace vc::runtime {

enum class LogLevel { kDebug = 0, kInfo = 1, kWarn = 2, kError = 3 };

struct LogAttr {
  std::string key;
  base::OrderedJson value;
};
using LogAttrs = std::vector<LogAttr>;

class Logger {
 public:
  virtual ~Logger() = default;
  virtual void Log(LogLevel level, std::string_view message, const LogAttrs& attrs) = 0;

  void Debug(std::string_view m, const LogAttrs& a = {}) { Log(LogLevel::kDebug, m, a); }
  void Info(std::string_view m, const LogAttrs& a = {}) { Log(LogLevel::kInfo, m, a); }
  void Warn(std::string_view m, const LogAttrs& a = {}) { Log(LogLevel::kWarn, m, a); }
  void Error(std::string_view m, const LogAttrs& a = {}) { Log(LogLevel::kError, m, a); }
};

// JSON lines to a stdio stream (standard output by default), at `min` and above.
// One write per line under a lock, so lines of different threads never mix.
class JsonLineLogger : public Logger {
 public:
  explicit JsonLineLogger(std::FILE* out = stdout, LogLevel min = LogLevel::kInfo, base::NowFunc now = base::SystemNow)
      : out_(out), min_(min), now_(std::move(now)) {}
  void Log(LogLevel level, std::string_view message, const LogAttrs& attrs) override;

 private:
  std::FILE* out_;
  LogLevel min_;
  base::NowFunc now_;
  std::mutex mu_;
};

// Drops everything.
class DiscardLogger : public Logger {
 public:
  void Log(LogLevel, std::string_view, const LogAttrs&) override {}
};

// Keeps every line in memory; for tests.
class MemoryLogger : public Logger {
 public:
  struct Line {
    LogLevel level;
    std::string message;
    LogAttrs attrs;
  };
  void Log(LogLevel level, std::string_view message, const LogAttrs& attrs) override {
    std::lock_guard lk(mu_);
    lines_.push_back({level, std::string(message), attrs});
  }
  std::vector<Line> Lines() const {
    std::lock_guard lk(mu_);
    return lines_;
  }
  bool Has(std::string_view message) const {
    std::lock_guard lk(mu_);
    for (const auto& l : lines_)
      if (l.message == message) return true;
    return false;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Line> lines_;
};

std::string_view LogLevelName(LogLevel level);

}  // namespace vc::runtime
