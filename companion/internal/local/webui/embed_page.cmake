# Writes a C++ source that holds the dashboard page's bytes.
# Usage: cmake -DINPUT=<index.html> -DOUTPUT=<file.cpp> -P embed_page.cmake
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x[0-9a-f][0-9a-f],){16}" "\\0\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp" "// Generated from webui/index.html at build time; do not edit.
#include \"companion/internal/local/dashboard_page.h\"

namespace vc::local {
namespace {
// One extra zero byte so that an empty page still makes a valid array.
const unsigned char kPage[] = {
${bytes}0x00};
}  // namespace

std::string_view DashboardIndexHtml() {
  return {reinterpret_cast<const char*>(kPage), sizeof kPage - 1};
}

}  // namespace vc::local
")
# Replace the output only when it changed, so that nothing rebuilds needlessly.
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
