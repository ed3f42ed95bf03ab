#include "macos/platform/mac/mac_layers.h"

#import <AppKit/AppKit.h>

namespace vc::macos::platform::mac {

bool MacWorkspace::openUrl(const QUrl& url) { return [NSWorkspace.sharedWorkspace openURL:url.toNSURL()]; }

void MacWorkspace::revealFile(const QString& path) {
  [NSWorkspace.sharedWorkspace activateFileViewerSelectingURLs:@[ [NSURL fileURLWithPath:path.toNSString()] ]];
}

}  // namespace vc::macos::platform::mac
