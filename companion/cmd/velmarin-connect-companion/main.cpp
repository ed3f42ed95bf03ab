// Entry point. Until the command line lands it only creates or opens the
// state database in the data folder ("-data-dir DIR", default ".") and exits.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "companion/internal/base/context.h"
#include "companion/internal/buildinfo/buildinfo.h"
#include "companion/internal/config/store.h"

int main(int argc, char** argv) {
  std::string data_dir = ".";
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "-data-dir" || std::string(argv[i]) == "--data-dir") data_dir = argv[i + 1];
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  std::string version = vc::buildinfo::EffectiveVersion("");
  auto store = vc::config::Store::Open(data_dir + "/velmarin-connect.db", [&] {
    return vc::config::Default("linux_headless", host, version);
  });
  vc::base::Error err = store.error();
  if (store.ok()) {
    auto loaded = (*store)->LoadOrInit(vc::base::Context::Background());
    err = loaded.error();
    if (vc::base::Error close_err = (*store)->Close(); !err) err = close_err;
  }
  if (err) {
    std::fprintf(stderr, "Error velmarin-connect-companion: %s\n", err.Text().c_str());
    return 1;
  }
  return 0;
}
