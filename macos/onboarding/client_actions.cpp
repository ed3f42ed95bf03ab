/*
 * Passes client button presses on to the app model; nothing is kept here, so results are seen only
 * through the model.
 */
#include "macos/onboarding/client_actions.h"

#include "macos/app/companion_app_model.h"
#include "macos/components/view_support.h"

namespace vc::macos::onboarding {

using components::runAndForget;

void addClient(app::CompanionAppModel& model) {
  app::ClientDraft draft = app::ClientDraft::forNewClient();
  // The defaults depend on the draft's type, so they are filled in before the model receives the
  // draft.
  draft.applyDefaultsForCurrentType();
  model.setClientDraft(draft);
}

void editClient(app::CompanionAppModel& model, const model::ClientConfig& client) {
  model.setClientDraft(app::ClientDraft(client));
}

void runTestClient(app::CompanionAppModel& model, const model::ClientConfig& client) {
  runAndForget(model.probeClient(client));
}

void runRemoveClient(app::CompanionAppModel& model, const model::ClientConfig& client) {
  runAndForget(model.deleteClient(client));
}

void runTestAllClients(app::CompanionAppModel& model) { runAndForget(model.probeAllClients()); }

}  // namespace vc::macos::onboarding
