// The operational dashboard's small pieces: the glyph tile that heads its
// cards and client rows, and the route card (tile, status pill, title,
// summary and an optional detail line at the card's foot).
#pragma once

#include "macos/components/companion_surfaces.h"

#include <QColor>

#include <optional>

namespace vc::macos::components {
class CompanionStatusPill;
class CompanionText;
}  // namespace vc::macos::components

namespace vc::macos::dashboard {

// A system symbol (14 pt, semibold, secondary) centred in 30 x 30 on the inset colour, radius 10.
class GlyphTile : public components::InsetSurface {
  Q_OBJECT

 public:
  explicit GlyphTile(const QString& symbolName, QWidget* parent = nullptr);
  void setSymbolName(const QString& symbolName);
  QString symbolName() const { return m_symbolName; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString m_symbolName;
};

struct InfoCardValues {
  QString icon;
  QString title;
  QString badgeTitle;
  QColor badgeTint;
  QString summary;
  std::optional<QString> detail;
  bool emphasized = false;
};

class CompanionInfoCard : public components::CompanionSurfaceCard {
  Q_OBJECT

 public:
  static constexpr int kMinimumHeight = 188;

  explicit CompanionInfoCard(QWidget* parent = nullptr);
  void setValues(const InfoCardValues& values);

  components::CompanionStatusPill* badge() const { return m_badge; }
  components::CompanionText* detailLine() const { return m_detail; }

 private:
  GlyphTile* m_tile;
  components::CompanionStatusPill* m_badge;
  components::CompanionText* m_title;
  components::CompanionText* m_summary;
  components::CompanionText* m_detail;
};

// A card body of a grid cell: full cell width, at least 188 points of card high.
void setCardCellMinimumHeight(components::CompanionSurfaceCard* card);

}  // namespace vc::macos::dashboard
