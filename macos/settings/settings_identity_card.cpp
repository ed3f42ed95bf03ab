/*
 * Connects a name editor, a preview and four metric tiles to the app model. Typing goes from the
 * field into the model's draft, and the model's change signals bring control back to sync(), which
 * updates the save button, the preview and the tiles. The three make functions create the widgets
 * that sync() writes to, so they have to run before it. The model is held by reference and must
 * outlive the card.
 */
#include "macos/settings/settings_identity_card.h"

#include "macos/app/companion_app_model.h"
#include "macos/components/adaptive_layouts.h"
#include "macos/components/companion_app_icon_badge.h"
#include "macos/components/companion_buttons.h"
#include "macos/components/companion_text.h"
#include "macos/components/view_support.h"
#include "macos/settings/settings_adaptive_layout.h"
#include "macos/settings/settings_shown_values.h"
#include "macos/settings/settings_texts.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QPushButton>

namespace vc::macos::settings {

using components::CompanionText;
using components::TextStyle;
using components::TextTone;

namespace {
// Width shared by the preview and the tiles, so that they line up as one column beside the editor.
constexpr int kSideColumnWidth = 250;
constexpr int kEditorFloor = 400;
}  // namespace

SettingsIdentityCard::SettingsIdentityCard(app::CompanionAppModel& model, QWidget* parent)
    : SettingsSectionCard(false, parent), m_model(model) {
  setObjectName(QStringLiteral("identityCard"));
  contentLayout()->addWidget(new SettingsSectionHeader(QStringLiteral("person.crop.rectangle.stack"),
                                                       texts::identityTitle(),
                                                       texts::identitySubtitle()));
  // Side by side: the editor, then the preview above the tiles in a fixed
  // column. Stacked: editor, tiles, preview.
  auto* body = new QWidget;
  m_arrangement = new SettingsAdaptiveLayout(12, 10, Qt::AlignTop, body);
  // The order of these three calls fixes the indices used below: 0 is the editor, 1 the preview, 2
  // the tiles.
  m_arrangement->addAdaptiveWidget(makeEditor(), kEditorFloor);
  m_arrangement->addAdaptiveWidget(makePreview(), 0, kSideColumnWidth, false, 1);
  m_arrangement->addAdaptiveWidget(makeTiles(), 0, kSideColumnWidth, false, 1);
  // Gives indices, not widgets: editor, tiles, preview. Adding or moving a widget above means
  // changing this list too.
  m_arrangement->setNarrowOrder({0, 2, 1});
  contentLayout()->addWidget(body);

  // One handler serves both signals: the draft signal covers the name, the runtime signal the
  // tiles. Both must have the same signature to share the list.
  for (auto signal : {&app::CompanionAppModel::displayNameDraftChanged, &app::CompanionAppModel::runtimeChanged})
    connect(&m_model, signal, this, &SettingsIdentityCard::sync);
  // Fills the preview and the tiles, which are created with empty texts.
  sync();
}

bool SettingsIdentityCard::isWide() const { return m_arrangement->isWide(); }

// Returns a box without a parent, which the adaptive layout takes in. Besides building the two
// rows it sets m_nameField and m_saveButton.
QWidget* SettingsIdentityCard::makeEditor() {
  auto* box = new SettingsGroupedBox;
  box->setObjectName(QStringLiteral("identityEditor"));

  auto* nameControls = new QWidget;
  auto* nameLayout = components::vstack(nameControls, 8);
  m_nameField = new QLineEdit;
  m_nameField->setObjectName(QStringLiteral("nameField"));
  m_nameField->setPlaceholderText(texts::companionNamePlaceholder());
  m_nameField->setAccessibleName(texts::companionNameTitle());
  m_nameField->setMinimumWidth(220);
  // Every keystroke goes to the model's draft; the first one marks the name as
  // being edited so a refresh leaves the typed text alone. Return saves nothing.
  connect(m_nameField, &QLineEdit::textEdited, this, [this](const QString& text) {
    // The edit mark goes first, so it is already in place when the draft changes and when that
    // change leads to a sync().
    m_model.displayNameEdited();
    m_model.setDisplayNameDraft(text);
  });
  // Qt emits this on Return and when the field loses focus. It only tells the model that typing
  // has ended; the name is saved by the button alone.
  connect(m_nameField, &QLineEdit::editingFinished, this, [this] { m_model.displayNameEditingFinished(); });
  nameLayout->addWidget(m_nameField);
  m_saveButton = new QPushButton(texts::saveName());
  m_saveButton->setObjectName(QStringLiteral("saveNameButton"));
  components::styleButton(m_saveButton, components::ButtonStyle::prominent, components::ControlSize::small);
  // The save is started and not waited for, so the click handler returns at once and nothing here
  // looks at the outcome.
  connect(m_saveButton, &QPushButton::clicked, this, [this] { components::runAndForget(m_model.saveDisplayName()); });
  nameLayout->addWidget(m_saveButton, 0, Qt::AlignTrailing);
  auto* nameRow = new SettingsValueRow(QStringLiteral("pencil"), texts::companionNameTitle(),
                                       texts::companionNameSubtitle(), nameControls);
  nameRow->setObjectName(QStringLiteral("nameRow"));

  auto* open = new QPushButton(texts::open());
  open->setObjectName(QStringLiteral("openBrowserDashboardButton"));
  // The button shows only the general word, so the row's title is added for assistive technology.
  open->setAccessibleName(texts::open() + QStringLiteral(": ") + texts::browserDashboardTitle());
  components::styleButton(open, components::ButtonStyle::standard, components::ControlSize::small);
  connect(open, &QPushButton::clicked, this, [this] { m_model.openBrowserDashboard(); });
  auto* dashboardRow = new SettingsValueRow(QStringLiteral("safari"), texts::browserDashboardTitle(),
                                            texts::browserDashboardSubtitle(), open);
  dashboardRow->setObjectName(QStringLiteral("browserDashboardRow"));

  box->contentLayout()->addWidget(nameRow);
  box->contentLayout()->addWidget(new SettingsRowDivider);
  box->contentLayout()->addWidget(dashboardRow);
  return box;
}

QWidget* SettingsIdentityCard::makePreview() {
  auto* box = new SettingsGroupedBox;
  box->setObjectName(QStringLiteral("identityPreview"));
  auto* row = components::hstack(12);
  row->setContentsMargins(12, 12, 12, 12);
  row->addWidget(new components::CompanionAppIconBadge(38), 0, Qt::AlignVCenter);
  auto* names = components::vstack(3);
  m_previewName = new CompanionText(QString(), TextStyle::headline);
  m_previewName->setObjectName(QStringLiteral("previewName"));
  names->addWidget(m_previewName);
  names->addWidget(new CompanionText(texts::previewCaption(), TextStyle::caption, std::nullopt,
                                     TextTone::secondary, CompanionText::Mode::wrapping));
  row->addLayout(names, 1);
  // Leaves extra room after the names: 10 on top of the right margin of 12 makes 22.
  row->addSpacing(10);
  box->contentLayout()->addLayout(row);
  return box;
}

// The tiles get their labels here and keep them; the values stay empty until sync().
QWidget* SettingsIdentityCard::makeTiles() {
  auto* tiles = new QWidget;
  tiles->setObjectName(QStringLiteral("identityMetrics"));
  auto* grid = new components::AdaptiveGridLayout(108, 160, 8, 8, tiles);
  m_versionTile = new SettingsMetricTile(texts::versionTile(), QString());
  m_versionTile->setObjectName(QStringLiteral("versionTile"));
  m_buildTile = new SettingsMetricTile(texts::buildTile(), QString());
  m_buildTile->setObjectName(QStringLiteral("buildTile"));
  m_pairingTile = new SettingsMetricTile(texts::pairingTile(), QString());
  m_pairingTile->setObjectName(QStringLiteral("pairingTile"));
  m_clientsTile = new SettingsMetricTile(texts::clientsTile(), QString());
  m_clientsTile->setObjectName(QStringLiteral("clientsTile"));
  // The order of this list is the order in which the tiles enter the grid.
  for (auto* tile : {m_versionTile, m_buildTile, m_pairingTile, m_clientsTile}) grid->addWidget(tile);
  return tiles;
}

void SettingsIdentityCard::sync() {
  // setText() emits textChanged() but not textEdited(), so the write below does not reach the
  // model as a user's edit and cannot start a loop between field and draft.
  const QString& draft = m_model.displayNameDraft();
  // The field is the draft's editor: only a change from elsewhere rewrites it,
  // so typing keeps its cursor.
  if (m_nameField->text() != draft) m_nameField->setText(draft);
  // Trimming is for the test only: a draft of three spaces disables saving, while the draft and
  // the field keep the spaces.
  m_saveButton->setEnabled(!draft.trimmed().isEmpty());
  m_previewName->setText(m_model.settingsDisplayNamePreview());
  // Uses the same helper as the header card's version pill, so both derive the version in the same
  // way.
  m_versionTile->setValue(shownVersion(m_model));
  m_buildTile->setValue(m_model.companionBuildNumber());
  m_pairingTile->setValue(m_model.pairingStatusLabel());
  // Shows the number of entries in the current client list; an empty list reads "0".
  m_clientsTile->setValue(QString::number(m_model.currentClients().size()));
}

}  // namespace vc::macos::settings
