/*
 * Lets the user edit the companion's name and the login choice while a preview card beside the
 * form shows the result. Input goes into drafts held by the model, the model signals the change,
 * and sync() copies the state back into every widget, so the widgets are never the source of
 * truth. The form also reports on the runtime, as a spinner while it is awaited and as tiles once
 * it is there. Saving is left to the model's completeOnboarding(), whose progress and error come
 * back through the same signals.
 */
#include "macos/onboarding/naming_step.h"

#include "macos/app/companion_app_model.h"
#include "macos/app/text_utils.h"
#include "macos/components/activity_spinner.h"
#include "macos/components/adaptive_layouts.h"
#include "macos/components/companion_app_icon_badge.h"
#include "macos/components/companion_metric_tile.h"
#include "macos/components/companion_palette.h"
#include "macos/components/companion_status_pill.h"
#include "macos/components/companion_surfaces.h"
#include "macos/components/companion_text.h"
#include "macos/onboarding/onboarding_texts.h"
#include "macos/onboarding/step_components.h"
#include "macos/components/view_support.h"

#include <QCheckBox>
#include <QLineEdit>

#include <QEvent>

namespace vc::macos::onboarding {

using components::ActivitySpinner;
using components::AdaptiveBoxLayout;
using components::AdaptiveGridLayout;
using components::CompanionAppIconBadge;
using components::CompanionMetricTile;
using components::CompanionPalette;
using components::CompanionStatusPill;
using components::CompanionSurfaceCard;
using components::CompanionText;
using components::hstack;
using components::isAppearanceChange;
using components::runAndForget;
using components::TextStyle;
using components::TextTone;
using components::vstack;

NamingStep::NamingStep(app::CompanionAppModel& model, bool installedInApplications,
                                         QWidget* parent)
    : QWidget(parent), m_model(model), m_installedInApplications(installedInApplications) {
  setObjectName(QStringLiteral("guideStep"));
  auto* layout = vstack(this, 24);
  layout->addWidget(new CompanionStepHeading(texts::namingEyebrow(), texts::namingTitle(), texts::namingSubtitle()));
  auto* columns = new QWidget;
  auto* adaptive = new AdaptiveBoxLayout(18, 280, true, columns);
  // These two calls create the widgets that sync() uses without a null check, so they must come
  // before any sync().
  adaptive->addWidget(makeOverviewForm());
  adaptive->addWidget(makePreviewCard());
  layout->addWidget(columns);
  StepFooterValues footer;
  footer.primaryTitle = texts::saveAndContinue();
  // Pressed and forgotten: the model's flags show the run and its outcome.
  footer.primaryAction = [this] { runAndForget(m_model.completeOnboarding()); };
  // The footer starts without the disabled flag worked out; the sync() at the end of the
  // constructor supplies it before the step is used.
  m_footer = new CompanionStepFooter(footer);
  layout->addWidget(m_footer);

  // errorMessageChanged belongs here although the step does not show that message: the message
  // decides whether the spinner goes on.
  for (auto signal : {&app::CompanionAppModel::onboardingDisplayNameDraftChanged,
                      &app::CompanionAppModel::onboardingLaunchAtLoginEnabledChanged,
                      &app::CompanionAppModel::onboardingErrorMessageChanged,
                      &app::CompanionAppModel::isCompletingOnboardingChanged, &app::CompanionAppModel::runtimeChanged,
                      &app::CompanionAppModel::errorMessageChanged})
    connect(&m_model, signal, this, &NamingStep::sync);
  sync();
}

QWidget* NamingStep::makeOverviewForm() {
  auto* form = new QWidget;
  form->setObjectName(QStringLiteral("onboardingOverviewForm"));
  form->setMinimumWidth(300);
  auto* layout = vstack(form, 16);
  // The field reports through textEdited, which fires for typing but not for setText(), so sync()
  // can write the draft into it without sending it back to the model.
  m_nameField = new QLineEdit;
  m_nameField->setObjectName(QStringLiteral("nameField"));
  m_nameField->setPlaceholderText(texts::companionNamePlaceholder());
  m_nameField->setAccessibleName(texts::companionNamePlaceholder());
  m_nameField->setMinimumHeight(28);
  // Every keystroke goes to the draft; Return only ends the edit.
  connect(m_nameField, &QLineEdit::textEdited, this,
          [this](const QString& text) { m_model.setOnboardingDisplayNameDraft(text); });
  layout->addWidget(m_nameField);
  m_loginToggle = new QCheckBox(texts::startAtLoginToggle());
  m_loginToggle->setObjectName(QStringLiteral("launchAtLoginToggle"));
  // Unlike textEdited, toggled also fires when code changes the box, which is why sync() blocks
  // the signal around its own setChecked().
  connect(m_loginToggle, &QCheckBox::toggled, this,
          [this](bool on) { m_model.setOnboardingLaunchAtLoginEnabled(on); });
  layout->addWidget(m_loginToggle);

  m_runtimeTiles = new QWidget;
  m_runtimeTiles->setObjectName(QStringLiteral("runtimeTiles"));
  auto* grid = new AdaptiveGridLayout(180, 240, 12, 12, m_runtimeTiles);
  m_versionTile = new CompanionMetricTile(texts::versionTile(), QString());
  m_versionTile->setObjectName(QStringLiteral("versionTile"));
  m_locationTile = new CompanionMetricTile(texts::locationTile(), QString());
  m_locationTile->setObjectName(QStringLiteral("locationTile"));
  grid->addWidget(m_versionTile);
  grid->addWidget(m_locationTile);
  layout->addWidget(m_runtimeTiles);

  m_spinnerRow = new QWidget;
  m_spinnerRow->setObjectName(QStringLiteral("runtimeSpinnerRow"));
  auto* spinnerLayout = hstack(m_spinnerRow, 10);
  spinnerLayout->addWidget(new ActivitySpinner);
  spinnerLayout->addWidget(new CompanionText(texts::startingRuntime(), TextStyle::body, std::nullopt,
                                             TextTone::secondary));
  spinnerLayout->addStretch();
  layout->addWidget(m_spinnerRow);

  // Starts empty; sync() sets its text and hides it whenever the model has no onboarding error.
  m_errorLine = new CompanionText(QString(), TextStyle::callout, std::nullopt, TextTone::orange,
                                  CompanionText::Mode::wrapping);
  m_errorLine->setObjectName(QStringLiteral("onboardingErrorLine"));
  layout->addWidget(m_errorLine);
  return form;
}

QWidget* NamingStep::makePreviewCard() {
  auto* body = new QWidget;
  auto* layout = vstack(body, 14);
  layout->addWidget(new CompanionText(texts::preview(), TextStyle::headline));
  auto* identity = hstack(12);
  identity->addWidget(new CompanionAppIconBadge(42), 0, Qt::AlignVCenter);
  auto* names = vstack(4);
  m_previewName = new CompanionText(QString(), TextStyle::title3, QFont::DemiBold);
  m_previewName->setObjectName(QStringLiteral("previewName"));
  names->addWidget(m_previewName);
  names->addWidget(new CompanionText(texts::shownInVelmarin(), TextStyle::body, std::nullopt, TextTone::secondary,
                                     CompanionText::Mode::wrapping));
  identity->addLayout(names, 1);
  layout->addLayout(identity);
  // Title and colour are placeholders until the first sync(), which sets both from the login
  // choice.
  m_previewPill = new CompanionStatusPill(QString(), QColor());
  m_previewPill->setObjectName(QStringLiteral("previewPill"));
  layout->addWidget(m_previewPill, 0, Qt::AlignLeft);
  auto* card = new CompanionSurfaceCard(false, body);
  card->setObjectName(QStringLiteral("onboardingPreviewCard"));
  return card;
}

// Safe to run at any time and as often as wanted: it reads the model and writes only to widgets.
// One keystroke travels from the field to the draft, through the model's signal, and back here,
// where the texts already match.
void NamingStep::sync() {
  const QString draft = m_model.onboardingDisplayNameDraft();
  // Writing only on a difference keeps the cursor in place, since setText() would send it to the
  // end while someone types in the middle of the name.
  if (m_nameField->text() != draft) m_nameField->setText(draft);
  if (m_loginToggle->isChecked() != m_model.onboardingLaunchAtLoginEnabled()) {
    // Holds back toggled until the end of this block, so a value that came from the model is not
    // written to it again.
    const QSignalBlocker blocker(m_loginToggle);
    m_loginToggle->setChecked(m_model.onboardingLaunchAtLoginEnabled());
  }
  const auto& runtime = m_model.runtime();
  // Tiles and spinner are never shown together: with a runtime only the tiles appear, without one
  // only the spinner, and without one but with an error message neither does.
  m_runtimeTiles->setVisible(runtime.has_value());
  // Waiting for the first snapshot; a failure shown in the banner ends the wait.
  m_spinnerRow->setVisible(!runtime.has_value() && app::isBlank(m_model.errorMessage()));
  // Without a runtime there is no identity to read; the tile keeps its old value, hidden along
  // with its container.
  if (runtime) m_versionTile->setValue(runtime->identity.agentVersion);
  // Comes from the flag given to the constructor, so it stays the same for the life of the step.
  m_locationTile->setValue(m_installedInApplications ? texts::installedInApplications()
                                                     : texts::runningOutsideApplications());
  const auto& error = m_model.onboardingErrorMessage();
  m_errorLine->setVisible(error.has_value());
  m_errorLine->setText(error ? app::readableExcerpt(*error) : QString());

  // Trimming serves only this test. A draft of three spaces counts as blank, so the preview falls
  // back to the stock name and saving is disabled, while " Den " is previewed with its spaces.
  const bool blank = draft.trimmed().isEmpty();
  m_previewName->setText(blank ? texts::thisMac() : draft);
  const bool atLogin = m_model.onboardingLaunchAtLoginEnabled();
  m_previewPill->setTitle(atLogin ? texts::startsAtLogin() : texts::manualStart());
  m_previewPill->setTint(atLogin ? CompanionPalette::systemGreen() : CompanionPalette::secondaryText());

  StepFooterValues footer;
  footer.primaryTitle = texts::saveAndContinue();
  // Saving needs a runtime and a name that is not blank, and must not already be under way, which
  // keeps a second press from starting another run. With the draft "Den", a runtime present and
  // nothing running, the button is enabled.
  footer.primaryDisabled = m_model.isCompletingOnboarding() || !runtime || blank;
  // The struct is built afresh on each run, so title and action have to be filled in again along
  // with the flag.
  footer.primaryAction = [this] { runAndForget(m_model.completeOnboarding()); };
  m_footer->setValues(footer);
}

void NamingStep::changeEvent(QEvent* event) {
  // The pill's tint is handed over as a plain colour, so it must be read from the palette again.
  if (isAppearanceChange(event)) sync();
  QWidget::changeEvent(event);
}

}  // namespace vc::macos::onboarding
