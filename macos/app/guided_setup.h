// Which step of the guided setup to show, and how a refresh corrects it.
#pragma once

#include "macos/app/dashboard_section.h"

#include <optional>

namespace vc::macos::app {

struct SetupFacts {
  bool showOnboarding = true;
  bool pairingPending = false;
  bool paired = false;
  bool hasClients = false;

  friend bool operator==(const SetupFacts&, const SetupFacts&) = default;
};

// guide while naming is not done; pairing while pending or not paired;
// clients without clients; else ready.
DashboardSection suggestedSection(const SetupFacts& facts);

// The step a refresh leaves selected. previous: the facts the step was last
// chosen by, none before the first choice of the run. The step follows
// changes of the facts only, so the user's own moves between refreshes stand.
DashboardSection reconciledSection(DashboardSection current, const SetupFacts& facts,
                                   const std::optional<SetupFacts>& previous, bool hasCompletedGuidedExperience);

}  // namespace vc::macos::app
