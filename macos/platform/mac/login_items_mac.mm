#include "macos/platform/mac/mac_layers.h"

#import <ServiceManagement/ServiceManagement.h>

namespace vc::macos::platform::mac {

int MainAppLoginItems::status() const { return static_cast<int>(SMAppService.mainAppService.status); }

AppError MainAppLoginItems::registerApp() {
  NSError* error = nil;
  if ([SMAppService.mainAppService registerAndReturnError:&error]) return {};
  return AppError(QStringLiteral("LaunchAtLoginError"), QStringLiteral("operationFailed"),
                  QString::fromNSString(error.localizedDescription));
}

AppError MainAppLoginItems::unregisterApp() {
  NSError* error = nil;
  if ([SMAppService.mainAppService unregisterAndReturnError:&error]) return {};
  return AppError(QStringLiteral("LaunchAtLoginError"), QStringLiteral("operationFailed"),
                  QString::fromNSString(error.localizedDescription));
}

}  // namespace vc::macos::platform::mac
