/*
 * Builds three blocks once, for unpaired, pending and paired, and from then on just switches which
 * one is visible. sync() does the updating: it reads the model, shows one block, fills the labels
 * and the QR view, and hands the footer a fresh set of titles and callbacks. Model signals and
 * appearance changes both lead to sync(), so the step keeps no pairing state of its own. Button
 * presses go to the model or to the run helpers, and a changed runtime or QR code comes back as a
 * signal.
 */
#include "macos/onboarding/pairing_step.h"

#include "macos/app/companion_app_model.h"
#include "macos/app/text_utils.h"
#include "macos/components/adaptive_layouts.h"
#include "macos/components/companion_buttons.h"
#include "macos/components/companion_palette.h"
#include "macos/components/companion_surfaces.h"
#include "macos/components/companion_text.h"
#include "macos/onboarding/onboarding_texts.h"
#include "macos/onboarding/pairing_countdown.h"
#include "macos/onboarding/pairing_runners.h"
#include "macos/onboarding/qr_image_view.h"
#include "macos/onboarding/step_components.h"
#include "macos/components/symbol_icon.h"
#include "macos/components/view_support.h"

#include <QPushButton>

#include <QEvent>

namespace vc::macos::onboarding {

using app::DashboardSection;
using components::AdaptiveBoxLayout;
using components::ButtonStyle;
using components::companionFont;
using components::CompanionPalette;
using components::CompanionSurfaceCard;
using components::companionSystemFont;
using components::CompanionText;
using components::hstack;
using components::isAppearanceChange;
using components::shownInstant;
using components::styleButton;
using components::SymbolIcon;
using components::TextStyle;
using components::TextTone;
using components::vstack;

// The blocks and the footer must exist before the first sync(), which uses their pointers without
// null checks.
PairingStep::PairingStep(app::CompanionAppModel& model, QWidget* parent)
    : QWidget(parent), m_model(model) {
  setObjectName(QStringLiteral("pairingStep"));
  auto* layout = vstack(this, 24);
  layout->addWidget(
      new CompanionStepHeading(texts::pairingEyebrow(), texts::pairingTitle(), texts::pairingSubtitle()));
  m_unpaired = makeUnpairedBlock();
  m_pending = makePendingBlock();
  m_paired = makePairedBlock();
  layout->addWidget(m_unpaired);
  layout->addWidget(m_pending);
  layout->addWidget(m_paired);
  m_footer = new CompanionStepFooter;
  layout->addWidget(m_footer);
  // Both signals run the same full refresh, because the QR image is held apart from the runtime
  // and can change on its own. The braced list deduces one element type, so a further signal fits
  // here only if its signature matches.
  for (auto signal : {&app::CompanionAppModel::runtimeChanged, &app::CompanionAppModel::pairingQRCodeChanged})
    connect(&m_model, signal, this, &PairingStep::sync);
  // Shows the state the model already has, for which no signal will arrive.
  sync();
}

QWidget* PairingStep::makeUnpairedBlock() {
  auto* body = new QWidget;
  auto* layout = vstack(body, 16);
  layout->addWidget(new CompanionText(texts::readyToPair(), TextStyle::title3, QFont::DemiBold));
  layout->addWidget(new CompanionText(texts::readyToPairDetail(), TextStyle::body, std::nullopt, TextTone::secondary,
                                      CompanionText::Mode::wrapping));
  auto* card = new CompanionSurfaceCard(false, body);
  card->setObjectName(QStringLiteral("unpairedBlock"));
  return card;
}

// Creates the code, expiry and QR widgets empty and stores their pointers for sync() to fill.
QWidget* PairingStep::makePendingBlock() {
  auto* approvalBody = new QWidget;
  auto* approval = vstack(approvalBody, 18);
  approval->addWidget(new CompanionText(texts::approveFromVelmarin(), TextStyle::title3, QFont::DemiBold,
                                        TextTone::primary, CompanionText::Mode::wrapping));
  m_code = new CompanionText(QString(), TextStyle::body);
  m_code->setFont(companionSystemFont(42, QFont::Bold, true));
  m_code->setObjectName(QStringLiteral("pairingCode"));
  approval->addWidget(m_code);
  m_expiry = new CompanionText(QString(), TextStyle::body, std::nullopt, TextTone::secondary);
  m_expiry->setObjectName(QStringLiteral("pairingExpiry"));
  approval->addWidget(m_expiry);
  auto* buttons = hstack(10);
  auto* copy = new QPushButton(texts::copyCode());
  copy->setObjectName(QStringLiteral("copyCodeButton"));
  styleButton(copy, ButtonStyle::standard);
  connect(copy, &QPushButton::clicked, this, [this] { m_model.copyPairingCode(); });
  auto* open = new QPushButton(texts::openOnPhone());
  open->setObjectName(QStringLiteral("openOnPhoneButton"));
  styleButton(open, ButtonStyle::prominent);
  connect(open, &QPushButton::clicked, this, [this] { m_model.openPairingLink(); });
  buttons->addWidget(copy);
  buttons->addWidget(open);
  buttons->addStretch();
  approval->addLayout(buttons);
  auto* approvalCard = new CompanionSurfaceCard(false, approvalBody);
  approvalCard->setObjectName(QStringLiteral("pairingApprovalCard"));

  auto* qrBody = new QWidget;
  auto* qr = vstack(qrBody, 14);
  // 230 where the window has room; at least 160, which a phone camera still reads from the screen.
  m_qrImage = new QRImageView(230, 160);
  m_qrImage->setObjectName(QStringLiteral("pairingQRImage"));
  qr->addWidget(m_qrImage, 0, Qt::AlignHCenter);
  auto* caption = new CompanionText(texts::scanFromPhoneCamera(), TextStyle::headline);
  caption->setTextAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  qr->addWidget(caption);
  auto* qrCard = new CompanionSurfaceCard(false, qrBody);
  qrCard->setObjectName(QStringLiteral("pairingQRCodeCard"));

  auto* block = new QWidget;
  block->setObjectName(QStringLiteral("pendingBlock"));
  // Places the cards side by side where there is room and stacks them where there is not: on a
  // page 1100 wide the QR card stands 300 wide beside the approval card, at 640 it sits below.
  auto* adaptive = new AdaptiveBoxLayout(18, 300, true, block);
  adaptive->addWidget(approvalCard);
  adaptive->addWidget(qrCard);
  return block;
}

QWidget* PairingStep::makePairedBlock() {
  auto* body = new QWidget;
  auto* row = hstack(body, 16);
  row->addWidget(new SymbolIcon(QStringLiteral("checkmark.circle.fill"), 40, CompanionPalette::systemGreen()),
                 0, Qt::AlignVCenter);
  auto* lines = vstack(6);
  lines->addWidget(new CompanionText(texts::pairedTitle(), TextStyle::title3, QFont::DemiBold));
  m_companionId = new CompanionText(QString(), TextStyle::callout, std::nullopt, TextTone::secondary);
  m_companionId->setFont(companionFont(TextStyle::callout, std::nullopt, true));
  m_companionId->setObjectName(QStringLiteral("companionId"));
  lines->addWidget(m_companionId);
  row->addLayout(lines, 1);
  auto* card = new CompanionSurfaceCard(false, body);
  card->setObjectName(QStringLiteral("pairedBlock"));
  return card;
}

void PairingStep::sync() {
  const bool paired = m_model.isPaired();
  // Paired wins over pending, which keeps the three blocks exclusive: if the model reported both,
  // pending would become false here and only the paired block would show.
  const bool pending = !paired && m_model.isPairingPending();
  m_paired->setVisible(paired);
  m_pending->setVisible(pending);
  m_unpaired->setVisible(!paired && !pending);

  const auto& runtime = m_model.runtime();
  // Before the first runtime snapshot the code, the expiry and the companion id are all absent,
  // and their labels stay hidden.
  const std::optional<QString> code = runtime ? runtime->identity.pairing.code : std::nullopt;
  m_code->setVisible(code.has_value());
  m_code->setText(code.value_or(QString()));
  const std::optional<QDateTime> expiry = shownInstant(runtime ? runtime->identity.pairing.expiresAt : std::nullopt);
  m_expiry->setVisible(expiry.has_value());
  // Written only for a real expiry; otherwise the hidden label keeps its last text. Locale and
  // time zone come from the model's region, so 15:41 UTC reads as 3:41 PM for a US region set to
  // UTC.
  if (expiry)
    m_expiry->setText(
        texts::expiresAt(shortTimeText(*expiry, m_model.region().locale, m_model.region().timeZone)));
  const auto& qr = m_model.pairingQRCode();
  // The code can be there before the image. A null image also clears the previous one, since the
  // view paints nothing for it.
  m_qrImage->setVisible(qr.has_value());
  m_qrImage->setImage(qr.value_or(QImage()));
  // A blank id counts as none: spaces and a line break hide the label, while "  comp-42 " shows as
  // comp-42.
  const std::optional<QString> companionId =
      runtime ? app::nilIfEmpty(runtime->identity.companionId) : std::nullopt;
  m_companionId->setVisible(companionId.has_value());
  m_companionId->setText(companionId.value_or(QString()));

  // Starts from defaults on each pass, so a secondary button or the disabled flag of an earlier
  // state cannot linger.
  StepFooterValues footer;
  footer.showBack = true;
  footer.backAction = [this] { m_model.goToPreviousStep(); };
  if (paired) {
    footer.primaryTitle = texts::continueTitle();
    footer.primaryAction = [this] {
      if (m_model.selectedSection() != DashboardSection::Clients) m_model.setSelectedSection(DashboardSection::Clients);
    };
    footer.secondaryActionTitle = texts::unpair();
    footer.secondaryAction = [this] { runUnpair(m_model); };
  } else if (pending) {
    footer.primaryTitle = texts::waitingForApproval();
    // There is nothing to press while the phone decides; the next runtime change moves the step
    // on.
    footer.primaryDisabled = true;
    footer.primaryAction = [] {};
    footer.secondaryActionTitle = texts::cancel();
    footer.secondaryAction = [this] { runCancelPairing(m_model); };
  } else {
    footer.primaryTitle = texts::startPairing();
    // No secondary title or action is set in this state, so the footer hides that button.
    footer.primaryAction = [this] { runStartPairing(m_model); };
  }
  m_footer->setValues(footer);
}

// Texts and colours are refreshed through the same sync() as model changes; the base class still
// gets the event in either case.
void PairingStep::changeEvent(QEvent* event) {
  if (isAppearanceChange(event)) sync();
  QWidget::changeEvent(event);
}

}  // namespace vc::macos::onboarding
