// velmarin-connect-companion: the companion service and its command line.
#include <cstdio>
#include <string>
#include <vector>

#include "companion/cmd/velmarin-connect-companion/defaults.h"
#include "companion/cmd/velmarin-connect-companion/run_road.h"
#include "companion/cmd/velmarin-connect-companion/terminal.h"
#include "companion/internal/platform/platform.h"

int main(int argc, char** argv) {
  vc::platform::LimitHeapArenas();
  // Log lines and screens reach a log file or pipe as they are written.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  vc::cmd::SetProgramPath(argc > 0 ? argv[0] : "");
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  vc::base::Error err = vc::cmd::Run(args);
  std::fflush(stdout);
  if (err) {
    vc::cmd::PrintCLIError(vc::cmd::Out::Stderr(), vc::cmd::ExecutableName(), err);
    return 1;
  }
  return 0;
}
