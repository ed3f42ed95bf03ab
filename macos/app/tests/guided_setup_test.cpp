/*
 * Checks which setup step is offered for a set of facts, and when a change of facts may move a
 * user who is already on a step. The first function looks at the facts alone; the second also
 * weighs the current step, the previous facts and whether setup was completed.
 */
#include "macos/app/guided_setup.h"

#include <gtest/gtest.h>

namespace vc::macos::app {
namespace {

using S = DashboardSection;

// The first fact outranks the rest, so {true, false, true, true} gives Guide. Next, a true second
// fact or a false third gives Pairing, then a false fourth gives Clients.
TEST(GuidedSetup, SuggestsTheFirstUnfinishedStep) {
  struct Case {
    SetupFacts facts;
    S expected;
  } cases[] = {
      {{true, false, true, true}, S::Guide},       {{false, true, false, false}, S::Pairing},
      {{false, false, true, false}, S::Clients},   {{false, false, true, true}, S::Ready},
      {{false, false, false, false}, S::Pairing},  {{false, true, true, true}, S::Pairing},
  };
  for (const auto& c : cases) EXPECT_EQ(suggestedSection(c.facts), c.expected);
}

// Changed facts carry the user forward only from Guide; from later steps they only lead back.
// Pairing stays put once paired with clients, but Ready falls back to Clients when the last one
// goes.
TEST(GuidedSetup, ReconcilesTheStepWhenTheFactsChangeByWhereTheUserIs) {
  const SetupFacts named{false, false, false, false};        // suggests pairing
  const SetupFacts pairedNoClients{false, false, true, false};  // clients
  const SetupFacts pairedWithClients{false, false, true, true}; // ready
  const SetupFacts notNamed{true, false, true, true};         // guide
  const std::optional<SetupFacts> first;
  struct Case {
    S current;
    SetupFacts facts;
    std::optional<SetupFacts> previous;
    bool completed;
    S expected;
  } cases[] = {
      {S::Guide, pairedWithClients, first, false, S::Ready},
      {S::Guide, notNamed, first, false, S::Guide},
      {S::Ready, named, first, true, S::Ready},  // finished setup: untouched
      {S::Guide, notNamed, notNamed, false, S::Guide},
      {S::Guide, pairedNoClients, notNamed, false, S::Clients},  // the naming step was finished
      {S::Pairing, pairedWithClients, named, false, S::Pairing},
      {S::Clients, named, pairedNoClients, false, S::Pairing},  // the pairing was lost
      {S::Clients, pairedWithClients, pairedNoClients, false, S::Clients},
      {S::Ready, pairedNoClients, pairedWithClients, false, S::Clients},  // all clients removed
      {S::Ready, pairedWithClients, pairedNoClients, false, S::Ready},
      // Nothing changed since the step was chosen: the user's own moves stand.
      {S::Guide, named, named, false, S::Guide},                      // "Back" from pairing
      {S::Clients, pairedWithClients, pairedWithClients, false, S::Clients},  // "Back" from ready
  };
  for (const auto& c : cases)
    EXPECT_EQ(reconciledSection(c.current, c.facts, c.previous, c.completed), c.expected)
        << rawValue(c.current).toStdString();
}

}  // namespace
}  // namespace vc::macos::app
