// One torrent client in the clients step: status dot, label, "type • address",
// the last error, and Edit, Test and Remove. Plain values and callbacks.
#pragma once

#include "macos/model/runtime_records.h"
#include "macos/components/companion_surfaces.h"

#include <functional>

class QPushButton;

namespace vc::macos::components {
class CompanionText;
}  // namespace vc::macos::components

namespace vc::macos::onboarding {

class CompanionClientRow : public components::InsetSurface {
  Q_OBJECT

 public:
  CompanionClientRow(const model::ClientConfig& client, std::function<void()> editAction,
                     std::function<void()> testAction, std::function<void()> removeAction, QWidget* parent = nullptr);

  // "qBittorrent • http://host:8080"
  static QString summaryLine(const model::ClientConfig& client);
  static QColor statusColor(const model::ClientConfig& client);
  QColor dotColour() const;

 private:
  class Dot;
  Dot* m_dot;
};

}  // namespace vc::macos::onboarding
