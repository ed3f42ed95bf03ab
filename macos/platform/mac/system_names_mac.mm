#include "macos/platform/mac/mac_layers.h"

#import <Foundation/Foundation.h>
#import <SystemConfiguration/SystemConfiguration.h>

namespace vc::macos::platform::mac {

std::optional<QString> MacSystemNames::computerName() const {
  CFStringRef name = SCDynamicStoreCopyComputerName(nullptr, nullptr);
  if (!name) return std::nullopt;
  const QString text = QString::fromCFString(name);
  CFRelease(name);
  return text;
}

std::optional<QString> MacSystemNames::localizedHostName() const {
  NSString* name = NSHost.currentHost.localizedName;
  if (!name) return std::nullopt;
  return QString::fromNSString(name);
}

std::optional<QString> MacSystemNames::hostName() const {
  NSString* name = NSHost.currentHost.name;
  if (!name) return std::nullopt;
  return QString::fromNSString(name);
}

std::optional<QString> MacSystemNames::localHostName() const {
  CFStringRef name = SCDynamicStoreCopyLocalHostName(nullptr);
  if (!name) return std::nullopt;
  const QString text = QString::fromCFString(name);
  CFRelease(name);
  return text;
}

QString MacSystemNames::processHostName() const { return QString::fromNSString(NSProcessInfo.processInfo.hostName); }

}  // namespace vc::macos::platform::mac
