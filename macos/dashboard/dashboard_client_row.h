// One torrent client in the dashboard's list: the type's glyph, label,
// address line and last error, then the status pill and a menu with Edit,
// Test Again and Remove. A row is kept for its client's id and updated in
// place, so a refresh of a long list touches only what changed.
#pragma once

#include "macos/model/runtime_records.h"

#include <QWidget>

#include <functional>

class QMenu;
class QToolButton;

namespace vc::macos::components {
class AdaptiveBoxLayout;
class CompanionStatusPill;
class CompanionText;
}  // namespace vc::macos::components

namespace vc::macos::dashboard {

class GlyphTile;

// The glyph of each client type: "bolt.circle", "arrow.up.arrow.down.circle", "drop.circle".
QString clientTypeSymbol(model::ClientType type);

class CompanionDashboardClientRow : public QWidget {
  Q_OBJECT

 public:
  // Each action receives the row's client as it is when the item is chosen.
  using ClientAction = std::function<void(const model::ClientConfig&)>;

  CompanionDashboardClientRow(const model::ClientConfig& client, ClientAction editAction, ClientAction testAction,
                              ClientAction removeAction, QWidget* parent = nullptr);

  void setClient(const model::ClientConfig& client);
  const model::ClientConfig& client() const { return m_client; }
  // A divider above every row but the first.
  void setShowsDivider(bool shows);
  bool showsDivider() const;
  bool isWide() const;
  QToolButton* menuButton() const { return m_menuButton; }
  // Edit, Test Again, a divider and Remove; the row's menu button pops it up.
  QMenu* menu();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void sync();

  model::ClientConfig m_client;
  QWidget* m_divider;
  components::AdaptiveBoxLayout* m_arrangement;
  GlyphTile* m_glyph;
  components::CompanionText* m_label;
  components::CompanionText* m_address;
  components::CompanionText* m_error;
  components::CompanionStatusPill* m_pill;
  QToolButton* m_menuButton;
  QMenu* m_menu = nullptr;
  ClientAction m_editAction;
  ClientAction m_testAction;
  ClientAction m_removeAction;
};

}  // namespace vc::macos::dashboard
