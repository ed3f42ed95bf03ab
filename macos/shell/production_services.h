// The composition root: the state object's services in the running app,
// built from the platform layers and the runtime services.
#pragma once

#include "macos/app/companion_app_services.h"
#include "macos/platform/platform_services.h"
#include "macos/runtime/companion_paths.h"

namespace vc::macos::shell {

// Takes the platform layers over; everything lives as long as the services.
// The addresses are the production ones but in tests.
app::CompanionAppServices makeProductionServices(
    platform::PlatformServices platform,
    runtime::CompanionAddresses addresses = runtime::CompanionAddresses::production());

}  // namespace vc::macos::shell
