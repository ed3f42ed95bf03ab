/*
 * Turns a log call into one line of JSON. Calls below the minimum level or without a stream are
 * dropped; the rest are formatted before the lock is taken, which then covers just the write and
 * flush.
 */
#include "companion/internal/runtime/logger.h"

namespace vc::runtime {

std::string_view LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::kDebug: return "DEBUG";
    case LogLevel::kInfo: return "INFO";
    case LogLevel::kWarn: return "WARN";
    case LogLevel::kError: return "ERROR";
  }
  // Reached only by a value outside the enum.
  return "INFO";
}

void JsonLineLogger::Log(LogLevel level, std::string_view message, const LogAttrs& attrs) {
  if (level < min_ || out_ == nullptr) return;
  base::OrderedJson line = base::OrderedJson::object();
  line["time"] = base::FormatRFC3339(now_());
  line["level"] = std::string(LogLevelName(level));
  line["msg"] = std::string(message);
  for (const auto& a : attrs) line[a.key] = a.value;
  std::string text = base::WriteJson(line);
  text += '\n';
  std::lock_guard lk(mu_);
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

}  // namespace vc::runtime
