// The libcurl functions the HTTP client calls, opened the first time a client
// needs them rather than when the program starts. libcurl brings some thirty
// shared libraries of its own (TLS, Kerberos, LDAP, IDN, compression); loading
// them at start would delay the program's first answer by several
// milliseconds, for requests that come later.
#pragma once

#include <curl/curl.h>

#include "companion/internal/base/error.h"

namespace vc::base {

#define VC_CURL_FUNCTIONS(X)                                                                        \
  X(global_init) X(easy_init) X(easy_cleanup) X(easy_setopt) X(easy_getinfo) X(easy_strerror)      \
  X(multi_init) X(multi_cleanup) X(multi_add_handle) X(multi_remove_handle) X(multi_perform)        \
  X(multi_poll) X(multi_wakeup) X(multi_info_read) X(share_init) X(share_cleanup) X(share_setopt)   \
  X(slist_append) X(slist_free_all) X(mime_init) X(mime_free) X(mime_addpart) X(mime_name)          \
  X(mime_data) X(mime_filename) X(mime_type)

// `curl->easy_init()` calls curl_easy_init, and so on for each function above.
struct CurlLibrary {
#define VC_CURL_MEMBER(name) decltype(&::curl_##name) name = nullptr;
  VC_CURL_FUNCTIONS(VC_CURL_MEMBER)
#undef VC_CURL_MEMBER
};

// Opens libcurl and sets up its global state on the first call (thread-safe);
// every later call returns the same functions, or the same error.
const Result<const CurlLibrary*>& Curl();

}  // namespace vc::base
