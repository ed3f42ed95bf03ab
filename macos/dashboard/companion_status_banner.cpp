/*
 * Shows a title and a message on a tinted surface, with an optional action button and a close
 * button that both report to callbacks. The widgets are made once; setValues and setAction replace
 * what they show and call, and each leaves the other's part as it was. The stored tint links
 * setValues to paintEvent, which derives the fill and the border from it. A click does not hide
 * the banner by itself: what follows is up to the callback.
 */
#include "macos/dashboard/companion_status_banner.h"

#include "macos/components/companion_buttons.h"
#include "macos/components/companion_palette.h"
#include "macos/components/companion_text.h"
#include "macos/components/surface_painting.h"
#include "macos/components/symbol_icon.h"
#include "macos/components/view_support.h"
#include "macos/dashboard/dashboard_texts.h"

#include <QPainter>
#include <QPushButton>
#include <QToolButton>

namespace vc::macos::dashboard {

using components::CompanionPalette;
using components::CompanionText;
using components::SymbolIcon;
using components::TextStyle;
using components::TextTone;

CompanionStatusBanner::CompanionStatusBanner(QWidget* parent)
    : QWidget(parent),
      m_symbol(new SymbolIcon(QString(), 15, CompanionPalette::systemOrange())),
      m_title(new CompanionText(QString(), TextStyle::headline)),
      m_message(new CompanionText(QString(), TextStyle::callout, std::nullopt, TextTone::secondary,
                                  CompanionText::Mode::wrapping)),
      m_action(new QPushButton),
      m_close(new QToolButton) {
  setObjectName(QStringLiteral("statusBanner"));
  m_title->setObjectName(QStringLiteral("bannerTitle"));
  m_message->setObjectName(QStringLiteral("bannerMessage"));
  auto* row = components::hstack(this, 12);
  row->setContentsMargins(18, 14, 18, 14);
  row->addWidget(m_symbol, 0, Qt::AlignVCenter);
  auto* lines = components::vstack(2);
  lines->addWidget(m_title);
  lines->addWidget(m_message);
  row->addLayout(lines, 1);

  m_action->setObjectName(QStringLiteral("actionButton"));
  components::styleButton(m_action, components::ButtonStyle::standard, components::ControlSize::small);
  // Hidden until setAction gives it a title; otherwise a blank button would appear together with
  // the banner.
  m_action->hide();
  connect(m_action, &QPushButton::clicked, this, [this] {
    // The copy keeps the callable alive while it runs, since it may lead to setAction, which
    // replaces m_onAction. With no callback set, a click does nothing.
    const std::function<void()> act = m_onAction;
    if (act) act();
  });
  row->addWidget(m_action, 0, Qt::AlignVCenter);

  m_close->setObjectName(QStringLiteral("dismissBannerButton"));
  m_close->setToolTip(texts::dismiss());
  m_close->setAccessibleName(texts::dismiss());
  m_close->setAutoRaise(true);
  m_close->setFixedSize(22, 22);
  m_close->setIconSize({11, 11});
  m_close->setCursor(Qt::PointingHandCursor);
  m_close->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 11px; background: transparent; }"
                                        "QToolButton:focus { border: 1px solid palette(highlight); }"));
  connect(m_close, &QToolButton::clicked, this, [this] {
    // The handler may change the model, which replaces this banner's values.
    const std::function<void()> dismiss = m_onDismiss;
    if (dismiss) dismiss();
  });
  row->addWidget(m_close, 0, Qt::AlignVCenter);
}

void CompanionStatusBanner::setValues(const QString& title, const QString& message, const QColor& tint,
                                      std::function<void()> onDismiss) {
  m_tint = tint;
  m_onDismiss = std::move(onDismiss);
  m_title->setText(title);
  m_message->setText(message);
  // The title's text picks the symbol: a title equal to needsAttention() gets the warning triangle
  // and any other title the check mark, whatever the tint is.
  m_symbol->setSymbolName(title == texts::needsAttention() ? QStringLiteral("exclamationmark.triangle.fill")
                                                                     : QStringLiteral("checkmark.circle.fill"));
  m_symbol->setColor(tint);
  // The icon is made with the colour passed here, so it is created again with each set of values.
  m_close->setIcon(SymbolIcon::icon(QStringLiteral("xmark"), 11, CompanionPalette::secondaryText(), 1.6));
  setAccessibleName(title);
  setAccessibleDescription(message);
  // The surface is painted by this widget from m_tint, so a new tint needs a repaint request of
  // its own.
  update();
}

// Title and callback are replaced together: an empty title with an empty callback removes the
// button and releases whatever the old callback held.
void CompanionStatusBanner::setAction(const QString& title, std::function<void()> onAction) {
  m_onAction = std::move(onAction);
  m_action->setText(title);
  m_action->setVisible(!title.isEmpty());
}

QString CompanionStatusBanner::title() const { return m_title->text(); }
QString CompanionStatusBanner::message() const { return m_message->text(); }
QString CompanionStatusBanner::symbolName() const { return m_symbol->symbolName(); }

void CompanionStatusBanner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // One tint serves twice, at 8 percent for the fill and at 14 percent for the border, so the edge
  // is a little stronger than the surface.
  components::paintRoundedSurface(painter, rect(), 22, CompanionPalette::withAlpha(m_tint, 0.08),
                                  CompanionPalette::withAlpha(m_tint, 0.14), 0.8);
}

}  // namespace vc::macos::dashboard
