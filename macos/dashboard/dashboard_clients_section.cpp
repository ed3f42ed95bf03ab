/*
 * Shows the torrent clients in a card with a header, a Test All and an Add button, and either a
 * scrolling list or an empty state. Data flows one way: a model signal calls sync, which reads the
 * current clients and passes them to the list. The list makes, updates and places its rows through
 * three callbacks given in the constructor. Clicks go the other way, to onboarding functions that
 * receive the model, and the card changes only when the model signals again. The model is held by
 * reference and must outlive the section.
 */
#include "macos/dashboard/dashboard_clients_section.h"

#include "macos/app/companion_app_model.h"
#include "macos/components/adaptive_layouts.h"
#include "macos/onboarding/client_actions.h"
#include "macos/components/companion_buttons.h"
#include "macos/components/companion_text.h"
#include "macos/components/view_support.h"
#include "macos/dashboard/companion_info_card.h"
#include "macos/dashboard/dashboard_client_row.h"
#include "macos/dashboard/dashboard_texts.h"
#include "macos/onboarding/client_row_list.h"

#include <QPushButton>

namespace vc::macos::dashboard {

using components::CompanionText;
using components::TextStyle;
using components::TextTone;

namespace {

// Returned without a parent; the section adds it to its layout, which gives it one. Its texts are
// fixed, so only its visibility changes later.
QWidget* makeEmptyState() {
  auto* empty = new QWidget;
  empty->setObjectName(QStringLiteral("clientsEmptyState"));
  auto* row = components::hstack(empty, 14);
  row->setContentsMargins(0, 14, 0, 14);
  row->addWidget(new GlyphTile(QStringLiteral("externaldrive.badge.plus")), 0, Qt::AlignTop);
  auto* lines = components::vstack(4);
  lines->addWidget(new CompanionText(texts::noClientsYet(), TextStyle::headline));
  lines->addWidget(new CompanionText(texts::noClientsDetail(), TextStyle::callout, std::nullopt,
                                     TextTone::secondary, CompanionText::Mode::wrapping));
  row->addLayout(lines, 1);
  return empty;
}

}  // namespace

// The subtitle wraps, so a narrow header grows in height instead of cutting it off. The title
// alone serves as the accessible name.
CompanionSectionHeader::CompanionSectionHeader(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent) {
  auto* stack = components::vstack(this, 4);
  auto* titleText = new CompanionText(title, TextStyle::title3, QFont::DemiBold);
  titleText->setObjectName(QStringLiteral("sectionTitle"));
  stack->addWidget(titleText);
  stack->addWidget(new CompanionText(subtitle, TextStyle::body, std::nullopt, TextTone::secondary,
                                     CompanionText::Mode::wrapping));
  setAccessibleName(title);
}

DashboardClientsSection::DashboardClientsSection(app::CompanionAppModel& model, QWidget* parent)
    : CompanionSurfaceCard(false, nullptr, parent),
      m_model(model),
      m_header(new components::AdaptiveBoxLayout(16, 0, true)),
      m_testAll(new QPushButton(texts::testAll())),
      m_emptyState(makeEmptyState()),
      m_list(new onboarding::ClientRowList({
          .make =
              [this](const model::ClientConfig& client) {
                // Each handler uses the client the row passes at the click, not the one given to
                // make. That one is only the record the row started with, and would be out of date
                // after an update. The concrete row type matters too: the update and place
                // callbacks, rows() and reveal() all cast to it without a check.
                return new CompanionDashboardClientRow(
                    client, [this](const model::ClientConfig& c) { onboarding::editClient(m_model, c); },
                    [this](const model::ClientConfig& c) { onboarding::runTestClient(m_model, c); },
                    [this](const model::ClientConfig& c) { onboarding::runRemoveClient(m_model, c); });
              },
          .update = [](QWidget* row,
                       const model::ClientConfig& client) { static_cast<CompanionDashboardClientRow*>(row)->setClient(client); },
          // A divider above every row but the first.
          .place = [](QWidget* row,
                      qsizetype index) { static_cast<CompanionDashboardClientRow*>(row)->setShowsDivider(index > 0); },
      })) {
  setObjectName(QStringLiteral("clientsSection"));
  setAccessibleName(texts::torrentClients());
  auto* body = new QWidget;
  auto* stack = components::vstack(body, 0);

  auto* headerHost = new QWidget;
  headerHost->setLayout(m_header);
  m_header->addWidget(
      new CompanionSectionHeader(texts::torrentClients(), texts::torrentClientsSubtitle()));
  auto* actions = new QWidget;
  auto* actionsRow = components::hstack(actions, 10);
  m_testAll->setObjectName(QStringLiteral("testAllButton"));
  components::styleButton(m_testAll, components::ButtonStyle::standard);
  connect(m_testAll, &QPushButton::clicked, this, [this] { onboarding::runTestAllClients(m_model); });
  auto* add = new QPushButton(texts::addClient());
  add->setObjectName(QStringLiteral("addClientButton"));
  components::styleButton(add, components::ButtonStyle::prominent);
  connect(add, &QPushButton::clicked, this, [this] { onboarding::addClient(m_model); });
  actionsRow->addWidget(m_testAll);
  actionsRow->addWidget(add);
  m_header->addWidget(actions);
  stack->addWidget(headerHost);
  stack->addSpacing(16);

  stack->addWidget(m_emptyState);

  // The list takes the keyboard to scroll; a screen reader names it.
  m_list->setAccessibleName(texts::torrentClients());
  m_list->setObjectName(QStringLiteral("clientList"));
  // The height stays the same for any number of clients, so a long list scrolls inside the card
  // and does not stretch the page.
  m_list->setFixedHeight(kListHeight);
  stack->addWidget(m_list);
  // Takes up the height left over, which keeps the empty state just below the header while the
  // list is hidden.
  stack->addStretch(1);
  setContent(body);

  // Both signals lead to the same full sync, so their order does not matter. The direct call after
  // them is needed for the first fill, because a signal reports only later changes.
  connect(&m_model, &app::CompanionAppModel::runtimeChanged, this, &DashboardClientsSection::sync);
  connect(&m_model, &app::CompanionAppModel::isCompanionAnsweringChanged, this, &DashboardClientsSection::sync);
  sync();
}

void DashboardClientsSection::sync() {
  // One copy of the list feeds all the steps below, so they agree with each other. With no
  // clients, Test All is disabled and the empty state shows; with three, Test All is enabled and
  // the list shows. The Add button is left alone and works in both cases.
  const QList<model::ClientConfig> clients = m_model.currentClients();
  m_testAll->setEnabled(!clients.isEmpty());
  m_emptyState->setVisible(clients.isEmpty());
  m_list->setVisible(!clients.isEmpty());
  m_list->setClients(clients);
}

// Builds a new list on each call, in the order the row list reports. The pointers still belong to
// the row list, so they should not be kept across a sync that may remove rows.
QList<CompanionDashboardClientRow*> DashboardClientsSection::rows() const {
  QList<CompanionDashboardClientRow*> rows;
  for (QWidget* row : m_list->rows()) rows.append(static_cast<CompanionDashboardClientRow*>(row));
  return rows;
}

CompanionDashboardClientRow* DashboardClientsSection::reveal(const QString& clientId) {
  // The cast relies on make creating only this row type. A null result stays null through it, so
  // callers should check before use.
  return static_cast<CompanionDashboardClientRow*>(m_list->reveal(clientId));
}

bool DashboardClientsSection::headerIsWide() const { return m_header->isWide(); }

}  // namespace vc::macos::dashboard
