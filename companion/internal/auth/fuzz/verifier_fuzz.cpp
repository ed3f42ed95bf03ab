// Feeds the token verifier a token text and a key-set document, with no
// network: the input's first line is the token, the rest is the document the
// key-set fetch answers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "companion/internal/auth/jwt.h"
#include "companion/internal/auth/key_set.h"
#include "companion/internal/auth/verifier.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t nl = input.find('\n');
  std::string_view token = input.substr(0, nl);
  std::string document(nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1));

  (void)vc::auth::ParseToken(token);
  (void)vc::auth::DecodeKeySet(document);

  vc::auth::VerifierOptions options;
  options.now = [] { return vc::base::Instant::FromUnix(1700000000, 0); };
  options.http_do = [&document](const vc::base::Context&, const vc::base::HttpRequest&) {
    vc::base::HttpResponse res;
    res.status = 200;
    res.body = document;
    return vc::base::Result<vc::base::HttpResponse>(std::move(res));
  };
  vc::auth::Verifier verifier(options);
  vc::config::BackendConfig backend;
  backend.jwks_url = "http://127.0.0.1:9/.well-known/jwks.json";
  backend.jwt_issuer = "https://api.velmarin.example";
  backend.jwt_audience = "velmarin-connect";
  auto ctx = vc::base::Context::Background();
  auto res = verifier.VerifyAccessToken(ctx, token, backend);
  if (!res.ok() && !vc::auth::AsVerifyError(res.error())) __builtin_trap();  // every refusal is coded
  return 0;
}
