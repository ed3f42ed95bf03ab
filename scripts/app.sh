#!/usr/bin/env bash
# Installs what the desktop app needs, builds it with the companion it ships
# beside itself, and starts it. Arguments go to the app.
#   --configure-only  stop once the build tree is configured
#   --no-launch       build, print the app's path, and stop
# VC_APP_BUILD_DIR picks the build tree (default build/app); an existing tree
# is built as it is configured.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
stop_after=
case "${1:-}" in
  --configure-only|--no-launch) stop_after=$1; shift ;;
esac
tree=${VC_APP_BUILD_DIR:-build/app}

bash scripts/setup-deps.sh build
if [ ! -f "$tree/CMakeCache.txt" ]; then
  cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVC_TESTS=OFF -DVC_BENCH=OFF >/dev/null
fi
if [ "$stop_after" = --configure-only ]; then
  echo "configured: $tree"
  exit 0
fi
cmake --build "$tree" -j"${VC_JOBS:-$(nproc)}" --target VelmarinConnect_Macos
app="$tree/companion/cmd/velmarin-connect-companion/VelmarinConnect_Macos"
if [ "$stop_after" = --no-launch ]; then
  echo "built: $app"
  test -x "$app"
  exit 0
fi
exec "$app" "$@"
