// Error values: the user's sentence survives wrapping, the log reads the
// chain, kinds are found along it; a result never passes for a failure.
#include "macos/platform/app_error.h"

#include <gtest/gtest.h>

namespace vc::macos::platform {
namespace {

// Wraps one system error twice: message() must still give the innermost sentence, while
// description() joins the steps from the outermost inwards.
TEST(AppError, WrappingKeepsTheSentenceAndTheKindAndReadsStepColonCause) {
  const AppError refused = AppError::system(QStringLiteral("Connection refused"));
  const AppError wrapped = AppError::wrap(QStringLiteral("reading the companion's state"),
                                          AppError::wrap(QStringLiteral("GET /v1/runtime"), refused));
  EXPECT_EQ(wrapped.message(), "Connection refused");
  EXPECT_EQ(wrapped.description(), "reading the companion's state: GET /v1/runtime: Connection refused");
  EXPECT_TRUE(wrapped.isTransport());
  EXPECT_EQ(wrapped.cause().description(), "GET /v1/runtime: Connection refused");
  // Wrapping an empty error stays empty, so a caller can wrap an outcome without first asking
  // whether it failed.
  EXPECT_FALSE(AppError::wrap(QStringLiteral("step"), AppError()));

  const AppError timedOut(ErrorDomain::LocalNetworkAccess, ErrorCode::TimedOut, QStringLiteral("late"));
  // The domain and code were given to the inner error alone, so is() has to find them through the
  // wrapper.
  EXPECT_TRUE(AppError::wrap(QStringLiteral("warm-up"), timedOut).is(ErrorDomain::LocalNetworkAccess, ErrorCode::TimedOut));
  // Neither a local-network timeout nor a cancellation counts as a transport failure, unlike the
  // system error above.
  EXPECT_FALSE(timedOut.isTransport());
  EXPECT_FALSE(AppError::cancelled().isTransport());
  EXPECT_EQ(codeName(ErrorCode::RuntimeDidNotStop), "runtimeDidNotStop");
  EXPECT_EQ(domainName(ErrorDomain::CompanionProcess), "CompanionProcessError");
}

TEST(Result, HoldsAValueOrAnErrorAndADefaultOneIsNeither) {
  const Result<int> value(7);
  EXPECT_TRUE(value.ok());
  EXPECT_FALSE(value.error());
  const Result<int> failed(AppError::system(QStringLiteral("no")));
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "no");
  // A result nobody filled in must not read as success.
  const Result<int> unset;
  EXPECT_FALSE(unset.ok());
}

}  // namespace
}  // namespace vc::macos::platform
