/*
 * Shows one of four setup steps inside a shared card, with a header pill and a progress view that
 * follow the same model. All four step widgets are built up front and stay alive; moving between
 * steps only changes which one is visible. The model drives everything: its signals, and
 * appearance changes, lead to sync(), which rereads the step index and the selected section.
 * Keyboard focus is handed on when the section changes, and showEvent() covers the first display,
 * when sync() has already run on a hidden view.
 */
#include "macos/onboarding/guided_onboarding_view.h"

#include "macos/platform/install_location.h"

#include "macos/app/companion_app_model.h"
#include "macos/onboarding/clients_step.h"
#include "macos/components/companion_app_icon_badge.h"
#include "macos/components/companion_palette.h"
#include "macos/components/companion_status_pill.h"
#include "macos/components/companion_surfaces.h"
#include "macos/components/companion_text.h"
#include "macos/onboarding/naming_step.h"
#include "macos/onboarding/onboarding_texts.h"
#include "macos/onboarding/pairing_step.h"
#include "macos/onboarding/ready_step.h"
#include "macos/onboarding/step_components.h"
#include "macos/components/view_support.h"

#include <QApplication>
#include <QEvent>

namespace vc::macos::onboarding {

using app::DashboardSection;
using components::CompanionAppIconBadge;
using components::CompanionPalette;
using components::CompanionStatusPill;
using components::CompanionSurfaceCard;
using components::CompanionText;
using components::firstTabStop;
using components::hstack;
using components::isAppearanceChange;
using components::TextStyle;
using components::TextTone;
using components::vstack;

CompanionGuidedOnboardingView::CompanionGuidedOnboardingView(app::CompanionAppModel& model,
                                                             bool installedInApplications, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_stepPill(new CompanionStatusPill(QString(), CompanionPalette::accent())),
      m_progress(new CompanionOnboardingProgressView),
      m_guideStep(new NamingStep(model, installedInApplications)),
      m_pairingStep(new PairingStep(model)),
      m_clientsStep(new ClientsStep(model)),
      m_readyStep(new ReadyStep(model)) {
  setObjectName(QStringLiteral("guidedOnboarding"));
  setMaximumWidth(1120);
  auto* layout = vstack(this, 24);

  auto* header = hstack(18);
  header->addWidget(new CompanionAppIconBadge(70), 0, Qt::AlignTop);
  auto* titles = vstack(8);
  auto* title = new CompanionText(texts::setupTitle(), TextStyle::largeTitle, QFont::Bold, TextTone::primary,
                                  CompanionText::Mode::wrapping);
  title->setObjectName(QStringLiteral("setupTitle"));
  titles->addWidget(title);
  titles->addWidget(new CompanionText(texts::setupSubtitle(), TextStyle::title3, std::nullopt, TextTone::secondary,
                                      CompanionText::Mode::wrapping));
  header->addLayout(titles, 1);
  m_stepPill->setObjectName(QStringLiteral("stepPill"));
  header->addWidget(m_stepPill, 0, Qt::AlignTop);
  layout->addLayout(header);

  auto* cardBody = new QWidget;
  auto* card = vstack(cardBody, 26);
  card->addWidget(m_progress);
  // The casts give the list one element type, since the four steps are different classes. The
  // order here is only the layout order; sync() decides which one is seen.
  for (QWidget* step : {static_cast<QWidget*>(m_guideStep), static_cast<QWidget*>(m_pairingStep),
                        static_cast<QWidget*>(m_clientsStep), static_cast<QWidget*>(m_readyStep)})
    card->addWidget(step);
  auto* surface = new CompanionSurfaceCard(true, cardBody);
  surface->setObjectName(QStringLiteral("stepCard"));
  layout->addWidget(surface);
  layout->addStretch(1);

  // The three signals can share one loop because their member pointers have the same type. They
  // report later changes only, hence the direct sync() below for the starting state.
  for (auto signal : {&app::CompanionAppModel::selectedSectionChanged, &app::CompanionAppModel::runtimeChanged,
                      &app::CompanionAppModel::showOnboardingChanged})
    connect(&m_model, signal, this, &CompanionGuidedOnboardingView::sync);
  sync();
}

// Static, so the answer can be had before a view exists and passed to its constructor. The
// application object must exist by then, as Qt takes the file path from it.
bool CompanionGuidedOnboardingView::runsFromApplications() {
  return platform::isInstalledLocation(QCoreApplication::applicationFilePath());
}

void CompanionGuidedOnboardingView::sync() {
  // Focus inside the step that goes moves to the step that comes, so the keyboard
  // and a screen reader are where the eye goes.
  QWidget* focus = QApplication::focusWidget();
  // Must be read before the setVisible() calls below: hiding the widget that has the focus makes
  // Qt move or clear it, and the answer would be lost.
  const bool focusInside = focus && isAncestorOf(focus);
  const int index = m_model.onboardingStepIndex();
  // The index counts from zero and the text from one, so index 1 reads "Step 2 of 4".
  m_stepPill->setTitle(texts::stepOfFour(index + 1));
  m_stepPill->setTint(CompanionPalette::accent());
  QStringList labels;
  for (int i = 0; i < 4; ++i) labels << texts::sectionLabel(i);
  // The fraction counts the current step as reached: index 0 gives 0.25, and index 3 gives 1.0 as
  // soon as the last step opens.
  m_progress->setState(labels, index, m_model.completedSteps(), (index + 1) * 0.25);
  const DashboardSection section = m_model.selectedSection();
  m_guideStep->setVisible(section == DashboardSection::Guide);
  m_pairingStep->setVisible(section == DashboardSection::Pairing);
  m_clientsStep->setVisible(section == DashboardSection::Clients);
  m_readyStep->setVisible(section == DashboardSection::Ready);
  // A mere runtime change leaves the section as it was and so never takes the focus. On a new
  // section it moves if it was inside this view, or if the view is visible and its window has no
  // focus widget at all; focus elsewhere in the window is left alone. During the constructor's
  // call m_shownSection is empty and counts as different, but the view is still hidden, so nothing
  // moves.
  if (section != m_shownSection && (focusInside || (isVisible() && !window()->focusWidget()))) focusCurrentStep();
  m_shownSection = section;
}

void CompanionGuidedOnboardingView::focusCurrentStep() {
  // A step without a tab stop yields null, and the focus then stays where it is.
  if (QWidget* control = firstTabStop(currentStep())) control->setFocus(Qt::OtherFocusReason);
}

void CompanionGuidedOnboardingView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Opening on a step puts the keyboard in it, unless something already has it.
  if (!window()->focusWidget()) focusCurrentStep();
}

QWidget* CompanionGuidedOnboardingView::currentStep() const {
  switch (m_model.selectedSection()) {
    case DashboardSection::Guide: return m_guideStep;
    case DashboardSection::Pairing: return m_pairingStep;
    case DashboardSection::Clients: return m_clientsStep;
    case DashboardSection::Ready: return m_readyStep;
  }
  // Gives callers a widget even for a section that none of the cases names.
  return m_guideStep;
}

void CompanionGuidedOnboardingView::changeEvent(QEvent* event) {
  // The pill holds its tint as a plain colour, so it has to be set again when the appearance
  // changes. The section is the same, so this run does not move the focus.
  if (isAppearanceChange(event)) sync();
  QWidget::changeEvent(event);
}

}  // namespace vc::macos::onboarding
