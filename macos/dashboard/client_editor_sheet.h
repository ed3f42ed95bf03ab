// The sheet that adds or edits one torrent client. It edits its own copy of
// the draft, refuses what the companion would refuse (blank label or host, a
// port outside 1 to 65535) by keeping the save button disabled, and hands the
// draft as edited to its save action. It reads no model and does not close
// itself on save: the presenter closes it when the model's draft goes.
#pragma once

#include "macos/app/client_draft.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace vc::macos::components {
class CompanionText;
}

namespace vc::macos::dashboard {

class ClientEditorSheet : public QDialog {
  Q_OBJECT

 public:
  ClientEditorSheet(app::ClientDraft draft, std::function<void(app::ClientDraft)> onSave, QWidget* parent = nullptr);

  const app::ClientDraft& draft() const { return m_draft; }
  QUuid draftIdentity() const { return m_draft.id; }
  bool canSave() const;
  bool showsPortMessage() const;

 private:
  void portTextChanged(const QString& text);
  void typeChanged(int index);
  void syncState();

  app::ClientDraft m_draft;
  std::function<void(app::ClientDraft)> m_onSave;
  QLineEdit* m_label;
  QComboBox* m_type;
  QLineEdit* m_host;
  QLineEdit* m_port;
  QLineEdit* m_username;
  QLineEdit* m_password;
  QCheckBox* m_useTls;
  QCheckBox* m_skipVerify;
  components::CompanionText* m_portMessage;
  components::CompanionText* m_hint;
  QPushButton* m_save;
};

}  // namespace vc::macos::dashboard
