/*
 * Edits a torrent client's settings in a window-modal dialog that works on its own copy of the
 * draft. The constructor fills the widgets from the draft and only then connects them, so from
 * there on each edit flows from widget to draft. Edits that decide whether saving is possible also
 * go through syncState(), which updates the port message and the save button. Saving hands the
 * draft to the callback and leaves the dialog open; cancelling rejects it and the callback is not
 * called.
 */
#include "macos/dashboard/client_editor_sheet.h"

#include "macos/model/enums.h"
#include "macos/components/companion_buttons.h"
#include "macos/components/companion_text.h"
#include "macos/components/view_support.h"
#include "macos/dashboard/client_port_field.h"
#include "macos/dashboard/dashboard_texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace vc::macos::dashboard {

using model::ClientType;
using components::CompanionText;
using components::TextStyle;
using components::TextTone;

namespace {

constexpr ClientType kTypes[] = {ClientType::qbittorrent, ClientType::transmission, ClientType::deluge};

QLineEdit* textField(const char* name, const QString& title, const QString& text) {
  auto* field = new QLineEdit(text);
  field->setObjectName(QString::fromLatin1(name));
  field->setAccessibleName(title);
  field->setClearButtonEnabled(false);
  return field;
}

QCheckBox* toggle(const char* name, const QString& title, bool checked) {
  auto* box = new QCheckBox(title);
  box->setObjectName(QString::fromLatin1(name));
  box->setChecked(checked);
  return box;
}

}  // namespace

ClientEditorSheet::ClientEditorSheet(app::ClientDraft draft, std::function<void(app::ClientDraft)> onSave,
                                     QWidget* parent)
    : QDialog(parent), m_draft(std::move(draft)), m_onSave(std::move(onSave)) {
  // An empty ID marks a client that does not exist yet. It changes just the title and the save
  // button's text.
  const bool isNew = m_draft.clientID.isEmpty();
  setObjectName(QStringLiteral("clientEditorSheet"));
  setWindowTitle(isNew ? texts::addTorrentClient() : texts::editTorrentClient());
  setWindowModality(Qt::WindowModal);
  setMinimumWidth(460);
  auto* layout = components::vstack(this, 20);
  layout->setContentsMargins(24, 24, 24, 24);
  // Ties the dialog's minimum size to its content, so when the port message appears the dialog
  // grows if needed instead of squeezing the form.
  layout->setSizeConstraint(QLayout::SetMinimumSize);

  auto* title = new CompanionText(windowTitle(), TextStyle::largeTitle, QFont::DemiBold);
  title->setObjectName(QStringLiteral("editorTitle"));
  layout->addWidget(title);

  m_label = textField("labelField", texts::label(), m_draft.label);
  m_type = new QComboBox;
  m_type->setObjectName(QStringLiteral("typePicker"));
  m_type->setAccessibleName(texts::type());
  // The enum value is stored as the item's data, so typeChanged() and findData() do not depend on
  // the order or wording of the entries.
  for (const ClientType type : kTypes) m_type->addItem(texts::clientTypeName(type), int(type));
  m_type->setCurrentIndex(m_type->findData(int(m_draft.type)));
  m_host = textField("hostField", texts::host(), m_draft.host);
  // A port below 1 means none is set and leaves the field empty, so the user does not meet a 0.
  m_port = textField("portField", texts::port(), m_draft.port >= 1 ? QString::number(m_draft.port) : QString());
  m_username = textField("usernameField", texts::username(), m_draft.username);
  // The companion never sends a stored password: left empty, a save keeps it.
  m_password = textField("passwordField", texts::password(), m_draft.password);
  m_password->setEchoMode(QLineEdit::Password);
  m_useTls = toggle("useTlsToggle", texts::useTls(), m_draft.useTls);
  m_skipVerify = toggle("skipVerifyToggle", texts::skipTlsVerification(), m_draft.insecureSkipVerify);

  auto* form = new QFormLayout;
  form->setContentsMargins(0, 0, 0, 0);
  form->setHorizontalSpacing(16);
  form->setVerticalSpacing(10);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
  form->addRow(texts::label(), m_label);
  form->addRow(texts::type(), m_type);
  form->addRow(texts::host(), m_host);
  form->addRow(texts::port(), m_port);
  form->addRow(texts::username(), m_username);
  form->addRow(texts::password(), m_password);
  form->addRow(QString(), m_useTls);
  form->addRow(QString(), m_skipVerify);
  for (QLineEdit* field : {m_label, m_host, m_port, m_username, m_password})
    if (auto* caption = qobject_cast<QLabel*>(form->labelForField(field))) caption->setBuddy(field);
  if (auto* caption = qobject_cast<QLabel*>(form->labelForField(m_type))) caption->setBuddy(m_type);
  layout->addLayout(form);

  m_portMessage = new CompanionText(texts::portMessage(), TextStyle::callout, std::nullopt, TextTone::orange,
                                    CompanionText::Mode::wrapping);
  m_portMessage->setObjectName(QStringLiteral("portMessage"));
  layout->addWidget(m_portMessage);
  m_hint = new CompanionText(texts::typeHint(m_draft.type), TextStyle::callout, std::nullopt,
                             TextTone::secondary, CompanionText::Mode::wrapping);
  m_hint->setObjectName(QStringLiteral("typeHint"));
  layout->addWidget(m_hint);

  auto* buttons = components::hstack(8);
  auto* cancel = new QPushButton(texts::cancel());
  cancel->setObjectName(QStringLiteral("cancelButton"));
  components::styleButton(cancel, components::ButtonStyle::standard);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  m_save = new QPushButton(isNew ? texts::addClient() : texts::saveChanges());
  m_save->setObjectName(QStringLiteral("saveButton"));
  components::styleButton(m_save, components::ButtonStyle::prominent);
  connect(m_save, &QPushButton::clicked, this, [this] {
    // Checked again at the click, and an empty callback is skipped, since calling an empty
    // std::function throws.
    if (canSave() && m_onSave) m_onSave(m_draft);
  });
  buttons->addWidget(cancel);
  buttons->addStretch(1);
  buttons->addWidget(m_save);
  layout->addLayout(buttons);

  // Connected after the start values are in: nothing is filtered at creation.
  connect(m_label, &QLineEdit::textChanged, this, [this](const QString& text) {
    m_draft.label = text;
    syncState();
  });
  connect(m_host, &QLineEdit::textChanged, this, [this](const QString& text) {
    m_draft.host = text;
    syncState();
  });
  connect(m_port, &QLineEdit::textChanged, this, &ClientEditorSheet::portTextChanged);
  // User name, password and the two switches only update the draft: canSave() does not look at
  // them, so no refresh is needed.
  connect(m_username, &QLineEdit::textChanged, this, [this](const QString& text) { m_draft.username = text; });
  connect(m_password, &QLineEdit::textChanged, this, [this](const QString& text) { m_draft.password = text; });
  connect(m_useTls, &QCheckBox::toggled, this, [this](bool on) { m_draft.useTls = on; });
  connect(m_skipVerify, &QCheckBox::toggled, this, [this](bool on) { m_draft.insecureSkipVerify = on; });
  // Connected after the stored type was selected above; otherwise that selection would replace a
  // stored client's own port with the default.
  connect(m_type, &QComboBox::currentIndexChanged, this, &ClientEditorSheet::typeChanged);
  // Nothing has been signalled so far, so this first call sets the message and the save button for
  // the start values.
  syncState();
  m_label->setFocus();
}

void ClientEditorSheet::portTextChanged(const QString& text) {
  const QString kept = ClientPortField::filteredText(text);
  if (kept != text) {
    // Setting the text runs this again with nothing left to filter.
    const int cursor = std::min<int>(m_port->cursorPosition(), int(kept.size()));
    m_port->setText(kept);
    m_port->setCursorPosition(cursor);
    return;
  }
  // Text that is not a valid port is stored as 0. Such a draft cannot be saved, because canSave()
  // parses the field itself.
  m_draft.port = ClientPortField::parsedPort(kept).value_or(0);
  syncState();
}

void ClientEditorSheet::typeChanged(int index) {
  // The index is -1 when nothing is selected, and there is no type to read then.
  if (index < 0) return;
  m_draft.type = ClientType(m_type->itemData(index).toInt());
  // Every type change brings that type's default port, also for a stored client.
  m_draft.port = app::defaultPort(m_draft.type);
  // If the text differs, this runs portTextChanged(), which parses the same number back into the
  // draft. If it is already the same, no signal comes, which is why the draft's port is set
  // directly above.
  m_port->setText(QString::number(m_draft.port));
  m_hint->setText(texts::typeHint(m_draft.type));
  syncState();
}

bool ClientEditorSheet::canSave() const {
  // Trimming serves only this test: a label of spaces counts as empty, but the draft keeps the
  // text as typed.
  return !m_draft.label.trimmed().isEmpty() && !m_draft.host.trimmed().isEmpty() &&
         ClientPortField::parsedPort(m_port->text()).has_value();
}

bool ClientEditorSheet::showsPortMessage() const {
  // An empty port field blocks saving but shows no message, so a new form does not open with a
  // complaint.
  return !m_port->text().isEmpty() && !ClientPortField::parsedPort(m_port->text()).has_value();
}

// Derives everything from the current fields and draft, so it may be called at any time and
// repeated calls change nothing.
void ClientEditorSheet::syncState() {
  m_portMessage->setVisible(showsPortMessage());
  // A screen reader says the message with the field it is about.
  m_port->setAccessibleDescription(showsPortMessage() ? texts::portMessage() : QString());
  m_save->setEnabled(canSave());
}

}  // namespace vc::macos::dashboard
