#include "companion/internal/base/http/curl_library.h"

#include <dlfcn.h>

#include <string>

namespace vc::base {
namespace {

Result<const CurlLibrary*> Open() {
  // The library's run-time name first; the file the build linked against
  // (a development link) for systems that keep it elsewhere.
  void* handle = nullptr;
  std::string why;
  for (const char* name : {VC_CURL_RUNTIME_NAME, VC_CURL_LINKED_FILE}) {
    if ((handle = dlopen(name, RTLD_NOW | RTLD_LOCAL))) break;
    if (why.empty()) why = dlerror();
  }
  if (!handle) return Error::New("cannot load libcurl: " + why);

  // Opened once for the life of the process and never closed.
  static CurlLibrary curl;
#define VC_CURL_RESOLVE(name)                                                          \
  curl.name = reinterpret_cast<decltype(curl.name)>(dlsym(handle, "curl_" #name)); \
  if (!curl.name) return Error::New("libcurl has no curl_" #name);
  VC_CURL_FUNCTIONS(VC_CURL_RESOLVE)
#undef VC_CURL_RESOLVE
  if (CURLcode rc = curl.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK)
    return Error::New("libcurl could not start (code " + std::to_string(rc) + ")");
  return &curl;
}

}  // namespace

const Result<const CurlLibrary*>& Curl() {
  static const Result<const CurlLibrary*> curl = Open();
  return curl;
}

}  // namespace vc::base
