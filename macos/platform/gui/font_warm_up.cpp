#include "macos/platform/font_warm_up.h"

#ifdef VC_HAVE_FONTCONFIG
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <unistd.h>
#endif

namespace vc::macos::platform {

#ifdef VC_HAVE_FONTCONFIG
namespace {

// Asks the kernel to read the file of the desktop's sans-serif face at
// `weight` into memory ahead of the first text layout.
void readAheadSans(int weight) {
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
  if (!pattern) return;
  FcPatternAddInteger(pattern, FC_WEIGHT, weight);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
      const int fd = open(reinterpret_cast<const char*>(file), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
        close(fd);
      }
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
}

}  // namespace

// fontconfig sets up its one configuration atomically, so the toolkit's own
// call later (or at the same time) finds it ready. The regular and bold faces
// are the ones the first window's text needs.
FontWarmUp::FontWarmUp()
    : m_thread([] {
        FcInit();
        readAheadSans(FC_WEIGHT_REGULAR);
        readAheadSans(FC_WEIGHT_BOLD);
      }) {}
#else
FontWarmUp::FontWarmUp() = default;
#endif

}  // namespace vc::macos::platform
