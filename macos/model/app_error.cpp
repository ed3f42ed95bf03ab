/*
 * Builds the error objects, each passing its user-facing sentence down to AppError.
 */
#include "macos/model/app_error.h"

#include <utility>

namespace vc::macos::model {

// m_utf8 is converted from m_text, not from the moved-out parameter, so m_text must stay declared
// first. Storing the bytes keeps the pointer from what() valid.
AppError::AppError(QString text) : m_text(std::move(text)), m_utf8(m_text.toUtf8()) {}

JsonReadError::JsonReadError(QString text, QString path) : AppError(std::move(text)), m_path(std::move(path)) {}

TransportError::TransportError(QString text, bool timedOut) : AppError(std::move(text)), m_timedOut(timedOut) {}

CompanionApiError::CompanionApiError(Kind kind, int statusCode, QString message, QString text)
    : AppError(std::move(text)), m_kind(kind), m_statusCode(statusCode), m_message(std::move(message)) {}

CompanionApiError CompanionApiError::requestFailed(int statusCode, QString message) {
  // Must run before message is moved below. With 503 and no message the text is "The companion
  // returned HTTP 503.", while message() stays empty.
  QString text = message.isEmpty() ? QStringLiteral("The companion returned HTTP %1.").arg(statusCode) : message;
  return CompanionApiError(Kind::RequestFailed, statusCode, std::move(message), std::move(text));
}

CompanionApiError CompanionApiError::invalidResponse() {
  return CompanionApiError(Kind::InvalidResponse, 0, QString(),
                           QStringLiteral("The companion returned an invalid response."));
}

}  // namespace vc::macos::model
