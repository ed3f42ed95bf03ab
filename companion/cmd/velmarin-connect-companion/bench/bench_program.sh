#!/usr/bin/env bash
# Measures the companion program as it is run: time from start to the first
# answer of /healthz, time from SIGTERM to exit while a presence session with
# the hosted-service double is live, and resident memory after 60 seconds of
# idling paired with three clients configured, and again once it has probed them.
#
#   bench_program.sh [path/to/velmarin-connect-companion] [idle seconds]
#
# Without a path it builds a release binary in build/bench-cli (no sanitizers).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
bin=${1:-}
if [[ -z "$bin" ]]; then
  cmake -S "$root" -B "$root/build/bench-cli" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVC_TESTS=OFF -DVC_BENCH=OFF >/dev/null
  cmake --build "$root/build/bench-cli" -j"${VC_JOBS:-4}" --target velmarin-connect-companion >/dev/null
  bin="$root/build/bench-cli/companion/cmd/velmarin-connect-companion/velmarin-connect-companion"
fi
exec /usr/bin/python3 "$here/bench_program.py" "$bin" "$root/companion/testing/hosted_service/hosted_double.py" "${2:-60}"
