#include "macos/app/guided_setup.h"

#include <gtest/gtest.h>

namespace vc::macos::app {
namespace {

using S = DashboardSection;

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

TEST(GuidedSetup, ReconcilesTheStepByWhereTheUserIs) {
  const SetupFacts named{false, false, false, false};        // suggests pairing
  const SetupFacts pairedNoClients{false, false, true, false};  // clients
  const SetupFacts pairedWithClients{false, false, true, true}; // ready
  const SetupFacts notNamed{true, false, true, true};         // guide
  struct Case {
    S current;
    SetupFacts facts;
    bool first;
    bool completed;
    S expected;
  } cases[] = {
      {S::Guide, pairedWithClients, true, false, S::Ready},
      {S::Guide, notNamed, true, false, S::Guide},
      {S::Ready, named, true, true, S::Ready},  // finished setup: untouched
      {S::Guide, notNamed, false, false, S::Guide},
      {S::Guide, pairedNoClients, false, false, S::Clients},
      {S::Pairing, pairedWithClients, false, false, S::Pairing},
      {S::Clients, named, false, false, S::Pairing},  // the pairing was lost
      {S::Clients, pairedWithClients, false, false, S::Clients},
      {S::Ready, pairedNoClients, false, false, S::Clients},  // all clients removed
      {S::Ready, pairedWithClients, false, false, S::Ready},
  };
  for (const auto& c : cases)
    EXPECT_EQ(reconciledSection(c.current, c.facts, c.first, c.completed), c.expected)
        << rawValue(c.current).toStdString();
}

}  // namespace
}  // namespace vc::macos::app
