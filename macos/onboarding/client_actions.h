// The client buttons' actions, shared by the clients step and the dashboard's
// clients section. Add and edit only set the model's draft (the window shows
// the editor for it); the others start one model action and return at once.
#pragma once

namespace vc::macos::model {
struct ClientConfig;
}
namespace vc::macos::app {
class CompanionAppModel;
}

namespace vc::macos::onboarding {

void addClient(app::CompanionAppModel& model);
void editClient(app::CompanionAppModel& model, const model::ClientConfig& client);
void runTestClient(app::CompanionAppModel& model, const model::ClientConfig& client);
void runRemoveClient(app::CompanionAppModel& model, const model::ClientConfig& client);
void runTestAllClients(app::CompanionAppModel& model);

}  // namespace vc::macos::onboarding
