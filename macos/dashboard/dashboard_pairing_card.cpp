/*
 * Builds a card that holds three alternative groups of buttons and shows one of them for the
 * model's current pairing state. The constructor makes every widget and connects the clicks, and
 * each click hands the work to the model or to a pairing runner without touching the card's
 * widgets. The card changes when the model signals a new runtime or pairing link, or when the
 * appearance changes. All of these end in sync(), which reads the whole state from the model
 * again.
 */
#include "macos/dashboard/dashboard_pairing_card.h"

#include "macos/app/companion_app_model.h"
#include "macos/components/adaptive_layouts.h"
#include "macos/components/companion_buttons.h"
#include "macos/components/companion_palette.h"
#include "macos/components/companion_status_pill.h"
#include "macos/components/companion_text.h"
#include "macos/components/view_support.h"
#include "macos/dashboard/companion_info_card.h"
#include "macos/dashboard/dashboard_texts.h"
#include "macos/onboarding/pairing_runners.h"

#include <QEvent>
#include <QPushButton>

namespace vc::macos::dashboard {

using components::ButtonRole;
using components::ButtonStyle;
using components::CompanionText;
using components::ControlSize;
using components::TextStyle;
using components::TextTone;

namespace {

// The button is returned without a parent. The layout it is added to gives it one, so each result
// has to be put into a layout.
QPushButton* cardButton(const char* name, const QString& title, ButtonStyle style,
                        ButtonRole role = ButtonRole::normal) {
  auto* button = new QPushButton(title);
  button->setObjectName(QString::fromLatin1(name));
  components::styleButton(button, style, ControlSize::small, role);
  return button;
}

}  // namespace

// The texts and the pill start empty, and the sync() at the end of the constructor fills them. The
// model is held by reference and must outlive the card.
DashboardPairingCard::DashboardPairingCard(app::CompanionAppModel& model, QWidget* parent)
    : CompanionSurfaceCard(false, nullptr, parent),
      m_model(model),
      m_pill(new components::CompanionStatusPill(QString(), QColor())),
      m_description(new CompanionText(QString(), TextStyle::callout, std::nullopt, TextTone::secondary,
                                      CompanionText::Mode::wrapping)),
      m_detail(new CompanionText(QString(), TextStyle::caption, std::nullopt, TextTone::secondary,
                                 CompanionText::Mode::wrapping)) {
  setObjectName(QStringLiteral("pairingCard"));
  setAccessibleName(texts::pairing());
  auto* body = new QWidget;
  auto* stack = components::vstack(body, 12);
  auto* top = components::hstack(12);
  top->addWidget(new GlyphTile(QStringLiteral("iphone.gen3.radiowaves.left.and.right")), 0, Qt::AlignTop);
  top->addStretch(1);
  m_pill->setObjectName(QStringLiteral("pairingStatusPill"));
  top->addWidget(m_pill, 0, Qt::AlignTop);
  // Until this call the row belongs to no widget; adding it to the stack is what gives the tile
  // and the pill their parent.
  stack->addLayout(top);
  stack->addWidget(new CompanionText(texts::pairing(), TextStyle::headline));
  m_description->setObjectName(QStringLiteral("pairingDescription"));
  m_detail->setObjectName(QStringLiteral("pairingDetail"));
  m_description->setMaximumLines(components::kSummaryLineGuard);
  m_detail->setMaximumLines(2);
  stack->addWidget(m_description);
  stack->addWidget(m_detail);
  // The action area sits at the card's foot in a taller grid row.
  stack->addStretch(1);

  // The three action groups lie one below another in the same stack. A hidden widget takes no room
  // in a Qt layout, so the group that sync() shows sits at the foot as if it were alone.
  m_pendingActions = new QWidget;
  m_pendingActions->setObjectName(QStringLiteral("pendingActions"));
  auto* pending = components::vstack(m_pendingActions, 10);
  pending->addWidget(new CompanionText(texts::pairingPopupHint(), TextStyle::caption, std::nullopt,
                                       TextTone::secondary, CompanionText::Mode::wrapping));
  // Three buttons rarely fit a card's width: the popup button goes above the other two then.
  auto* pendingButtons = new components::AdaptiveBoxLayout(8, 0, true);
  auto* openPopup = cardButton("openPairingPopupButton", texts::openPairingPopup(), ButtonStyle::prominent);
  connect(openPopup, &QPushButton::clicked, this, [this] { m_model.presentPairingOverlay(); });
  // Kept in a member, unlike the other buttons, because sync() switches it on and off with the
  // pairing link.
  m_openOnPhone = cardButton("openOnPhoneButton", texts::openOnPhone(), ButtonStyle::standard);
  connect(m_openOnPhone, &QPushButton::clicked, this, [this] { m_model.openPairingLink(); });
  auto* cancel = cardButton("cancelPairingButton", texts::cancel(), ButtonStyle::standard);
  connect(cancel, &QPushButton::clicked, this, [this] { onboarding::runCancelPairing(m_model); });
  // The two lesser buttons share one widget, so the adaptive layout has just two items to arrange
  // and this pair stays side by side.
  auto* others = new QWidget;
  auto* othersRow = components::hstack(others, 8);
  othersRow->addWidget(m_openOnPhone);
  othersRow->addWidget(cancel);
  othersRow->addStretch(1);
  pendingButtons->addWidget(openPopup);
  pendingButtons->addWidget(others);
  auto* buttonsHost = new QWidget;
  buttonsHost->setLayout(pendingButtons);
  pending->addWidget(buttonsHost);
  stack->addWidget(m_pendingActions);

  m_pairedActions = new QWidget;
  auto* paired = components::hstack(m_pairedActions, 8);
  auto* unpair = cardButton("unpairButton", texts::unpair(), ButtonStyle::standard, ButtonRole::destructive);
  connect(unpair, &QPushButton::clicked, this, [this] { onboarding::runUnpair(m_model); });
  paired->addWidget(unpair);
  paired->addStretch(1);
  stack->addWidget(m_pairedActions);

  m_unpairedActions = new QWidget;
  auto* unpaired = components::hstack(m_unpairedActions, 8);
  auto* start = cardButton("startPairingButton", texts::startPairing(), ButtonStyle::prominent);
  connect(start, &QPushButton::clicked, this, [this] { onboarding::runStartPairing(m_model); });
  unpaired->addWidget(start);
  unpaired->addStretch(1);
  stack->addWidget(m_unpairedActions);

  setContent(body);
  setCardCellMinimumHeight(this);
  connect(&m_model, &app::CompanionAppModel::runtimeChanged, this, &DashboardPairingCard::sync);
  connect(&m_model, &app::CompanionAppModel::pairingLinkChanged, this, &DashboardPairingCard::sync);
  // This has to come last: sync() uses the three action groups and m_openOnPhone, which are not in
  // the initialiser list and hold no valid pointer before the lines above.
  sync();
}

void DashboardPairingCard::sync() {
  m_pill->setTitle(m_model.pairingStatusLabel());
  // The pill gets a finished colour, so it has to be set again after an appearance change;
  // changeEvent() sees to that.
  m_pill->setTint(components::tintColour(m_model.pairingStatusTint()));
  m_description->setText(m_model.pairingStatusDescription());
  const std::optional<QString> detail = m_model.pairingStatusDetail();
  m_detail->setVisible(detail.has_value());
  // A missing detail hides the line and empties it too, so no text of an earlier state stays in
  // it.
  m_detail->setText(detail.value_or(QString()));
  const bool pending = m_model.isPairingPending();
  // Pending wins over paired. If the model reports both, paired becomes false and only the pending
  // buttons show; if it reports neither, the start button shows. Exactly one group is therefore
  // visible in every case.
  const bool paired = !pending && m_model.isPaired();
  m_pendingActions->setVisible(pending);
  m_pairedActions->setVisible(paired);
  m_unpairedActions->setVisible(!pending && !paired);
  m_openOnPhone->setEnabled(m_model.pairingLink().has_value());
}

// Other kinds of change skip the sync and go straight to the base class.
void DashboardPairingCard::changeEvent(QEvent* event) {
  if (components::isAppearanceChange(event)) sync();
  CompanionSurfaceCard::changeEvent(event);
}

}  // namespace vc::macos::dashboard
