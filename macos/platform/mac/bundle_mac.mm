#include "macos/platform/mac/mac_layers.h"

#import <AppKit/AppKit.h>

namespace vc::macos::platform::mac {

namespace {
std::optional<QString> infoText(NSString* key) {
  id value = [NSBundle.mainBundle objectForInfoDictionaryKey:key];
  if (![value isKindOfClass:NSString.class]) return std::nullopt;
  return QString::fromNSString(value);
}
}  // namespace

std::optional<QString> MacBundleInfo::shortVersion() const { return infoText(@"CFBundleShortVersionString"); }
std::optional<QString> MacBundleInfo::buildVersion() const { return infoText(@"CFBundleVersion"); }

std::optional<QString> MacBundleInfo::shippedCompanionPath() const {
  // The build copies the companion to this place (macos/bundle.cmake).
  NSURL* url = [NSBundle.mainBundle URLForResource:@VC_APP_COMPANION_RESOURCE_NAME
                                     withExtension:@VC_APP_COMPANION_RESOURCE_EXTENSION
                                      subdirectory:@VC_APP_COMPANION_RESOURCE_FOLDER];
  if (!url) return std::nullopt;
  return QString::fromNSString(url.path);
}

QImage MacBundleInfo::logo() const {
  NSImage* image = [NSImage imageNamed:@"MenuBarLogoAlone"];
  if (!image) return QImage();
  CGImageRef cg = [image CGImageForProposedRect:nullptr context:nil hints:nil];
  if (!cg) return QImage();
  NSBitmapImageRep* rep = [[NSBitmapImageRep alloc] initWithCGImage:cg];
  NSData* png = [rep representationUsingType:NSBitmapImageFileTypePNG properties:@{}];
  return QImage::fromData(QByteArray::fromNSData(png), "PNG");
}

}  // namespace vc::macos::platform::mac
