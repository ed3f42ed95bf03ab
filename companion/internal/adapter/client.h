// One interface over the torrent clients the companion serves.
#pragma once

#include <vector>

#include "companion/internal/adapter/types.h"
#include "companion/internal/base/context.h"
#include "companion/internal/base/error.h"

namespace vc::adapter {

// An adapter for one client record, opened for one operation and closed
// after it. Every HTTP exchange of an operation is bound to its context on
// top of the adapter's own 15-second limit per exchange.
//
// Failures: an exchange that could not be completed is "unreachable", a
// rejected login or session "unauthorised" (see AuthStateForError); anything
// else is a plain error naming the step and its cause. An add that fails
// also returns an AddResult with accepted false and the error's text; a
// Health that fails also returns HealthFromError of the failure.
class Client {
 public:
  virtual ~Client() = default;

  virtual base::Error AddMagnet(const base::Context& ctx, const AddMagnetInput& in, AddResult* out) = 0;
  virtual base::Error AddTorrentFile(const base::Context& ctx, const AddTorrentFileInput& in, AddResult* out) = 0;
  // Ends the adapter's use (best effort; never fails).
  virtual base::Error Close() = 0;
  virtual base::Error GetPreferences(const base::Context& ctx, Preferences* out) = 0;
  virtual base::Error Health(const base::Context& ctx, adapter::Health* out) = 0;
  virtual ClientType Kind() const = 0;
  virtual base::Error ListTorrents(const base::Context& ctx, std::vector<TorrentSummary>* out) = 0;
  virtual base::Error Pause(const base::Context& ctx, const std::vector<TorrentRef>& refs, ControlResult* out) = 0;
  virtual base::Error Remove(const base::Context& ctx, const std::vector<TorrentRef>& refs, bool delete_data,
                             ControlResult* out) = 0;
  virtual base::Error Resume(const base::Context& ctx, const std::vector<TorrentRef>& refs, ControlResult* out) = 0;
  // Writes the members that are present.
  virtual base::Error SetPreferences(const base::Context& ctx, const Preferences& prefs) = 0;
};

}  // namespace vc::adapter
