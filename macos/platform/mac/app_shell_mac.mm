#include "macos/platform/mac/mac_layers.h"

#import <AppKit/AppKit.h>
#import <objc/runtime.h>

namespace vc::macos::platform::mac {

namespace {
std::function<void()>& reopenHandler() {
  static std::function<void()> handler;
  return handler;
}
// Qt's application delegate gets the Dock's reopen event through this method.
BOOL handleReopen(id, SEL, NSApplication*, BOOL) {
  if (reopenHandler()) reopenHandler()();
  return YES;
}
}  // namespace

void MacAppShell::setActivationPolicy(ActivationPolicy policy) {
  [NSApp setActivationPolicy:policy == ActivationPolicy::Regular ? NSApplicationActivationPolicyRegular
                                                                 : NSApplicationActivationPolicyAccessory];
}

void MacAppShell::hideApp() { [NSApp hide:nil]; }

void MacAppShell::closeTitledWindows() {
  for (NSWindow* window in NSApp.windows)
    if (window.isVisible && (window.styleMask & NSWindowStyleMaskTitled)) [window performClose:nil];
}

void MacAppShell::activate() { [NSApp activateIgnoringOtherApps:YES]; }

void MacAppShell::setReopenHandler(std::function<void()> handler) {
  reopenHandler() = std::move(handler);
  id delegate = NSApp.delegate;
  if (!delegate) return;
  class_replaceMethod([delegate class], @selector(applicationShouldHandleReopen:hasVisibleWindows:),
                      reinterpret_cast<IMP>(handleReopen), "c@:@c");
}

}  // namespace vc::macos::platform::mac
