/*
 * Wraps failures in coded errors whose detail holds an auth state, and reads that state back out
 * to fill a Health record. Both wrappers keep the plain failure's text as their own.
 */
#include "companion/internal/adapter/errors.h"

namespace vc::adapter {

base::Error NewUnreachableError(const base::Error& transport_failure) {
  return base::Error::Coded(transport_failure.Text(),
                            AdapterErrorDetail{auth_state::kUnreachable, transport_failure});
}

base::Error NewUnauthorisedError(std::string message) {
  // Built before the next line moves message away, so both errors carry the same text.
  base::Error plain = base::Error::New(message);
  return base::Error::Coded(std::move(message), AdapterErrorDetail{auth_state::kUnauthorised, plain});
}

AuthState AuthStateForError(const base::Error& err) {
  if (const auto* d = err.As<AdapterErrorDetail>()) return d->auth_state;
  return auth_state::kUnknown;
}

Health HealthFromError(const base::Error& err) {
  Health h;
  if (const auto* d = err.As<AdapterErrorDetail>()) {
    h.reachable = d->auth_state != auth_state::kUnreachable;
    h.auth_state = d->auth_state;
    h.last_error = d->underlying.Text();
    return h;
  }
  // Without the detail nothing shows that the client answered, so it counts as not reachable.
  h.reachable = false;
  h.auth_state = auth_state::kUnknown;
  h.last_error = err.Text();
  return h;
}

}  // namespace vc::adapter
