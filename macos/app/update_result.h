// The line the update installer leaves for the next start of the app:
// kind TAB version TAB message.
#pragma once

#include <QString>

#include <optional>

namespace vc::macos::app {

struct UpdateResult {
  enum class Kind { Success, Failure };
  Kind kind;
  std::optional<QString> version;  // trimmed; absent when blank
  std::optional<QString> message;  // trimmed; absent when blank
};

// Nothing for fewer than two tabs or a kind other than exactly "success" or "failure".
std::optional<UpdateResult> parseUpdateResult(const QString& text);

// What the user is told: a notice for success, an error for failure.
QString updateResultSentence(const UpdateResult& result);

}  // namespace vc::macos::app
