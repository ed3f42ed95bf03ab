// The production pieces that plug into the runtime's seams. App::New fills
// every member that its Options leave empty from here, so the command line
// gets them without naming them.
//
// Still to plug in: the presence session and its reset classification, the
// HTTP relay, and the LAN session authoriser (see Extensions in app.h).
#include "companion/internal/runtime/app.h"

namespace vc::runtime {

Extensions DefaultExtensions() { return Extensions{}; }

}  // namespace vc::runtime
