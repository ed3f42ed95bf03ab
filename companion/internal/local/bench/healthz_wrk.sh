#!/usr/bin/env bash
# Latency of "/healthz" under load: wrk with 50 keep-alive connections against
# the admin server (the dashboard test server: real server, in-memory runtime),
# built without sanitizers. Prints p50/p90/p99/p99.9; the goal is p99 <= 1 ms.
#
# Usage: healthz_wrk.sh [seconds] [connections] [threads]
# Needs wrk (apt-get install wrk).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
seconds=${1:-10}
connections=${2:-50}
threads=${3:-4}
build="$root/build/bench-local"

command -v wrk >/dev/null || { echo "wrk not found (apt-get install wrk)" >&2; exit 1; }

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVC_BENCH=OFF >/dev/null
cmake --build "$build" -j4 --target local_dashboard_test_server >/dev/null
program="$build/companion/internal/local/local_dashboard_test_server"

work=$(mktemp -d)
trap 'kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
mkfifo "$work/stdin"
"$program" <"$work/stdin" >"$work/out" 2>&1 &
pid=$!
exec 3>"$work/stdin"  # the server runs while this stays open

for _ in $(seq 100); do
  grep -q '^listening ' "$work/out" && break
  sleep 0.05
done
url=$(sed -n 's/^listening //p' "$work/out")
[ -n "$url" ] || { echo "server did not start:"; cat "$work/out"; exit 1; } >&2

echo "wrk: $connections keep-alive connections, $threads threads, ${seconds}s, $url/healthz"
wrk -t"$threads" -c"$connections" -d"${seconds}s" -s "$here/healthz_latency.lua" "$url/healthz" | sed -n '/^requests/,$p'
