#include "macos/platform/mac/mac_layers.h"

#import <Foundation/Foundation.h>

namespace vc::macos::platform::mac {

namespace {
// The suite named by the bundle identifier, else the standard store.
NSUserDefaults* store() {
  NSString* suite = NSBundle.mainBundle.bundleIdentifier;
  NSUserDefaults* defaults = suite ? [[NSUserDefaults alloc] initWithSuiteName:suite] : nil;
  return defaults ?: NSUserDefaults.standardUserDefaults;
}
}  // namespace

QJsonValue UserDefaultsPreferences::value(const QString& key) const {
  id object = [store() objectForKey:key.toNSString()];
  if (!object) return QJsonValue(QJsonValue::Undefined);
  if ([object isKindOfClass:NSNumber.class]) {
    NSNumber* number = object;
    if (CFGetTypeID((__bridge CFTypeRef)number) == CFBooleanGetTypeID()) return QJsonValue(number.boolValue);
    return QJsonValue(number.doubleValue);
  }
  if ([object isKindOfClass:NSString.class]) return QJsonValue(QString::fromNSString(object));
  return QJsonValue(QJsonObject());  // present, of another kind
}

void UserDefaultsPreferences::setBool(const QString& key, bool value) {
  [store() setBool:value forKey:key.toNSString()];
}

void UserDefaultsPreferences::sync() { [store() synchronize]; }

}  // namespace vc::macos::platform::mac
