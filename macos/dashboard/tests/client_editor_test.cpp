// The client editor sheet: start values, the port field's filter and parse
// rules as tables, the type change, the save rule, and what save and cancel do.
#include "dashboard_fixture.h"

#include "macos/components/companion_text.h"
#include "macos/dashboard/client_editor_sheet.h"
#include "macos/dashboard/client_port_field.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace vc::macos::dashboard {
namespace {

using model::ClientType;
using vc::macos::testing::isShown;
using vc::macos::testing::saveScreenshot;
using vc::macos::testing::showAt;

// Holds one open sheet at a time and collects each draft it hands over on save, so a test can
// check both the widgets and the saved result.
class ClientEditorTest : public DashboardFixture {
 protected:
  // Opening again destroys the previous sheet and empties the list of saves. Widget pointers taken
  // from an earlier sheet must not be used afterwards, which is why the helpers below look their
  // widget up at each call.
  ClientEditorSheet* open(app::ClientDraft draft) {
    m_saved.clear();
    m_sheet = std::make_unique<ClientEditorSheet>(std::move(draft),
                                                  [this](app::ClientDraft saved) { m_saved.append(saved); });
    showAt(m_sheet.get(), m_sheet->sizeHint());
    return m_sheet.get();
  }
  QLineEdit* field(const char* name) const { return shown<QLineEdit>(m_sheet.get(), name); }
  QPushButton* saveButton() const { return shown<QPushButton>(m_sheet.get(), "saveButton"); }
  QString title() const { return shown<components::CompanionText>(m_sheet.get(), "editorTitle")->text(); }
  QString hint() const { return shown<components::CompanionText>(m_sheet.get(), "typeHint")->text(); }
  // Looks the message up whether visible or not, because being hidden is a valid answer here and
  // not a failed lookup.
  bool portMessageShown() const { return isShown(m_sheet->findChild<QWidget*>("portMessage")); }
  // Replaces the port text as typing or pasting would.
  void typePort(const QString& text) {
    // Backspace removes the selected text, then insert puts the new text in as one piece at the
    // cursor. With an empty text only the deletion happens, which is how the table below gets an
    // empty field.
    field("portField")->selectAll();
    QTest::keyClick(field("portField"), Qt::Key_Backspace);
    field("portField")->insert(text);
  }

  std::unique_ptr<ClientEditorSheet> m_sheet;
  QList<app::ClientDraft> m_saved;
};

TEST_F(ClientEditorTest, StartValuesOfANewAndOfAStoredClient) {
  app::ClientDraft fresh = app::ClientDraft::forNewClient();
  fresh.applyDefaultsForCurrentType();
  open(fresh);
  EXPECT_EQ(title(), "Add Torrent Client");
  EXPECT_EQ(saveButton()->text(), "Add Client");
  EXPECT_EQ(shown<QComboBox>(m_sheet.get(), "typePicker")->currentText(), "qBittorrent");
  EXPECT_EQ(field("hostField")->text(), "localhost");
  EXPECT_EQ(field("portField")->text(), "8080");
  EXPECT_FALSE(saveButton()->isEnabled());  // no label yet
  // Save can be disabled for another reason, here the label, without the port being blamed for it.
  EXPECT_FALSE(portMessageShown());
  EXPECT_EQ(hint(), "Use the qBittorrent Web UI host, port, username, and password.");
  QStringList types;
  // The order counts as well as the names: the type change test below picks by index, 0 for
  // qBittorrent, 1 for Transmission and 2 for Deluge.
  for (int i = 0; i < 3; ++i) types.append(shown<QComboBox>(m_sheet.get(), "typePicker")->itemText(i));
  EXPECT_EQ(types, (QStringList{"qBittorrent", "Transmission", "Deluge"}));

  model::ClientConfig stored = client("c2", "Seedbox", ClientType::transmission, "seedbox.lan", 9091, true, "ok");
  stored.username = QStringLiteral("admin");
  open(app::ClientDraft(stored));
  EXPECT_EQ(title(), "Edit Torrent Client");
  EXPECT_EQ(saveButton()->text(), "Save Changes");
  EXPECT_EQ(field("labelField")->text(), "Seedbox");
  EXPECT_EQ(field("usernameField")->text(), "admin");
  // The companion never sends a stored password: the field starts empty, masked.
  EXPECT_EQ(field("passwordField")->text(), "");
  EXPECT_EQ(field("passwordField")->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(shown<QCheckBox>(m_sheet.get(), "useTlsToggle")->isChecked());
  EXPECT_FALSE(shown<QCheckBox>(m_sheet.get(), "skipVerifyToggle")->isChecked());
  // An empty password does not block saving, otherwise a stored client could not be edited without
  // typing it again.
  EXPECT_TRUE(saveButton()->isEnabled());
  EXPECT_EQ(hint(), "Use the Transmission RPC port and the same credentials you use in the web UI.");

  // A draft that arrives with port 0: empty field, no message, no save.
  stored.port = 0;
  open(app::ClientDraft(stored));
  // Port 0 in a draft means that none is set, so the field shows nothing instead of "0". An empty
  // field disables Save without a message, while a typed 0 brings the message, as the table in the
  // next test shows.
  EXPECT_EQ(field("portField")->text(), "");
  EXPECT_FALSE(portMessageShown());
  EXPECT_FALSE(saveButton()->isEnabled());
}

TEST_F(ClientEditorTest, PortFieldKeepsDigitsAndSavesOnlyAPort) {
  // One row: the text put in, what the filter leaves, whether the message shows, whether Save is
  // enabled, and the port in the draft, 0 when the text is no port. Message and Save are opposites
  // except for the empty field, where both are off.
  struct Case {
    QString typed;
    QString kept;
    bool message;
    bool canSave;
    qint64 port;
  };
  // The filter works before the range check. "123456" is cut to five digits and becomes the valid
  // 12345, while "70000" has five digits already, stays as typed and fails for being above 65535.
  // Leading zeros count as digits for the cut but not for the value, so "00080" is kept and read
  // as 80.
  const Case cases[] = {
      {"80a80", "8080", false, true, 8080},
      {"123456", "12345", false, true, 12345},
      {"70000", "70000", true, false, 0},
      {"", "", false, false, 0},
      {"0", "0", true, false, 0},
      {"00080", "00080", false, true, 80},
      {"65535", "65535", false, true, 65535},
      {"65536", "65536", true, false, 0},
      {" 9 0-9 1", "9091", false, true, 9091},
      {"+80", "80", false, true, 80},
      // Full-width and Arabic-Indic digits pass the filter but never parse.
      {QString::fromUtf8("８０８０"), QString::fromUtf8("８０８０"), true, false, 0},
      {QString::fromUtf8("٨٠"), QString::fromUtf8("٨٠"), true, false, 0},
      // A digit outside the basic plane is kept whole (mathematical bold 8).
      {QString::fromUtf8("\U0001D7D6"), QString::fromUtf8("\U0001D7D6"), true, false, 0}};
  // Label and host are filled in, so the port alone decides whether Save is enabled. One sheet
  // serves all rows, which also shows that a bad text clears the port of the row before: "70000"
  // must give 0, not the 12345 left by "123456".
  open(app::ClientDraft(client("c1", "Box", ClientType::qbittorrent, "localhost", 8080)));
  for (const Case& c : cases) {
    typePort(c.typed);
    EXPECT_EQ(field("portField")->text(), c.kept) << c.typed.toStdString();
    EXPECT_EQ(portMessageShown(), c.message) << c.typed.toStdString();
    // A screen reader hears the message with the Port field.
    EXPECT_EQ(field("portField")->accessibleDescription().isEmpty(), !c.message) << c.typed.toStdString();
    EXPECT_EQ(saveButton()->isEnabled(), c.canSave) << c.typed.toStdString();
    EXPECT_EQ(m_sheet->draft().port, c.port) << c.typed.toStdString();
  }
  // Saving hands over the number 80 but does not rewrite the field, which keeps its zeros.
  typePort(QStringLiteral("00080"));
  QTest::mouseClick(saveButton(), Qt::LeftButton);
  ASSERT_EQ(m_saved.size(), 1);
  EXPECT_EQ(m_saved.first().port, 80);
  EXPECT_EQ(field("portField")->text(), "00080");
}

TEST_F(ClientEditorTest, ParsedPortReadsASignedDecimalInRange) {
  // Calls the parser directly, so it also meets signs, spaces and letters that the field's filter
  // would have removed. "+443" is read as 443, but a minus is refused even before 0, and a number
  // too long for any integer type gives no value instead of a wrapped one.
  const std::pair<const char*, std::optional<quint16>> cases[] = {
      {"", std::nullopt},      {"1", 1},           {"65535", 65535},   {"65536", std::nullopt},
      {"0", std::nullopt},     {"-1", std::nullopt}, {"-0", std::nullopt}, {"+443", 443},
      {"00080", 80},           {"+", std::nullopt}, {" 80", std::nullopt}, {"80 ", std::nullopt},
      {"8o", std::nullopt},    {"99999999999999999999999", std::nullopt}};
  for (const auto& [text, port] : cases) EXPECT_EQ(ClientPortField::parsedPort(QString::fromLatin1(text)), port) << text;
  // Stands apart from the table because its rows are read as Latin-1, which has no full-width
  // digits.
  EXPECT_EQ(ClientPortField::parsedPort(QString::fromUtf8("８０")), std::nullopt);
}

TEST_F(ClientEditorTest, TypeChangeSetsItsDefaultPortAndHint) {
  open(app::ClientDraft(client("c1", "Box", ClientType::qbittorrent, "nas.lan", 8080)));
  // A port of the user's own, so the next step shows that a type change replaces it and not merely
  // another type's default.
  typePort(QStringLiteral("9000"));
  auto* picker = shown<QComboBox>(m_sheet.get(), "typePicker");
  picker->setCurrentIndex(2);
  EXPECT_EQ(field("portField")->text(), "8112");
  EXPECT_EQ(m_sheet->draft().port, 8112);
  EXPECT_EQ(m_sheet->draft().type, ClientType::deluge);
  EXPECT_EQ(hint(),
            "Use the Deluge web interface host and port 8112. The web password is usually not the daemon password.");
  // Only the port follows the type; the host stays as entered.
  EXPECT_EQ(field("hostField")->text(), "nas.lan");
  // Going back gives the default 8080, not the 9000 typed earlier: the replaced port is not
  // remembered.
  picker->setCurrentIndex(0);
  EXPECT_EQ(field("portField")->text(), "8080");
  picker->setCurrentIndex(1);
  EXPECT_EQ(field("portField")->text(), "9091");
}

TEST_F(ClientEditorTest, BlankLabelOrHostKeepsSaveDisabled) {
  struct Case {
    QString label;
    QString host;
    bool canSave;
  };
  // Spaces, tabs and line breaks alone count as blank, but around real text they do no harm, as in
  // " ::1 ".
  const Case cases[] = {{"", "localhost", false},       {"   ", "localhost", false}, {"Box", "", false},
                        {"Box", " \t\n", false},        {"Box", "localhost", true},  {" Box ", " ::1 ", true}};
  // No defaults are applied here, so the last two rows can be saved only because a new draft
  // already carries a usable port.
  open(app::ClientDraft::forNewClient());
  for (const Case& c : cases) {
    field("labelField")->setText(c.label);
    field("hostField")->setText(c.host);
    EXPECT_EQ(saveButton()->isEnabled(), c.canSave) << c.label.toStdString() << "/" << c.host.toStdString();
  }
}

TEST_F(ClientEditorTest, SaveHandsTheDraftAsEditedAndStaysOpen) {
  model::ClientConfig stored = client("c2", "Seedbox", ClientType::transmission, "seedbox.lan", 9091);
  // The test touches no field for the certificate, so finding it in the saved draft shows that
  // values not edited here survive the trip through the sheet.
  stored.caCertPem = QStringLiteral("-----BEGIN CERTIFICATE-----");
  open(app::ClientDraft(stored));
  // End moves the cursor behind "Seedbox", so the typed " 2 " is appended and gives "Seedbox 2 "
  // with its trailing space.
  QTest::keyClick(field("labelField"), Qt::Key_End);
  QTest::keyClicks(field("labelField"), QStringLiteral(" 2 "));
  QTest::keyClicks(field("usernameField"), QStringLiteral("admin"));
  QTest::keyClicks(field("passwordField"), QStringLiteral("s3cret"));
  QTest::mouseClick(shown<QCheckBox>(m_sheet.get(), "skipVerifyToggle"), Qt::LeftButton);
  QTest::mouseClick(saveButton(), Qt::LeftButton);
  ASSERT_EQ(m_saved.size(), 1);
  const app::ClientDraft& saved = m_saved.first();
  EXPECT_EQ(saved.label, "Seedbox 2 ");  // untrimmed: the model trims when it makes the record
  EXPECT_EQ(saved.clientID, "c2");
  EXPECT_EQ(saved.username, "admin");
  EXPECT_EQ(saved.password, "s3cret");
  EXPECT_TRUE(saved.insecureSkipVerify);
  EXPECT_EQ(saved.caCertPem, stored.caCertPem);
  // The sheet does not close itself on save. Its owner decides that, since a refused save must
  // leave the entries in place.
  EXPECT_TRUE(m_sheet->isVisible());
}

TEST_F(ClientEditorTest, Screenshots) {
  if (!vc::macos::testing::screenshotsAsked()) GTEST_SKIP() << "writes screenshots only; set VC_APP_SCREENSHOTS";
  open(app::ClientDraft(client("c2", "Seedbox", ClientType::deluge, "seedbox.lan", 8112, true)));
  inBothAppearances([&](const QString& look) { saveScreenshot(m_sheet.get(), "client-editor-edit-" + look); });
  typePort(QStringLiteral("70000"));
  saveScreenshot(m_sheet.get(), QStringLiteral("client-editor-bad-port"));
}

}  // namespace
}  // namespace vc::macos::dashboard
