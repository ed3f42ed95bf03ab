/*
 * Builds the error base shared by the JSON read and write failures.
 */
#include "macos/model/json_errors.h"

#include <utility>

namespace vc::macos::model {

// m_utf8 is made from m_text, since text has already been moved from; m_text must therefore stay
// declared before m_utf8. The stored bytes keep the pointer from what() valid for the error's
// lifetime.
JsonError::JsonError(platform::ErrorDomain domain, platform::ErrorCode code, QString text, QString path)
    : m_domain(domain),
      m_code(code),
      m_text(std::move(text)),
      m_path(std::move(path)),
      m_utf8(m_text.toUtf8()) {}

}  // namespace vc::macos::model
