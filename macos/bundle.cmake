# What the app carries and where: one rule for the macOS bundle, the Linux
# folder and the test that writes the bundle's information file.
#
# The app finds the companion it installs among its resources: on macOS the
# resource "velmarin-connect-companion" with extension "bin" in the bundle's
# "CompanionRuntime" folder, on Linux the program of that name beside the
# app's executable. The platform layer reads the same three names.
set(VC_APP_COMPANION_RESOURCE_NAME "velmarin-connect-companion")
set(VC_APP_COMPANION_RESOURCE_EXTENSION "bin")
set(VC_APP_COMPANION_RESOURCE_FOLDER "CompanionRuntime")
set(VC_APP_BUNDLE_IDENTIFIER "com.velmarin.connect")
set(VC_APP_BUNDLE_NAME "Velmarin Connect")
set(VC_APP_BUNDLE_ICON "AppIcon")
set(VC_APP_INFO_PLIST_TEMPLATE "${CMAKE_CURRENT_LIST_DIR}/shell/resources/Info.plist.in")

# The shipped companion's path inside the bundle's Contents folder (macOS) or
# the executable's folder (Linux).
if(APPLE)
  set(VC_APP_BUNDLED_COMPANION
    "Resources/${VC_APP_COMPANION_RESOURCE_FOLDER}/${VC_APP_COMPANION_RESOURCE_NAME}.${VC_APP_COMPANION_RESOURCE_EXTENSION}")
else()
  set(VC_APP_BUNDLED_COMPANION "${VC_APP_COMPANION_RESOURCE_NAME}")
endif()

# vc_app_write_info_plist(<executable name> <version> <output>): the bundle's
# information file. The short version and the build number are both the
# project's one version; LSUIElement keeps the app in the menu bar, out of the Dock.
function(vc_app_write_info_plist executable version output)
  set(VC_APP_BUNDLE_EXECUTABLE "${executable}")
  set(VC_APP_BUNDLE_VERSION "${version}")
  configure_file("${VC_APP_INFO_PLIST_TEMPLATE}" "${output}" @ONLY)
endfunction()
