/*
 * Builds every widget of the popup once, in the constructor, and from then on only refills, shows
 * and hides them. sync() copies the model's state into the widgets; it runs on three model signals
 * and on an appearance change, and finishes with syncCountdown() and placeCard(). A timer that
 * runs only while the popup is shown calls syncCountdown() by itself. Buttons act on the model and
 * leave the widgets alone, so a change becomes visible when the next sync() reads it back. The
 * card sits in no layout, which is why each event that can change its size leads to placeCard().
 */
#include "macos/onboarding/pairing_overlay.h"

#include "macos/app/companion_app_model.h"
#include "macos/app/text_utils.h"
#include "macos/components/activity_spinner.h"
#include "macos/components/adaptive_layouts.h"
#include "macos/components/companion_app_icon_badge.h"
#include "macos/components/companion_buttons.h"
#include "macos/components/companion_palette.h"
#include "macos/components/companion_status_pill.h"
#include "macos/components/companion_surfaces.h"
#include "macos/components/companion_text.h"
#include "macos/onboarding/onboarding_texts.h"
#include "macos/onboarding/pairing_runners.h"
#include "macos/onboarding/qr_image_view.h"
#include "macos/components/surface_painting.h"
#include "macos/components/symbol_icon.h"
#include "macos/components/view_support.h"

#include <QLabel>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadialGradient>
#include <QKeyEvent>

namespace vc::macos::onboarding {

using components::ActivitySpinner;
using components::AdaptiveBoxLayout;
using components::ButtonRole;
using components::ButtonStyle;
using components::CompanionAppIconBadge;
using components::companionFont;
using components::companionInsetSurface;
using components::CompanionPalette;
using components::CompanionStatusPill;
using components::CompanionSurfaceCard;
using components::companionSystemFont;
using components::CompanionText;
using components::ControlSize;
using components::hstack;
using components::isAppearanceChange;
using components::paintRoundedSurface;
using components::shownInstant;
using components::styleButton;
using components::SymbolIcon;
using components::TextStyle;
using components::TextTone;
using components::tintColour;
using components::vstack;

namespace {

// Limits the content alone: placeCard() adds the card's padding and shadow on top of it.
constexpr int kCardMaxContentWidth = 720;
constexpr int kWindowMargin = 24;

// A soft blurred disc: a radial gradient fading out over the blur radius.
void paintGlow(QPainter& painter, QPointF centre, qreal diameter, qreal blur, QColor colour) {
  // With diameter 380 and blur 110 the gradient reaches 300 points. The full colour holds up to
  // (190 - 110) / 300, about 0.27 of that, so 80 points from the centre, and then fades to clear
  // at the edge.
  const qreal outer = diameter / 2 + blur;
  QRadialGradient gradient(centre, outer);
  QColor clear = colour;
  clear.setAlpha(0);
  gradient.setColorAt(0, colour);
  // A blur wider than the radius would make this stop negative, outside the 0 to 1 a gradient
  // accepts; it then starts fading at the centre.
  gradient.setColorAt(std::max(0.0, (diameter / 2 - blur) / outer), colour);
  gradient.setColorAt(1, clear);
  painter.setPen(Qt::NoPen);
  painter.setBrush(gradient);
  painter.drawEllipse(centre, outer, outer);
}

// The white square the QR image sits on, the same in both appearances. It has
// no layout (a layout would decide its height): it stays square and centres
// whichever of its children is shown.
class QRWell : public QWidget {
 public:
  using QWidget::QWidget;
  bool hasHeightForWidth() const override { return true; }
  // Asking for as much height as width is what makes the surrounding layout keep the well square.
  int heightForWidth(int width) const override { return width; }
  QSize sizeHint() const override { return {202, 202}; }
  QSize minimumSizeHint() const override { return {176, 176}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    paintRoundedSurface(painter, square(), 22, Qt::white, QColor(0, 0, 0, 20), 1.0);
  }
  void resizeEvent(QResizeEvent*) override {
    const QRectF area = square();
    // Direct children only: the spinner and text inside the placeholder belong to the
    // placeholder's own layout. Hidden children are placed as well, so sync() can swap image and
    // placeholder without another resize.
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      // The preferred size, raised to the child's minimum and cut to the square. The minimum
      // counts because a fixed width, as the placeholder has, need not show in its size hint.
      const QSize size = child->sizeHint().expandedTo(child->minimumSize()).boundedTo(area.size().toSize());
      child->setGeometry(QRect(QPoint(int(area.center().x() - size.width() / 2.0),
                                      int(area.center().y() - size.height() / 2.0)),
                               size));
    }
  }

 private:
  QRectF square() const {
    // The shorter side decides. A well 300 wide and 200 high gets a 200 square starting at x = 50,
    // and at the top, not centred vertically.
    const qreal edge = std::min(width(), height());
    return {(width() - edge) / 2.0, 0, edge, edge};
  }
};

// The disc with an instruction's number. Its colours are read while painting, so a repaint is
// enough to pick up changed ones.
class NumberBadge : public QWidget {
 public:
  explicit NumberBadge(const QString& number) : m_number(number) {
    setFixedSize(20, 20);
    setFont(companionFont(TextStyle::caption, QFont::Bold));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(CompanionPalette::withAlpha(CompanionPalette::accent(), 0.12));
    painter.drawEllipse(rect());
    painter.setPen(CompanionPalette::systemBlue());
    painter.drawText(rect(), Qt::AlignCenter, m_number);
  }

 private:
  QString m_number;
};

}  // namespace

// The initialiser list must fill m_instructions before the body runs, since makeApprovalPanel()
// builds its rows from it. The model is kept by reference and has to outlive the popup.
CompanionPairingOverlay::CompanionPairingOverlay(app::CompanionAppModel& model, QStringList pairingInstructions,
                                                 std::function<QDateTime()> now, std::chrono::milliseconds tick,
                                                 QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_instructions(std::move(pairingInstructions)),
      m_now(std::move(now)),
      m_tick(model.timers().create()),
      m_tickInterval(tick) {
  setObjectName(QStringLiteral("pairingOverlay"));
  // Only registers the callback; the timer starts in showEvent().
  m_tick->setCallback([this] { syncCountdown(); });

  auto* body = new QWidget;
  body->setMaximumWidth(kCardMaxContentWidth);
  auto* stack = vstack(body, 16);
  stack->addWidget(makeHeader());
  m_statusPanel = makeStatusPanel();
  stack->addWidget(m_statusPanel);
  m_pairingContent = makePairingContent();
  stack->addWidget(m_pairingContent);
  m_inactiveState = makeInactiveState();
  stack->addWidget(m_inactiveState);
  // Parented to the overlay without a layout, so it has no useful geometry until placeCard() sets
  // one.
  m_card = new CompanionSurfaceCard(true, body, this);
  m_card->setObjectName(QStringLiteral("pairingCard"));

  // All three signals lead to the same full refresh, so it doesn't matter in which order they
  // arrive. With this object as receiver, Qt drops the connections when the popup is destroyed.
  for (auto signal : {&app::CompanionAppModel::runtimeChanged, &app::CompanionAppModel::pairingLinkChanged,
                      &app::CompanionAppModel::pairingQRCodeChanged})
    connect(&m_model, signal, this, &CompanionPairingOverlay::sync);
  // Fills the widgets with the state the model already has, for which no signal will come. It must
  // stay last: sync() uses the widget pointers set by the make functions above.
  sync();
}

// Passes on to the other constructor. The lambda asks the model for its clock at each call and
// holds the model by reference.
CompanionPairingOverlay::CompanionPairingOverlay(app::CompanionAppModel& model, QStringList pairingInstructions,
                                                 QWidget* parent)
    : CompanionPairingOverlay(
          model, std::move(pairingInstructions), [&model] { return model.clock().now(); },
          std::chrono::duration_cast<std::chrono::milliseconds>(model.timings().countdownTick), parent) {}

QWidget* CompanionPairingOverlay::makeHeader() {
  auto* header = new QWidget;
  header->setObjectName(QStringLiteral("header"));
  auto* row = hstack(header, 14);

  auto* icon = new QWidget;
  // A temporary badge tells the real width of a size 48 badge. The holder is 3 points larger each
  // way, because a child is clipped to its parent and the overhanging mark would lose its edge.
  const int badgeEdge = CompanionAppIconBadge(48).width();
  icon->setFixedSize(badgeEdge + 3, badgeEdge + 3);
  auto* badge = new CompanionAppIconBadge(48, icon);
  badge->move(0, 0);
  auto* mark = m_qrMark = new QWidget(icon);
  mark->setFixedSize(22, 22);
  // The badge's square ends at its rect; the mark overhangs that corner by 3 points.
  const QRectF square = badge->badgeRect();
  // If the square's right edge is at 48, the mark starts at 29 and ends at 51, 3 points past it.
  mark->move(int(square.right()) - 22 + 3, int(square.bottom()) - 22 + 3);
  auto* markLayout = vstack(mark, 0);
  auto* glyph = new SymbolIcon(QStringLiteral("qrcode.viewfinder"), 11, Qt::white);
  glyph->setWeight(1.6);
  glyph->setObjectName(QStringLiteral("qrMark"));
  markLayout->addWidget(glyph, 0, Qt::AlignCenter);
  mark->setAutoFillBackground(false);
  // Lets the background that sync() puts in the mark's style sheet be painted behind the glyph.
  mark->setAttribute(Qt::WA_StyledBackground, true);
  row->addWidget(icon, 0, Qt::AlignTop);

  auto* lines = vstack(6);
  lines->addWidget(new CompanionText(texts::pairThisMac(), TextStyle::title2, QFont::Bold));
  lines->addWidget(new CompanionText(texts::pairThisMacDetail(), TextStyle::callout, std::nullopt, TextTone::secondary,
                                     CompanionText::Mode::wrapping));
  // Icon and name share one row widget, so sync() can hide both together when there is no name.
  m_deviceRow = new QWidget;
  m_deviceRow->setObjectName(QStringLiteral("deviceLabel"));
  auto* device = hstack(m_deviceRow, 6);
  device->addWidget(new SymbolIcon(QStringLiteral("desktopcomputer"), 10, &CompanionPalette::secondaryText));
  m_deviceName = new CompanionText(QString(), TextStyle::caption, QFont::Medium, TextTone::secondary);
  m_deviceName->setObjectName(QStringLiteral("deviceName"));
  device->addWidget(m_deviceName, 1);
  lines->addWidget(m_deviceRow);
  row->addLayout(lines, 1);
  // Tops up the row's spacing of 14 to a gap of 16 before the status column.
  row->addSpacing(16 - 14);

  auto* right = vstack(10);
  m_statusPill = new CompanionStatusPill(QString(), QColor());
  m_statusPill->setObjectName(QStringLiteral("pairingStatusPill"));
  right->addWidget(m_statusPill, 0, Qt::AlignRight);
  m_closeButton = new QPushButton;
  m_closeButton->setObjectName(QStringLiteral("closeButton"));
  m_closeButton->setToolTip(texts::close());
  // The button shows an icon and no text, so a screen reader needs this name.
  m_closeButton->setAccessibleName(texts::close());
  m_closeButton->setIconSize(QSize(11, 11));
  m_closeButton->setFixedSize(24, 24);
  m_closeButton->setFocusPolicy(Qt::StrongFocus);
  connect(m_closeButton, &QPushButton::clicked, this, &CompanionPairingOverlay::close);
  right->addWidget(m_closeButton, 0, Qt::AlignRight);
  right->addStretch();
  row->addLayout(right);
  return header;
}

// The right-hand column holds two alternatives: the countdown with its expiry time, or the
// preparing label. syncCountdown() shows one or the other, so neither has to be rebuilt.
QWidget* CompanionPairingOverlay::makeStatusPanel() {
  auto* row = new QWidget;
  auto* layout = hstack(row, 14);
  layout->setContentsMargins(14, 12, 14, 12);
  auto* waiting = hstack(10);
  waiting->addWidget(new ActivitySpinner, 0, Qt::AlignVCenter);
  auto* lines = vstack(2);
  lines->addWidget(new CompanionText(texts::waitingForApprovalInVelmarin(), TextStyle::subheadline, QFont::DemiBold));
  lines->addWidget(new CompanionText(texts::keepPopupOpen(), TextStyle::caption, std::nullopt, TextTone::secondary,
                                     CompanionText::Mode::wrapping));
  waiting->addLayout(lines, 1);
  layout->addLayout(waiting, 1);
  layout->addSpacing(14 - 14);

  auto* timer = vstack(2);
  m_countdown = new CompanionText(QString(), TextStyle::headline, QFont::Bold);
  m_countdown->setObjectName(QStringLiteral("countdownLabel"));
  m_countdown->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  m_expiresAt = new CompanionText(QString(), TextStyle::caption, std::nullopt, TextTone::secondary);
  m_expiresAt->setObjectName(QStringLiteral("expiresAtLabel"));
  m_expiresAt->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  m_preparingTimer = new CompanionText(texts::preparingExpiryTimer(), TextStyle::callout, QFont::DemiBold,
                                       TextTone::secondary);
  m_preparingTimer->setObjectName(QStringLiteral("preparingTimerLabel"));
  timer->addWidget(m_countdown);
  timer->addWidget(m_expiresAt);
  timer->addWidget(m_preparingTimer);
  layout->addLayout(timer);
  auto* panel = companionInsetSurface(row, 20);
  panel->setObjectName(QStringLiteral("approvalStatusPanel"));
  return panel;
}

// Groups the code and QR panels under one widget, which sync() swaps as a whole for the inactive
// state.
QWidget* CompanionPairingOverlay::makePairingContent() {
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("pairingContent"));
  auto* adaptive = new AdaptiveBoxLayout(14, 238, false, content);
  adaptive->addWidget(makeApprovalPanel());
  adaptive->addWidget(makeQRPanel());
  return content;
}

QWidget* CompanionPairingOverlay::makeApprovalPanel() {
  auto* body = new QWidget;
  auto* layout = vstack(body, 14);
  layout->setContentsMargins(18, 18, 18, 18);
  layout->addWidget(new CompanionText(texts::manualCode(), TextStyle::headline));

  auto* codeRow = new QWidget;
  auto* codeLayout = vstack(codeRow, 0);
  codeLayout->setContentsMargins(18, 14, 18, 14);
  // A label, so the user can select and copy the code; plain text only.
  m_code = new QLabel;
  // Without this QLabel guesses the format, and a code that looks like markup would be rendered
  // instead of shown character by character.
  m_code->setTextFormat(Qt::PlainText);
  m_code->setFont(companionSystemFont(32, QFont::Bold, true));
  m_code->setObjectName(QStringLiteral("manualCode"));
  m_code->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  codeLayout->addWidget(m_code);
  // Kept as a member so that sync() hides the surface along with the code, leaving no empty frame.
  m_codeBox = companionInsetSurface(codeRow, 20);
  m_codeBox->setObjectName(QStringLiteral("codeBox"));
  layout->addWidget(m_codeBox);

  auto* instructions = new QWidget;
  auto* rows = vstack(instructions, 12);
  rows->setContentsMargins(14, 14, 14, 14);
  // The rows are built once from the list given to the constructor, numbered from 1; sync()
  // doesn't touch them.
  for (int i = 0; i < m_instructions.size(); ++i) {
    auto* row = hstack(10);
    row->addWidget(new NumberBadge(texts::rowNumber(i + 1)), 0, Qt::AlignTop);
    auto* line = new CompanionText(m_instructions.at(i), TextStyle::caption, std::nullopt, TextTone::primary,
                                   CompanionText::Mode::wrapping);
    line->setObjectName(QStringLiteral("instructionLine"));
    row->addWidget(line, 1);
    rows->addLayout(row);
  }
  auto* instructionBox = companionInsetSurface(instructions, 18);
  instructionBox->setObjectName(QStringLiteral("instructionBox"));
  // With an empty list the box still keeps the height of its two 14 point margins.
  instructionBox->setMinimumHeight(28);
  layout->addWidget(instructionBox);

  auto* footer = hstack(8);
  footer->setObjectName(QStringLiteral("footerActions"));
  auto* copyCode = new QPushButton(texts::copyCode());
  copyCode->setObjectName(QStringLiteral("copyCodeButton"));
  styleButton(copyCode, ButtonStyle::standard, ControlSize::small);
  connect(copyCode, &QPushButton::clicked, this, [this] { m_model.copyPairingCode(); });
  // This button and the copy link button are members because sync() enables them only while the
  // model has a link.
  m_openOnPhone = new QPushButton(texts::openOnPhone());
  m_openOnPhone->setObjectName(QStringLiteral("openOnPhoneButton"));
  styleButton(m_openOnPhone, ButtonStyle::prominent, ControlSize::small);
  connect(m_openOnPhone, &QPushButton::clicked, this, [this] { m_model.openPairingLink(); });
  m_copyLink = new QPushButton(texts::copyLink());
  m_copyLink->setObjectName(QStringLiteral("copyLinkButton"));
  styleButton(m_copyLink, ButtonStyle::standard, ControlSize::small);
  connect(m_copyLink, &QPushButton::clicked, this, [this] { m_model.copyPairingLink(); });
  auto* cancel = new QPushButton(texts::cancelPairing());
  cancel->setObjectName(QStringLiteral("cancelPairingButton"));
  styleButton(cancel, ButtonStyle::standard, ControlSize::small, ButtonRole::destructive);
  // Returns at once. The popup stays as it is until a sync() finds that the pairing is no longer
  // pending.
  connect(cancel, &QPushButton::clicked, this, [this] { runCancelPairing(m_model); });
  for (QPushButton* button : {copyCode, m_openOnPhone, m_copyLink, cancel}) footer->addWidget(button);
  footer->addStretch();
  layout->addLayout(footer);
  auto* panel = companionInsetSurface(body, 22);
  panel->setObjectName(QStringLiteral("approvalPanel"));
  return panel;
}

QWidget* CompanionPairingOverlay::makeQRPanel() {
  auto* body = new QWidget;
  auto* layout = vstack(body, 12);
  layout->setContentsMargins(18, 18, 18, 18);
  layout->addWidget(new CompanionText(texts::scanFromYourPhone(), TextStyle::headline));
  layout->addWidget(new CompanionText(texts::scanInVelmarinConnect(), TextStyle::caption, std::nullopt,
                                      TextTone::secondary, CompanionText::Mode::wrapping));
  auto* well = new QRWell;
  well->setObjectName(QStringLiteral("qrWell"));
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // The well fills the panel's width and its height follows from heightForWidth(). Without a
  // width-dependent height the layout could stretch it into a rectangle.
  policy.setHeightForWidth(true);
  well->setSizePolicy(policy);
  // Image and placeholder are both children of the well and share its centre; sync() shows exactly
  // one of them.
  m_qrImage = new QRImageView(176, 0, well);
  m_qrImage->setObjectName(QStringLiteral("qrImage"));
  m_qrPlaceholder = new QWidget(well);
  m_qrPlaceholder->setObjectName(QStringLiteral("qrPlaceholder"));
  auto* placeholder = vstack(m_qrPlaceholder, 10);
  auto* spinner = new ActivitySpinner;
  // A fixed dark colour, here and for the text below: the well is white in both appearances, so
  // light text from a dark palette would vanish on it.
  spinner->setColor(QColor(0, 0, 0, 179));
  placeholder->addWidget(spinner, 0, Qt::AlignHCenter);
  auto* preparing = new CompanionText(texts::preparingQRCode(), TextStyle::caption);
  preparing->setColor(QColor(0, 0, 0, 166));
  preparing->setTextAlignment(Qt::AlignCenter);
  placeholder->addWidget(preparing);
  // Matches the 176 given to the image, so both take up the same width in the well.
  m_qrPlaceholder->setFixedWidth(176);
  layout->addWidget(well);
  auto* panel = companionInsetSurface(body, 22);
  panel->setObjectName(QStringLiteral("qrPanel"));
  return panel;
}

// What the card shows instead of the status panel and pairing content once nothing is pending. Its
// button takes the same close() path as the backdrop and Escape.
QWidget* CompanionPairingOverlay::makeInactiveState() {
  auto* body = new QWidget;
  auto* layout = vstack(body, 18);
  layout->setContentsMargins(24, 24, 24, 24);
  auto* title = hstack(8);
  title->addWidget(new SymbolIcon(QStringLiteral("checkmark.circle"), 15, &CompanionPalette::primaryText));
  title->addWidget(new CompanionText(texts::pairingNoLongerPending(), TextStyle::title3, QFont::DemiBold), 1);
  layout->addLayout(title);
  layout->addWidget(new CompanionText(texts::closePopupToReturn(), TextStyle::callout, std::nullopt,
                                      TextTone::secondary, CompanionText::Mode::wrapping));
  auto* buttons = hstack(8);
  buttons->addStretch();
  auto* done = new QPushButton(texts::done());
  done->setObjectName(QStringLiteral("doneButton"));
  styleButton(done, ButtonStyle::prominent);
  connect(done, &QPushButton::clicked, this, &CompanionPairingOverlay::close);
  buttons->addWidget(done);
  layout->addLayout(buttons);
  auto* panel = companionInsetSurface(body, 26);
  panel->setObjectName(QStringLiteral("inactiveState"));
  return panel;
}

std::optional<QString> CompanionPairingOverlay::trimmedValue(const std::optional<QString>& text) {
  return app::nilIfEmpty(text);
}

std::optional<PairingCountdownSnapshot> CompanionPairingOverlay::countdownSnapshot(const QDateTime& at) const {
  const auto& runtime = m_model.runtime();
  if (!runtime) return std::nullopt;
  // The namespace is needed: inside the class the plain name finds this method, which hides the
  // free function. A missing runtime and a missing or invalid expiry both end as no snapshot,
  // which syncCountdown() shows as the preparing label.
  return onboarding::countdownSnapshot(shownInstant(runtime->identity.pairing.expiresAt), at);
}

// Tells the model and doesn't hide the widget itself. The check keeps a repeated close from
// calling the setter again.
void CompanionPairingOverlay::close() {
  if (m_model.isPairingOverlayPresented()) m_model.setIsPairingOverlayPresented(false);
}

bool CompanionPairingOverlay::isCountdownRunning() const { return m_tick->isActive(); }

// Can run at any time after construction and any number of times: it reads everything afresh from
// the model and keeps no earlier values to compare with, apart from the style sheets.
void CompanionPairingOverlay::sync() {
  const auto& runtime = m_model.runtime();
  // No runtime and no usable name come to the same thing here: the device row is hidden.
  const auto name = runtime ? trimmedValue(runtime->identity.displayName) : std::nullopt;
  m_deviceRow->setVisible(name.has_value());
  m_deviceName->setText(name.value_or(QString()));
  m_statusPill->setTitle(m_model.pairingStatusLabel());
  m_statusPill->setTint(tintColour(m_model.pairingStatusTint()));
  // The colour is fixed into the icon when it is made, so the icon is rebuilt on each sync to
  // follow the appearance.
  m_closeButton->setIcon(SymbolIcon::icon(QStringLiteral("xmark"), 11, CompanionPalette::secondaryText(), 1.4));
  const QString closeSheet = QStringLiteral("QPushButton { background: %1; border: none; border-radius: 12px; }"
                                            "QPushButton:focus { border: 2px solid palette(highlight); }")
                                 .arg(CompanionPalette::inset().name());
  // Setting a style sheet makes Qt restyle the widget even when the text is the same, so it is set
  // only on a change. The 12 point radius makes the 24 point button round.
  if (m_closeButton->styleSheet() != closeSheet) m_closeButton->setStyleSheet(closeSheet);
  const QString markSheet = QStringLiteral("background: %1; border-radius: 11px;").arg(CompanionPalette::accent().name());
  if (m_qrMark->styleSheet() != markSheet) m_qrMark->setStyleSheet(markSheet);

  // One flag drives all three widgets, so the inactive state never appears together with the
  // pairing content.
  const bool pending = m_model.isPairingPending();
  m_statusPanel->setVisible(pending);
  m_pairingContent->setVisible(pending);
  m_inactiveState->setVisible(!pending);

  const std::optional<QString> code = runtime ? runtime->identity.pairing.code : std::nullopt;
  m_codeBox->setVisible(code.has_value());
  // Clearing the text as well as hiding the box keeps an old code from staying behind in the
  // label.
  m_code->setText(code.value_or(QString()));
  const bool hasLink = m_model.pairingLink().has_value();
  m_openOnPhone->setEnabled(hasLink);
  m_copyLink->setEnabled(hasLink);
  const auto& qr = m_model.pairingQRCode();
  m_qrImage->setVisible(qr.has_value());
  // A null image replaces the previous one, so an outdated QR code isn't kept while the
  // placeholder shows.
  m_qrImage->setImage(qr.value_or(QImage()));
  m_qrPlaceholder->setVisible(!qr.has_value());
  syncCountdown();
  // Last, because the height of the card depends on which panels and labels were shown or hidden
  // above.
  placeCard();
}

// Takes the time from the clock on each call instead of counting down, so late or missed ticks
// cause no drift. It touches just the timer labels, which makes it cheap enough for the tick.
void CompanionPairingOverlay::syncCountdown() {
  const auto snapshot = countdownSnapshot(m_now());
  m_countdown->setVisible(snapshot.has_value());
  m_expiresAt->setVisible(snapshot.has_value());
  m_preparingTimer->setVisible(!snapshot.has_value());
  // The hidden labels keep their old text; it is rewritten before they next appear. An expired
  // code still has a snapshot, with 0 seconds, and goes on to read "Code expired" in red.
  if (!snapshot) return;
  m_countdown->setText(countdownText(snapshot->remainingSeconds));
  m_countdown->setColor(countdownColour(countdownTone(snapshot->remainingSeconds)));
  m_expiresAt->setText(texts::popupExpiresAt(
      shortTimeText(snapshot->expiresAt, m_model.region().locale, m_model.region().timeZone)));
}

void CompanionPairingOverlay::placeCard() {
  // Centred, as tall as its content, at least 24 points from every edge.
  const QMargins shadow = CompanionSurfaceCard::shadowMargins();
  // What the card needs around its content, so that a wide window gives the content its full 720
  // points.
  const int chrome = 2 * CompanionSurfaceCard::kPadding + shadow.left() + shadow.right();
  const int available = std::max(0, width() - 2 * kWindowMargin);
  // A window 600 wide leaves 552, which the card takes whole, at x = 24. A wide one stops at 720
  // plus the chrome and centres the rest.
  const int cardWidth = std::min(available, kCardMaxContentWidth + chrome);
  const int wanted = m_card->heightForWidth(cardWidth);
  // heightForWidth() is not positive when the card has no width-dependent height; the size hint
  // serves then. In a window 500 high, a card wanting 700 is cut to 452 and starts at y = 24.
  const int cardHeight = std::min(std::max(0, height() - 2 * kWindowMargin),
                                  wanted > 0 ? wanted : m_card->sizeHint().height());
  m_card->setGeometry((width() - cardWidth) / 2, std::max(kWindowMargin, (height() - cardHeight) / 2), cardWidth,
                      cardHeight);
}

void CompanionPairingOverlay::resizeEvent(QResizeEvent*) { placeCard(); }

bool CompanionPairingOverlay::event(QEvent* event) {
  // The card is placed by hand: follow its content's size, and the appearance.
  if (event->type() == QEvent::LayoutRequest) placeCard();
  // Icon and style sheet colours were fixed by the last sync() and don't change with the
  // appearance on their own.
  if (isAppearanceChange(event)) sync();
  // Events go on to the base class in every case, since it dispatches them to handlers such as
  // showEvent() and keyPressEvent().
  return QWidget::event(event);
}

void CompanionPairingOverlay::showEvent(QShowEvent*) {
  // Refreshes before the first tick, because the labels may hold a time from before the popup was
  // hidden.
  syncCountdown();
  m_tick->start(m_tickInterval, true);
  placeCard();
}

// Nothing needs redrawing while hidden; showEvent() catches up and starts the timer again.
void CompanionPairingOverlay::hideEvent(QHideEvent*) { m_tick->stop(); }

void CompanionPairingOverlay::keyPressEvent(QKeyEvent* event) {
  // The close button's cancel shortcut: Escape from anywhere in the popup
  // (buttons pass it on to their parents).
  if (event->key() == Qt::Key_Escape) {
    close();
    event->accept();
    return;
  }
  // The base class leaves other keys unaccepted, so they travel on to the parent.
  QWidget::keyPressEvent(event);
}

// The position is checked against the card's rectangle, so a press that the card's widgets pass on
// to their parent doesn't close the popup.
void CompanionPairingOverlay::mousePressEvent(QMouseEvent* event) {
  // Only the backdrop gets here: the card takes its own clicks.
  if (!m_card->geometry().contains(event->position().toPoint())) close();
  // Accepted in both cases, so a press doesn't go on to the parent behind the popup.
  event->accept();
}

void CompanionPairingOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Black at 56 of 255, about 22 percent, dims the window while leaving it visible. It goes first
  // so that the glows lie on top of it.
  painter.fillRect(rect(), QColor(0, 0, 0, 56));
  const QPointF centre = QRectF(rect()).center();
  // The glows are offset from the centre, so they keep their place relative to the centred card
  // when the window is resized.
  paintGlow(painter, centre + QPointF(280, -180), 380, 110, CompanionPalette::withAlpha(CompanionPalette::accent(), 0.12));
  paintGlow(painter, centre + QPointF(-250, 240), 320, 100,
            CompanionPalette::withAlpha(CompanionPalette::systemBlue(), 0.08));
}

}  // namespace vc::macos::onboarding
