/*
 * Shows the clients the model knows, with buttons to add, edit, test and remove them and a footer
 * to move between steps. The constructor builds the widgets once; sync then fills them from the
 * model, again after each connected model signal and on an appearance change. Presses go the other
 * way, into the model, and what they change appears here when sync next runs.
 */
#include "macos/onboarding/clients_step.h"

#include "macos/app/companion_app_model.h"
#include "macos/components/companion_buttons.h"
#include "macos/components/companion_palette.h"
#include "macos/components/companion_surfaces.h"
#include "macos/components/companion_text.h"
#include "macos/components/view_support.h"
#include "macos/onboarding/client_actions.h"
#include "macos/onboarding/client_row_list.h"
#include "macos/onboarding/companion_client_row.h"
#include "macos/onboarding/onboarding_texts.h"
#include "macos/onboarding/step_components.h"

#include <QPushButton>

#include <QEvent>

namespace vc::macos::onboarding {

using app::DashboardSection;
using components::ButtonStyle;
using components::CompanionSurfaceCard;
using components::CompanionText;
using components::hstack;
using components::isAppearanceChange;
using components::styleButton;
using components::TextStyle;
using components::TextTone;
using components::vstack;

ClientsStep::ClientsStep(app::CompanionAppModel& model, QWidget* parent)
    : QWidget(parent), m_model(model) {
  setObjectName(QStringLiteral("clientsStep"));
  auto* layout = vstack(this, 24);
  layout->addWidget(
      new CompanionStepHeading(texts::clientsEyebrow(), texts::clientsTitle(), texts::clientsSubtitle()));

  auto* buttons = hstack(12);
  auto* add = new QPushButton(texts::addClient());
  add->setObjectName(QStringLiteral("addClientButton"));
  styleButton(add, ButtonStyle::prominent);
  connect(add, &QPushButton::clicked, this, [this] { addClient(m_model); });
  m_testAll = new QPushButton(texts::testAll());
  m_testAll->setObjectName(QStringLiteral("testAllButton"));
  styleButton(m_testAll, ButtonStyle::standard);
  connect(m_testAll, &QPushButton::clicked, this, [this] { runTestAllClients(m_model); });
  buttons->addWidget(add);
  buttons->addWidget(m_testAll);
  buttons->addStretch();
  layout->addLayout(buttons);

  auto* emptyBody = new QWidget;
  auto* empty = vstack(emptyBody, 10);
  empty->addWidget(new CompanionText(texts::noClientsYet(), TextStyle::title3, QFont::DemiBold));
  empty->addWidget(new CompanionText(texts::noClientsDetail(), TextStyle::body, std::nullopt, TextTone::secondary,
                                     CompanionText::Mode::wrapping));
  m_emptyCard = new CompanionSurfaceCard(false, emptyBody);
  m_emptyCard->setObjectName(QStringLiteral("noClientsCard"));
  layout->addWidget(m_emptyCard);

  // Grows with its rows up to a long screenful, then scrolls: only rows in view exist.
  m_list = new ClientRowList(
      {.make =
           [this](const model::ClientConfig& client) {
             // Each action holds its own copy of the client, because the row outlives this call.
             // No update hook is given, so the list replaces the row of a changed record, and the
             // new row's actions carry the new record.
             return new CompanionClientRow(
                 client, [this, client] { editClient(m_model, client); },
                 [this, client] { runTestClient(m_model, client); }, [this, client] { runRemoveClient(m_model, client); });
           }},
      12, 640);
  m_list->setObjectName(QStringLiteral("clientList"));
  m_list->setAccessibleName(texts::clientList());
  layout->addWidget(m_list);

  m_footer = new CompanionStepFooter;
  layout->addWidget(m_footer);
  connect(&m_model, &app::CompanionAppModel::runtimeChanged, this, &ClientsStep::sync);
  connect(&m_model, &app::CompanionAppModel::isCompanionAnsweringChanged, this, &ClientsStep::sync);
  // The signals report later changes only, so the first fill happens here. It comes last because
  // sync uses the button, card, list and footer without checking that they exist.
  sync();
}

// Works out the whole state from the model's current list, so it can run any number of times. With
// no clients the card shows, the list hides, and both testing all and continuing are disabled.
void ClientsStep::sync() {
  const QList<model::ClientConfig> clients = m_model.currentClients();
  m_testAll->setEnabled(!clients.isEmpty());
  m_emptyCard->setVisible(clients.isEmpty());
  m_list->setVisible(!clients.isEmpty());
  // A row is made anew only when what it shows changed, so focus survives the periodic refresh.
  m_list->setClients(clients);
  StepFooterValues footer;
  footer.showBack = true;
  // The footer's actions run after this method has returned, so they capture the step and not the
  // local values.
  footer.backAction = [this] { m_model.goToPreviousStep(); };
  footer.primaryTitle = texts::continueTitle();
  footer.primaryDisabled = clients.isEmpty();
  footer.primaryAction = [this] {
    // Selects the section only when it is not already selected, so a repeated press changes
    // nothing.
    if (m_model.selectedSection() != DashboardSection::Ready) m_model.setSelectedSection(DashboardSection::Ready);
  };
  m_footer->setValues(footer);
}

void ClientsStep::changeEvent(QEvent* event) {
  // Running sync again hands the footer its values anew; the event still goes on to QWidget
  // afterwards.
  if (isAppearanceChange(event)) sync();
  QWidget::changeEvent(event);
}

}  // namespace vc::macos::onboarding
