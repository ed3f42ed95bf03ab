#pragma once

#include <thread>

namespace vc::macos::platform {

// Reads the desktop's font configuration on a thread of its own while the
// toolkit connects to the display. The first window's layout needs the fonts,
// and reading them (a few milliseconds of configuration files and caches on
// Linux) would otherwise hold it back. Where the system keeps its fonts ready
// (macOS) there is nothing to do.
class FontWarmUp {
 public:
  FontWarmUp();
  ~FontWarmUp() { wait(); }
  FontWarmUp(const FontWarmUp&) = delete;
  FontWarmUp& operator=(const FontWarmUp&) = delete;

  // Returns once the configuration is read; call it before the first widget is made.
  void wait() {
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  std::thread m_thread;
};

}  // namespace vc::macos::platform
