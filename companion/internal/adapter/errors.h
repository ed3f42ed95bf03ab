// The error kind that carries a client's auth state, and what is derived from it.
#pragma once

#include <string>

#include "companion/internal/adapter/types.h"
#include "companion/internal/base/error.h"

namespace vc::adapter {

// Detail of an adapter error. The error's text is the underlying failure's
// text; the failure itself is kept here, out of the error's cause chain, so
// a search for a particular cause stops at the adapter error.
struct AdapterErrorDetail {
  AuthState auth_state;
  base::Error underlying;
};

// "unreachable" around a transport failure.
base::Error NewUnreachableError(const base::Error& transport_failure);
// "unauthorised" around a plain error with the given text.
base::Error NewUnauthorisedError(std::string message);

// The auth state of the first adapter error in err's chain; "unknown" when
// there is none (also for no error).
AuthState AuthStateForError(const base::Error& err);

// The Health record of a failed check.
Health HealthFromError(const base::Error& err);

}  // namespace vc::adapter
