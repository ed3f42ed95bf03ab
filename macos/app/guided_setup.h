// Which step of the guided setup to show, and how a refresh corrects it.
#pragma once

#include "macos/app/dashboard_section.h"

namespace vc::macos::app {

struct SetupFacts {
  bool showOnboarding = true;
  bool pairingPending = false;
  bool paired = false;
  bool hasClients = false;
};

// guide while naming is not done; pairing while pending or not paired;
// clients without clients; else ready.
DashboardSection suggestedSection(const SetupFacts& facts);

// The step a refresh leaves selected. first: no step was chosen yet this run.
DashboardSection reconciledSection(DashboardSection current, const SetupFacts& facts, bool first,
                                   bool hasCompletedGuidedExperience);

}  // namespace vc::macos::app
