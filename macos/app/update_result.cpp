/*
 * Reads the installer's result line back into a kind, a version and a message, and turns that into
 * one sentence for the user.
 */
#include "macos/app/update_result.h"

#include "macos/app/text_utils.h"

namespace vc::macos::app {

std::optional<UpdateResult> parseUpdateResult(const QString& text) {
  const qsizetype firstTab = text.indexOf(QLatin1Char('\t'));
  if (firstTab < 0) return std::nullopt;
  // Further tabs stay part of the message. For "success TAB 1.4 TAB Done" the tabs are at 7 and
  // 11, so the version is the 3 characters from 8.
  const qsizetype secondTab = text.indexOf(QLatin1Char('\t'), firstTab + 1);
  if (secondTab < 0) return std::nullopt;
  const QString kind = text.left(firstTab);
  UpdateResult result{};
  if (kind == QLatin1String("success"))
    result.kind = UpdateResult::Kind::Success;
  else if (kind == QLatin1String("failure"))
    result.kind = UpdateResult::Kind::Failure;
  else
    return std::nullopt;
  result.version = nilIfEmpty(text.mid(firstTab + 1, secondTab - firstTab - 1));
  result.message = nilIfEmpty(text.mid(secondTab + 1));
  return result;
}

QString updateResultSentence(const UpdateResult& result) {
  if (result.kind == UpdateResult::Kind::Failure)
    return result.message.value_or(QStringLiteral("Velmarin Connect could not finish installing the update."));
  // On success a known version wins over the message; on failure the version is not used.
  if (result.version) return QStringLiteral("Velmarin Connect ") + *result.version + QStringLiteral(" was installed successfully.");
  return result.message.value_or(QStringLiteral("Velmarin Connect was updated successfully."));
}

}  // namespace vc::macos::app
