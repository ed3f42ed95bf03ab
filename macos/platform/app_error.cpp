/*
 * Turns error domains and codes into fixed text for the log through two independent lookups.
 * Neither switch has a default branch, so a compiler that warns about unhandled enumerators can
 * point out a new one that lacks a name here.
 */
#include "macos/platform/app_error.h"

namespace vc::macos::platform {

// The text cannot be derived from the enumerator: UpdateInstaller becomes
// "CompanionUpdateInstallerError", and System becomes the lower-case "system" with no suffix.
QString domainName(ErrorDomain domain) {
  switch (domain) {
    case ErrorDomain::System: return QStringLiteral("system");
    case ErrorDomain::CompanionAPI: return QStringLiteral("CompanionAPIError");
    case ErrorDomain::Decoding: return QStringLiteral("DecodingError");
    case ErrorDomain::Encoding: return QStringLiteral("EncodingError");
    case ErrorDomain::CompanionProcess: return QStringLiteral("CompanionProcessError");
    case ErrorDomain::LocalNetworkAccess: return QStringLiteral("LocalNetworkAccessError");
    case ErrorDomain::ReleaseManifest: return QStringLiteral("ReleaseManifestError");
    case ErrorDomain::UpdateInstaller: return QStringLiteral("CompanionUpdateInstallerError");
    case ErrorDomain::LaunchAtLogin: return QStringLiteral("LaunchAtLoginError");
  }
  // Reached only by a value outside the enumerators, such as a cast integer; the result is then a
  // null string.
  return QString();
}

QString codeName(ErrorCode code) {
  switch (code) {
    // Unspecified has no name of its own. Errors made by AppError::system() carry this code, so
    // code that joins domain and code names must cope with an empty second part.
    case ErrorCode::Unspecified: return QString();
    case ErrorCode::Cancelled: return QStringLiteral("cancelled");
    case ErrorCode::TimedOut: return QStringLiteral("timedOut");
    case ErrorCode::RequestFailed: return QStringLiteral("requestFailed");
    case ErrorCode::InvalidResponse: return QStringLiteral("invalidResponse");
    case ErrorCode::KeyNotFound: return QStringLiteral("keyNotFound");
    case ErrorCode::ValueNotFound: return QStringLiteral("valueNotFound");
    case ErrorCode::TypeMismatch: return QStringLiteral("typeMismatch");
    case ErrorCode::DataCorrupted: return QStringLiteral("dataCorrupted");
    case ErrorCode::InvalidValue: return QStringLiteral("invalidValue");
    case ErrorCode::MissingBundledRuntime: return QStringLiteral("missingBundledRuntime");
    case ErrorCode::RuntimeDidNotBecomeReady: return QStringLiteral("runtimeDidNotBecomeReady");
    case ErrorCode::RuntimeDidNotStop: return QStringLiteral("runtimeDidNotStop");
    case ErrorCode::AddressInUse: return QStringLiteral("addressInUse");
    case ErrorCode::InvalidTarget: return QStringLiteral("invalidTarget");
    case ErrorCode::ProbeFailed: return QStringLiteral("probeFailed");
    case ErrorCode::FetchFailed: return QStringLiteral("fetchFailed");
    case ErrorCode::DownloadFailed: return QStringLiteral("downloadFailed");
    case ErrorCode::OperationFailed: return QStringLiteral("operationFailed");
    case ErrorCode::UnsupportedOS: return QStringLiteral("unsupportedOS");
  }
  // As with domains, an unknown value gives a null string, which a caller cannot tell from
  // Unspecified.
  return QString();
}

}  // namespace vc::macos::platform
