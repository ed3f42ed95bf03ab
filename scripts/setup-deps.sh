#!/usr/bin/env bash
# Installs the Debian packages the companion needs. Quick no-op when all are
# present. Usage: setup-deps.sh build|test|screenshots
set -euo pipefail

# Debian packages only: on macOS the README lists the Homebrew formulae.
if [ "$(uname -s)" != Linux ]; then
  echo "setup-deps: not a Debian system, nothing installed (see README for macOS)"
  exit 0
fi

build_pkgs=(
  g++ cmake ninja-build pkg-config ca-certificates
  libsqlite3-dev libssl-dev nlohmann-json3-dev libcurl4-openssl-dev libboost-dev
  libqrencode-dev libpng-dev
  qt6-base-dev qcoro-qt6-dev libfontconfig-dev
)
test_pkgs=(
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libfuzzer-14-dev libclang-rt-14-dev
  python3 python3-aiohttp python3-cryptography python3-jwt
  zbar-tools sqlite3 procps zsh wrk ccache iproute2 util-linux
  qbittorrent-nox transmission-daemon deluged deluge-web
  chromium
)

# Optional, for scripts/app-screenshots.sh and scripts/app-bench.sh only.
screenshot_pkgs=(
  xvfb xauth trayer imagemagick x11-apps
)

want=("${build_pkgs[@]}")
if [ "${1:-build}" = test ]; then want+=("${test_pkgs[@]}"); fi
if [ "${1:-build}" = screenshots ]; then want+=("${screenshot_pkgs[@]}"); fi

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# npm runs the browser test tooling; Debian's nodejs and npm when none is there.
if [ "${1:-build}" = test ] && ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
