/*
 * Shows one client record as a list row and hands that record to a callback when a menu item is
 * chosen. The constructor stores the record and the callbacks, builds the widgets and the menu
 * once, and ends with sync, which copies the record into the widgets. Later records come through
 * setClient, which calls sync only if something differs. An appearance change calls sync directly,
 * because the record is then the same but the menu icon has to be made in the new colour.
 */
#include "macos/dashboard/dashboard_client_row.h"

#include "macos/app/status_texts.h"
#include "macos/app/text_utils.h"
#include "macos/components/adaptive_layouts.h"
#include "macos/components/companion_palette.h"
#include "macos/components/companion_status_pill.h"
#include "macos/components/companion_text.h"
#include "macos/components/view_support.h"
#include "macos/dashboard/companion_info_card.h"
#include "macos/dashboard/dashboard_symbols.h"
#include "macos/dashboard/dashboard_texts.h"

#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

namespace vc::macos::dashboard {

using components::CompanionPalette;
using components::CompanionText;
using components::TextStyle;
using components::TextTone;

namespace {

// A line one point high. It asks for the border colour on each paint, so it has no colour to
// refresh.
class Divider : public QWidget {
 public:
  Divider() { setFixedHeight(1); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), CompanionPalette::border());
  }
};

}  // namespace

// The switch has no default case, so a compiler that checks enum switches can point out a type
// added later. The return after it handles a value outside the enum and falls back to the
// qbittorrent glyph.
QString clientTypeSymbol(model::ClientType type) {
  switch (type) {
    case model::ClientType::qbittorrent: return QStringLiteral("bolt.circle");
    case model::ClientType::transmission: return QStringLiteral("arrow.up.arrow.down.circle");
    case model::ClientType::deluge: return QStringLiteral("drop.circle");
  }
  return QStringLiteral("bolt.circle");
}

// The callbacks are moved into the fields before the body runs, so the body and menu() must use
// the fields and not the parameters.
CompanionDashboardClientRow::CompanionDashboardClientRow(const model::ClientConfig& client, ClientAction editAction,
                                                         ClientAction testAction, ClientAction removeAction,
                                                         QWidget* parent)
    : QWidget(parent),
      m_client(client),
      m_divider(new Divider),
      m_arrangement(new components::AdaptiveBoxLayout(14, 0, true)),
      m_glyph(new GlyphTile(QString())),
      m_label(new CompanionText(QString(), TextStyle::headline)),
      m_address(new CompanionText(QString(), TextStyle::callout, std::nullopt, TextTone::secondary,
                                  CompanionText::Mode::wrapping)),
      m_error(new CompanionText(QString(), TextStyle::caption, std::nullopt, TextTone::orange,
                                CompanionText::Mode::wrapping)),
      m_pill(new components::CompanionStatusPill(QString(), QColor())),
      m_menuButton(new QToolButton),
      m_editAction(std::move(editAction)),
      m_testAction(std::move(testAction)),
      m_removeAction(std::move(removeAction)) {
  setObjectName(QStringLiteral("dashboardClientRow"));
  auto* outer = components::vstack(this, 0);
  outer->addWidget(m_divider);
  // The adaptive layout places its items in its whole rectangle: the 14-point padding goes around it.
  auto* padded = components::vstack(14);
  padded->setContentsMargins(0, 14, 0, 14);
  // The host gives the adaptive layout a rectangle of its own, inside the padding and below the
  // divider, which runs the full width.
  auto* arrangementHost = new QWidget;
  arrangementHost->setLayout(m_arrangement);
  padded->addWidget(arrangementHost);
  outer->addLayout(padded);

  auto* identity = new QWidget;
  auto* identityRow = components::hstack(identity, 14);
  identityRow->addWidget(m_glyph, 0, Qt::AlignTop);
  auto* lines = components::vstack(4);
  m_label->setObjectName(QStringLiteral("clientLabel"));
  m_address->setObjectName(QStringLiteral("clientAddress"));
  m_error->setObjectName(QStringLiteral("clientError"));
  lines->addWidget(m_label);
  lines->addWidget(m_address);
  lines->addWidget(m_error);
  identityRow->addLayout(lines, 1);

  auto* actions = new QWidget;
  auto* actionsRow = components::hstack(actions, 10);
  // Side by side, the spacer of at least 12 points before the actions.
  actionsRow->setContentsMargins(12, 0, 0, 0);
  m_pill->setObjectName(QStringLiteral("clientStatusPill"));
  actionsRow->addWidget(m_pill, 0, Qt::AlignVCenter);
  m_menuButton->setObjectName(QStringLiteral("clientMenuButton"));
  m_menuButton->setAutoRaise(true);
  m_menuButton->setFixedWidth(28);
  m_menuButton->setIconSize({18, 18});
  m_menuButton->setFocusPolicy(Qt::StrongFocus);
  // The button owns its menu, so a screen reader meets a menu button with its items.
  m_menuButton->setPopupMode(QToolButton::InstantPopup);
  m_menuButton->setMenu(menu());
  // The ellipsis symbol already says "menu": no extra arrow.
  m_menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
  actionsRow->addWidget(m_menuButton, 0, Qt::AlignVCenter);
  // The stretch takes the spare width, so the pill and the menu button stay together at the start
  // when the actions get more room than they need.
  actionsRow->addStretch(1);

  m_arrangement->setCentredWhenWide(true);
  m_arrangement->addWidget(identity);
  m_arrangement->addWidget(actions);
  // Runs last, when the error line already has a parent: making a widget visible without one would
  // open it as a separate window.
  sync();
}

// Builds the menu on the first call and returns the same one afterwards. The constructor makes
// that first call, after the callbacks are in place, because each item copies its callback when it
// is added.
QMenu* CompanionDashboardClientRow::menu() {
  if (m_menu) return m_menu;
  // The row is the parent and deletes the menu, since QToolButton::setMenu does not take
  // ownership.
  m_menu = new QMenu(this);
  m_menu->setObjectName(QStringLiteral("clientMenu"));
  const auto add = [this](const char* name, const QString& title, const ClientAction& action) {
    QAction* item = m_menu->addAction(title);
    item->setObjectName(QString::fromLatin1(name));
    // The callback is captured by value but the client is read through this at the time of the
    // click. If the row was built with port 8080 and setClient later brought 9090, Edit passes on
    // 9090 without a new menu.
    connect(item, &QAction::triggered, this, [this, action] {
      // A copy: the action may lead to this row being updated or removed.
      const model::ClientConfig client = m_client;
      if (action) action(client);
    });
  };
  add("editAction", texts::edit(), m_editAction);
  add("testAgainAction", texts::testAgain(), m_testAction);
  m_menu->addSeparator();
  add("removeAction", texts::remove(), m_removeAction);
  return m_menu;
}

void CompanionDashboardClientRow::setClient(const model::ClientConfig& client) {
  // The whole record is compared, so a refresh that changes nothing sets no text and makes no
  // icon.
  if (client == m_client) return;
  m_client = client;
  sync();
}

void CompanionDashboardClientRow::setShowsDivider(bool shows) { m_divider->setVisible(shows); }
// Asks for the divider's own setting. isVisible() would also be false whenever the row or its
// window is not on screen.
bool CompanionDashboardClientRow::showsDivider() const { return !m_divider->isHidden(); }
bool CompanionDashboardClientRow::isWide() const { return m_arrangement->isWide(); }

void CompanionDashboardClientRow::sync() {
  m_glyph->setSymbolName(clientTypeSymbol(m_client.type));
  const QString label = app::clientLabelText(m_client);
  m_label->setText(label);
  m_address->setText(
      texts::clientAddressLine(m_client.type, m_client.useTls, m_client.host, m_client.port));
  const std::optional<QString> error = app::clientErrorText(m_client);
  // Without an error the line is hidden, not just emptied, so it takes no height in the column.
  m_error->setVisible(error.has_value());
  m_error->setText(error.value_or(QString()));
  m_pill->setTitle(app::clientStatusLabel(m_client));
  m_pill->setTint(components::tintColour(app::clientStatusTint(m_client)));
  m_menuButton->setIcon(
      dashboardSymbolIcon(QStringLiteral("ellipsis.circle"), 18, CompanionPalette::primaryText(), 1.4));
  m_menuButton->setAccessibleName(texts::clientActions(label));
  // Qt shows a tool tip that looks like markup as rich text, and this one contains the client's
  // label, so it goes through plainToolTip first. The accessible name takes the text as it is.
  m_menuButton->setToolTip(app::plainToolTip(texts::clientActions(label)));
  setAccessibleName(label);
}

void CompanionDashboardClientRow::changeEvent(QEvent* event) {
  // setClient would not help here: the record is unchanged, so it would return before reaching
  // sync.
  if (components::isAppearanceChange(event)) sync();
  QWidget::changeEvent(event);
}

}  // namespace vc::macos::dashboard
