#include "macos/platform/mac/mac_layers.h"

#import <AppKit/AppKit.h>

namespace vc::macos::platform::mac {

SingleInstance::Claim BundleSingleInstance::claim() {
  NSString* identifier = NSBundle.mainBundle.bundleIdentifier;
  if (!identifier) return Claim::First;
  const pid_t self = NSProcessInfo.processInfo.processIdentifier;
  for (NSRunningApplication* running in [NSRunningApplication runningApplicationsWithBundleIdentifier:identifier]) {
    if (running.processIdentifier == self) continue;
    [running activateWithOptions:NSApplicationActivateAllWindows];
    return Claim::HandedOver;
  }
  return Claim::First;
}

}  // namespace vc::macos::platform::mac
