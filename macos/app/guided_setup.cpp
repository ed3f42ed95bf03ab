/*
 * Chooses the guided setup step from four facts, and decides whether that choice may replace the
 * step selected now. Both functions are pure, so the caller has to keep the previous facts and
 * pass them back in.
 */
#include "macos/app/guided_setup.h"

namespace vc::macos::app {

DashboardSection suggestedSection(const SetupFacts& facts) {
  if (facts.showOnboarding) return DashboardSection::Guide;
  if (facts.pairingPending) return DashboardSection::Pairing;
  if (facts.paired) return facts.hasClients ? DashboardSection::Ready : DashboardSection::Clients;
  return DashboardSection::Pairing;
}

DashboardSection reconciledSection(DashboardSection current, const SetupFacts& facts,
                                   const std::optional<SetupFacts>& previous, bool hasCompletedGuidedExperience) {
  if (hasCompletedGuidedExperience) return current;
  const DashboardSection suggested = suggestedSection(facts);
  if (!previous) return suggested;
  if (*previous == facts) return current;
  switch (current) {
    case DashboardSection::Guide: return facts.showOnboarding ? current : suggested;
    // The user leaves the pairing step with its own controls.
    case DashboardSection::Pairing: return current;
    // Back to pairing when the pairing was lost.
    case DashboardSection::Clients:
      // Gaining a client does not move the user on: when hasClients goes from false to true the
      // suggestion is Ready, yet the step stays at Clients.
      return suggested == DashboardSection::Pairing ? DashboardSection::Pairing : current;
    case DashboardSection::Ready: return suggested;
  }
  return current;
}

}  // namespace vc::macos::app
