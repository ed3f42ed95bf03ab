#include "macos/model/json_errors.h"

#include <utility>

namespace vc::macos::model {

JsonError::JsonError(QString domain, QString code, QString text, QString path)
    : m_domain(std::move(domain)),
      m_code(std::move(code)),
      m_text(std::move(text)),
      m_path(std::move(path)),
      m_utf8(m_text.toUtf8()) {}

}  // namespace vc::macos::model
