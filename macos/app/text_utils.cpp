#include "macos/app/text_utils.h"

namespace vc::macos::app {

std::optional<QString> nilIfEmpty(const QString& text) {
  QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

std::optional<QString> nilIfEmpty(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  return nilIfEmpty(*text);
}

bool isBlank(const std::optional<QString>& text) { return !nilIfEmpty(text); }

}  // namespace vc::macos::app
