// What the app asks of the desktop shell: its kind of presence (Dock icon or
// menu bar only), hiding, closing and raising its windows, and the reopen event.
#pragma once

#include <functional>

namespace vc::macos::platform {

enum class ActivationPolicy { Regular, Accessory };

class AppShell {
 public:
  virtual ~AppShell() = default;
  virtual void setActivationPolicy(ActivationPolicy policy) = 0;
  // Hides the whole app (not its windows one by one).
  virtual void hideApp() = 0;
  // Closes every visible window that has a title bar.
  virtual void closeTitledWindows() = 0;
  // Brings the app to the front.
  virtual void activate() = 0;
  // Called when the user reopens the running app (its Dock icon on macOS).
  virtual void setReopenHandler(std::function<void()> handler) = 0;
};

// Linux (built in platform/gui, linked by the shell only): no Dock and no
// app-wide hide; windows are closed and raised one by one.
class QtAppShell final : public AppShell {
 public:
  void setActivationPolicy(ActivationPolicy policy) override;
  void hideApp() override;
  void closeTitledWindows() override;
  void activate() override;
  void setReopenHandler(std::function<void()> handler) override;

 private:
  std::function<void()> m_reopen;
};

}  // namespace vc::macos::platform
