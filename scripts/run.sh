#!/usr/bin/env bash
# Builds the companion and runs it in the foreground with its default data
# folder; the dashboard answers on http://127.0.0.1:46901/. Extra arguments are
# passed to `run` (for example -data-dir /some/folder).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup-deps.sh build
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVC_TESTS=OFF -DVC_BENCH=OFF >/dev/null
cmake --build build/release -j"${VC_JOBS:-$(nproc)}" --target velmarin-connect-companion
exec build/release/companion/cmd/velmarin-connect-companion/velmarin-connect-companion run "$@"
