#include "companion/internal/pairinglink/links.h"

#include "companion/internal/base/url.h"
#include "companion/internal/config/hosts.h"
#include "companion/internal/pairinglink/code.h"

namespace vc::pairinglink {

base::Result<PairingLinkSet> Build(std::string_view text) {
  auto code = NormalizeCode(text);
  if (!code.ok()) return code.error();

  const std::string query =
      base::EncodeQuery({{"code", {*code}}, {"source", {std::string(kLinkSource)}}});

  auto web = base::ParseURL("https://" + std::string(config::kPairingWebHost));
  if (!web.ok()) return base::Error::Wrap("parse website base url", web.error());
  web->path = "/connect/pair";
  web->raw_path.clear();
  web->raw_query = query;

  base::Url app;
  app.scheme = "velmarin";
  app.host = "connect";
  app.path = "/pair";
  app.raw_query = query;

  return PairingLinkSet{*code, web->String(), app.String(), std::string(kLinkSource)};
}

}  // namespace vc::pairinglink
