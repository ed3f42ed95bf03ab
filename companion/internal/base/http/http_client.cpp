/*
 * Carries out HTTP requests through libcurl functions that are looked up at run time. Do sets up a
 * fresh easy handle, points its callbacks at a Transfer on its own stack, and drives it on the
 * client's multi handle until it finishes or the Context ends. The callbacks fill the response and
 * may stop the transfer early, which Do then counts as success. Cookies live in the share handle,
 * so reading or clearing them goes through a short-lived easy handle attached to it.
 */
#include "companion/internal/base/http/http_client.h"

#include "companion/internal/base/http/curl_library.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <sstream>

namespace vc::base {
namespace {

// The sizes are compared first because std::equal reads as many characters of b as a has. The
// casts matter because tolower is undefined for negative char values.
bool EqualFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// "GET" -> "Get": the method as transport errors name it.
std::string MethodWord(std::string_view method) {
  std::string out;
  for (std::size_t i = 0; i < method.size(); ++i) {
    char c = method[i];
    out += static_cast<char>(i == 0 ? std::toupper(static_cast<unsigned char>(c))
                                    : std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// State that Do shares with the callbacks, which get its address as a void pointer, so it must not
// move while the transfer runs.
struct Transfer {
  HttpResponse response;
  std::optional<std::size_t> max_body;
  bool over_cap = false;
  BodyWatcher* watcher = nullptr;
  bool stopped = false;
};

// Returning anything but n makes curl end the transfer with CURLE_WRITE_ERROR. The two flags tell
// Do that the stop was deliberate.
size_t OnBody(char* data, size_t size, size_t nmemb, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * nmemb;
  if (t->max_body) {
    // The extra byte tells a body over the cap from one that just fits. With max_body 10 and 8
    // bytes held, room is 3: a piece of 3 is taken whole, while a piece of 5 is cut to 3 and stops
    // the transfer.
    std::size_t limit = *t->max_body + 1;
    std::size_t room = limit - std::min(limit, t->response.body.size());
    if (n > room) {
      t->response.body.append(data, room);
      t->over_cap = true;
      if (t->watcher) t->watcher->Take(std::string_view(data, room));
      return 0;  // stops the transfer: nothing past the cap is read
    }
  }
  t->response.body.append(data, n);
  // The piece is already in the body when the watcher refuses it, so the response includes the
  // bytes that led to the stop.
  if (t->watcher && !t->watcher->Take(std::string_view(data, n))) {
    t->stopped = true;
    return 0;
  }
  return n;
}

size_t OnHeader(char* data, size_t size, size_t nmemb, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * nmemb;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.rfind("HTTP/", 0) == 0) {
    // Each response of a redirect chain starts anew; only the last one counts.
    t->response.headers.clear();
    return n;
  }
  auto colon = line.find(':');
  // The blank line that ends the headers has no colon and lands here. It still returns n, or curl
  // would abort the transfer.
  if (colon == std::string_view::npos || colon == 0) return n;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  t->response.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  return n;
}

// Adds the extra PEM certificates to the store that curl fills with the system roots.
CURLcode OnSslContext(CURL*, void* ssl_ctx, void* user) {
  const auto* pem = static_cast<const std::string*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  // The BIO reads the PEM text in place, so the string must outlive it.
  BIO* bio = BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size()));
  if (!bio) return CURLE_OUT_OF_MEMORY;
  int added = 0;
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    // The store takes its own reference, so cert is freed here whether or not it was added.
    if (X509_STORE_add_cert(store, cert) == 1) ++added;
    X509_free(cert);
  }
  BIO_free(bio);
  // PEM text that yields no certificate fails the connection instead of quietly going on with the
  // system roots alone.
  return added > 0 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

// The deleters carry the library pointer because the free functions are known only at run time.
struct SlistDeleter {
  const CurlLibrary* curl;
  void operator()(curl_slist* l) const { curl->slist_free_all(l); }
};
struct MimeDeleter {
  const CurlLibrary* curl;
  void operator()(curl_mime* m) const { curl->mime_free(m); }
};
struct EasyDeleter {
  const CurlLibrary* curl;
  void operator()(CURL* h) const { curl->easy_cleanup(h); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

}  // namespace

// A failure is not lost: Curl() keeps it, and the first Do returns it.
void HttpGlobalInit() { (void)Curl(); }

std::optional<std::string> HttpResponse::Header(std::string_view name) const {
  for (const auto& h : headers)
    if (EqualFold(h.name, name)) return h.value;
  return std::nullopt;
}

// Each request runs on a fresh easy handle; the share keeps this client's
// cookies and the multi handle its connections across requests. libcurl and
// the handles are opened at the client's first use, not when it is made.
struct HttpClient::Impl {
  HttpClientOptions options;
  std::once_flag opened;
  Error open_error;
  CURLSH* share = nullptr;
  CURLM* multi = nullptr;
  std::atomic<const CurlLibrary*> curl{nullptr};  // set once the handles exist

  // libcurl's functions once this client's handles exist; nullptr and
  // `open_error` when they cannot be had.
  const CurlLibrary* Open() {
    // The body runs once even when it fails, so a failed client stays failed and later calls find
    // the same open_error.
    std::call_once(opened, [this] {
      const auto& loaded = Curl();
      if (!loaded.ok()) {
        open_error = loaded.error();
        return;
      }
      const CurlLibrary* c = *loaded;
      share = c->share_init();
      // No lock callbacks are set, so the share relies on the client being used by one thread at a
      // time.
      if (share) c->share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
      multi = c->multi_init();
      if (!multi) {
        if (share) c->share_cleanup(share);
        share = nullptr;
        open_error = Error::New("cannot start an HTTP transfer");
        return;
      }
      // Stored last, so a non-null curl means that multi exists. The destructor, Cookies and
      // ClearCookies rely on this, as they read curl without going through Open.
      curl.store(c);
    });
    return curl.load();
  }

  EasyHandle NewEasy(const CurlLibrary* c) const {
    EasyHandle h(c->easy_init(), EasyDeleter{c});
    if (h && share) c->easy_setopt(h.get(), CURLOPT_SHARE, share);
    if (h && options.cookies) c->easy_setopt(h.get(), CURLOPT_COOKIEFILE, "");
    return h;
  }
};

HttpClient::HttpClient(HttpClientOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
}

HttpClient::~HttpClient() {
  const CurlLibrary* curl = impl_->curl.load();
  if (!curl) return;
  curl->multi_cleanup(impl_->multi);
  if (impl_->share) curl->share_cleanup(impl_->share);
}

Result<HttpResponse> HttpClient::Do(const Context& ctx, const HttpRequest& req) {
  const std::string step = MethodWord(req.method) + " \"" + req.url + "\"";
  // A context that has already ended fails here, before libcurl is opened.
  if (Error err = ctx.Err()) return Error::Wrap(step, err);
  const CurlLibrary* curl = impl_->Open();
  if (!curl) return Error::Wrap(step, impl_->open_error);
  // Declared before the easy handle, so they outlive it.
  std::unique_ptr<curl_slist, SlistDeleter> headers(nullptr, SlistDeleter{curl});
  std::unique_ptr<curl_mime, MimeDeleter> mime(nullptr, MimeDeleter{curl});
  EasyHandle easy = impl_->NewEasy(curl);
  if (!easy) return Error::Wrap(step, Error::New("cannot start an HTTP transfer"));
  CURL* h = easy.get();
  char errbuf[CURL_ERROR_SIZE] = {0};
  Transfer t;
  t.max_body = req.max_body;
  t.watcher = req.watcher;

  curl->easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl->easy_setopt(h, CURLOPT_URL, req.url.c_str());
  // Keeps curl from using signals for its timeouts, which would not suit a program with several
  // threads.
  curl->easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl->easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl->easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl->easy_setopt(h, CURLOPT_PROXY, "");  // never through a proxy, loopback least of all
  curl->easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
  curl->easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl->easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
  curl->easy_setopt(h, CURLOPT_HEADERDATA, &t);
  if (req.max_redirects > 0) {
    curl->easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl->easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(req.max_redirects));
  }
  // Skipping verification takes precedence: extra_ca_pem is then not used.
  if (impl_->options.insecure_skip_verify) {
    curl->easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
    curl->easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
  } else if (!impl_->options.extra_ca_pem.empty()) {
    curl->easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, OnSslContext);
    curl->easy_setopt(h, CURLOPT_SSL_CTX_DATA, &impl_->options.extra_ca_pem);
  }

  // Whole-request limit: the earlier of the request's own and the context's deadline.
  std::optional<SteadyClock::duration> limit;
  if (req.timeout) limit = *req.timeout;
  // With a request timeout of 30 s and 5 s left on the context, the limit is 5 s.
  if (auto left = ctx.Remaining(); left && (!limit || *left < *limit)) limit = *left;
  if (limit) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*limit).count();
    // The cast to milliseconds rounds down, and curl takes 0 as no limit, so 0.4 ms left becomes 1
    // rather than endless.
    curl->easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(ms, 1)));
  }

  bool has_content_type = false;
  auto add_header = [&headers, curl](const std::string& line) {
    // release() comes first because the grown list still contains the old nodes; reset() would
    // otherwise free them.
    headers.reset(curl->slist_append(headers.release(), line.c_str()));
  };
  for (const auto& hdr : req.headers) {
    if (EqualFold(hdr.name, "Content-Type")) has_content_type = true;
    // "Name:" would delete the header; "Name;" sends it with an empty value.
    add_header(hdr.value.empty() ? hdr.name + ";" : hdr.name + ": " + hdr.value);
  }
  // A name without a value removes curl's own Expect header, so a large body does not wait for a
  // 100 reply.
  add_header("Expect:");

  const bool is_get = req.method == "GET";
  // The order of the cases decides: parts win over req.body, and HEAD never sends a body. A GET
  // with a body falls to the last case, as do POST, PUT and DELETE even when their body is empty.
  if (!req.multipart.empty()) {
    mime.reset(curl->mime_init(h));
    for (const auto& part : req.multipart) {
      curl_mimepart* p = curl->mime_addpart(mime.get());
      curl->mime_name(p, part.name.c_str());
      curl->mime_data(p, part.data.data(), part.data.size());
      if (!part.filename.empty()) curl->mime_filename(p, part.filename.c_str());
      if (!part.content_type.empty()) curl->mime_type(p, part.content_type.c_str());
    }
    curl->easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
    if (req.method != "POST") curl->easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  } else if (req.method == "HEAD") {
    curl->easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (is_get && req.body.empty()) {
    curl->easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    // The explicit size lets the body hold zero bytes. curl does not copy the data, so req must
    // stay unchanged until the transfer ends.
    curl->easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    curl->easy_setopt(h, CURLOPT_POSTFIELDS, req.body.data());
    if (req.method != "POST") curl->easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    // curl would otherwise label every body as a form.
    if (!has_content_type) add_header("Content-Type:");
  }
  // Set only now, because the first append gives the list its head and the branch above may still
  // add a line.
  curl->easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

  // Drive the transfer through the multi handle so a cancellation wakes it at once.
  CURLM* m = impl_->multi;
  curl->multi_add_handle(m, h);
  CURLcode result = CURLE_OK;
  bool finished = false;
  {
    // multi_wakeup may be called from another thread. The inner scope drops the registration,
    // waiting for a callback running elsewhere, before the handle is removed.
    auto wake = ctx.OnCancel([curl, m] { curl->multi_wakeup(m); });
    while (!finished) {
      int running = 0;
      CURLMcode mc = curl->multi_perform(m, &running);
      if (mc != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
      int queued = 0;
      while (CURLMsg* msg = curl->multi_info_read(m, &queued)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) {
          result = msg->data.result;
          finished = true;
        }
      }
      // Tested before the context, so a transfer that completes just as the context ends still
      // gives its result.
      if (finished) break;
      if (ctx.Done()) break;
      // A passing deadline does not fire OnCancel, so the 200 ms cap bounds how long the loop
      // takes to notice it.
      curl->multi_poll(m, nullptr, 0, 200, nullptr);
    }
  }
  curl->multi_remove_handle(m, h);

  if (!finished) {
    Error cause = ctx.Err();
    if (!cause) cause = Error::New("transfer did not finish");
    return Error::Wrap(step, cause);
  }
  if (result == CURLE_WRITE_ERROR && (t.over_cap || t.stopped)) result = CURLE_OK;
  t.response.body_stopped = t.stopped;
  // Judged by size because a body of exactly max_body + 1 bytes fits the room and never sets
  // over_cap.
  t.response.body_truncated = req.max_body && t.response.body.size() > *req.max_body;
  if (result != CURLE_OK) {
    if (result == CURLE_OPERATION_TIMEDOUT) {
      if (ctx.Done()) return Error::Wrap(step, ctx.Err());
      // Rounding down can also make curl time out just before the context's deadline. The text
      // then names the client timeout, but Is still finds ErrDeadlineExceeded.
      return Error::Wrap(step, Error::WithCause("context deadline exceeded (Client.Timeout exceeded)",
                                                ErrDeadlineExceeded()));
    }
    std::string text = errbuf[0] ? errbuf : curl->easy_strerror(result);
    return Error::Wrap(step, Error::New(text));
  }

  long status = 0;
  curl->easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  t.response.status = static_cast<int>(status);
  char* effective = nullptr;
  curl->easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
  t.response.effective_url = effective ? effective : req.url;
  // The response is a member of t, so without the move the whole body would be copied.
  return std::move(t.response);
}

// A client that has made no request yet holds no cookies: neither call opens libcurl.
std::vector<HttpCookie> HttpClient::Cookies() const {
  std::vector<HttpCookie> out;
  const CurlLibrary* curl = impl_->curl.load();
  if (!curl) return out;
  EasyHandle easy = impl_->NewEasy(curl);
  curl_slist* list = nullptr;
  if (!easy || curl->easy_getinfo(easy.get(), CURLINFO_COOKIELIST, &list) != CURLE_OK) return out;
  for (curl_slist* it = list; it; it = it->next) {
    // Netscape format: domain, tailmatch, path, secure, expires, name, value.
    std::vector<std::string> f;
    std::string_view line(it->data);
    std::size_t start = 0;
    while (true) {
      auto tab = line.find('\t', start);
      f.emplace_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
      if (tab == std::string_view::npos) break;
      start = tab + 1;
    }
    // An empty value still counts as a field, since the text after the last tab is added even when
    // empty.
    if (f.size() < 7) continue;
    std::string domain = f[0];
    // libcurl puts this prefix before the domain of an HttpOnly cookie; it is not part of the host
    // name.
    const std::string http_only = "#HttpOnly_";
    if (domain.rfind(http_only, 0) == 0) domain = domain.substr(http_only.size());
    out.push_back({domain, f[2], f[5], f[6], f[3] == "TRUE"});
  }
  curl->slist_free_all(list);
  return out;
}

void HttpClient::ClearCookies() {
  const CurlLibrary* curl = impl_->curl.load();
  if (!curl) return;
  EasyHandle easy = impl_->NewEasy(curl);
  // The handle is attached to the share, so this empties the store that later requests use.
  if (easy) curl->easy_setopt(easy.get(), CURLOPT_COOKIELIST, "ALL");
}

}  // namespace vc::base
