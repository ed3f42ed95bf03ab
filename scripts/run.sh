#!/usr/bin/env bash
# Builds the companion and runs it in the foreground with its default data
# folder. Its first line says where the dashboard answers. Extra arguments are
# passed to `run` (for example -data-dir /some/folder) and saved.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup-deps.sh build
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVC_TESTS=OFF -DVC_BENCH=OFF >/dev/null
cmake --build build/release -j"${VC_JOBS:-$(nproc)}" --target velmarin-connect-companion
# The log goes through a filter that first prints one line with the
# dashboard's address; Ctrl-C reaches the companion, which stops cleanly.
build/release/companion/cmd/velmarin-connect-companion/velmarin-connect-companion run "$@" |
  bash scripts/dashboard-line.sh
