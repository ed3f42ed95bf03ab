# cmake -DEXECUTABLE=<name> -DVERSION=<version> -DOUTPUT=<file> -P write_info_plist.cmake
# Writes the app bundle's information file as the macOS build does.
include("${CMAKE_CURRENT_LIST_DIR}/../bundle.cmake")
vc_app_write_info_plist("${EXECUTABLE}" "${VERSION}" "${OUTPUT}")
