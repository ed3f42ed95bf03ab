/*
 * Defines the special members of the service bundle where the full service types are included,
 * because the header only forward-declares several of them and std::unique_ptr needs a complete
 * type to destroy its object.
 */
#include "macos/app/companion_app_services.h"

#include "macos/model/companion_api.h"
#include "macos/platform/bundle_info.h"
#include "macos/platform/login_items.h"
#include "macos/platform/preferences.h"
#include "macos/platform/system_names.h"
#include "macos/platform/workspace.h"

namespace vc::macos::app {

CompanionAppServices::CompanionAppServices() = default;
CompanionAppServices::CompanionAppServices(CompanionAppServices&&) noexcept = default;
CompanionAppServices& CompanionAppServices::operator=(CompanionAppServices&&) noexcept = default;
CompanionAppServices::~CompanionAppServices() = default;

}  // namespace vc::macos::app
