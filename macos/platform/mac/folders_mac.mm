#include "macos/platform/mac/mac_layers.h"

#import <Foundation/Foundation.h>

#include <QDir>

namespace vc::macos::platform::mac {

namespace {
QString applicationSupport() {
  NSURL* url = [NSFileManager.defaultManager URLsForDirectory:NSApplicationSupportDirectory
                                                    inDomains:NSUserDomainMask].firstObject;
  return url ? QString::fromNSString(url.path) : QDir::homePath() + QStringLiteral("/Library/Application Support");
}
}  // namespace

QString MacAppFolders::companionDataDirectory() const { return applicationSupport() + QStringLiteral("/velmarin-connect"); }
QString MacAppFolders::appDirectory() const { return applicationSupport() + QStringLiteral("/Velmarin Connect"); }
QString MacAppFolders::bundlePath() const { return QString::fromNSString(NSBundle.mainBundle.bundleURL.path); }

}  // namespace vc::macos::platform::mac
