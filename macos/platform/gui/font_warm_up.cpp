#include "macos/platform/font_warm_up.h"

#ifdef VC_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace vc::macos::platform {

#ifdef VC_HAVE_FONTCONFIG
// fontconfig sets up its one configuration atomically, so the toolkit's own
// call later (or at the same time) finds it ready.
FontWarmUp::FontWarmUp() : m_thread([] { FcInit(); }) {}
#else
FontWarmUp::FontWarmUp() = default;
#endif

}  // namespace vc::macos::platform
