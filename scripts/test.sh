#!/usr/bin/env bash
# Builds everything and runs every test: the fuzz targets for a short fixed time,
# the runtime tests under ThreadSanitizer, the LAN listener, signal and program
# tests on the portable POSIX platform layer, then all tests under
# AddressSanitizer and UndefinedBehaviorSanitizer. Installs what is missing first.
#
# `test.sh quick`: one debug build (build/dev) and the tests labelled unit and
# app (the app's tests run headless), for the edit-build-test loop.
#
# Every build goes through ccache (CCACHE_DIR, default ~/.cache/ccache), so a
# second run after a small change rebuilds little. Tests run in a private
# network namespace where the system allows one, with only a loopback
# interface; this script then holds 127.0.0.1:46901 outside it for the whole
# run, which proves that no test depends on that port being free. Tests
# labelled timing measure real time: each runs alone (no parallel tests).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${VC_JOBS:-$(nproc)}
mode=${1:-full}
case "$mode" in
  full | quick) ;;
  *)
    echo "usage: $0 [quick]" >&2
    exit 2
    ;;
esac

bash scripts/setup-deps.sh test
for hook in scripts/test-setup.d/*.sh; do
  [ -e "$hook" ] && bash "$hook"
done

# One compiler cache for every build tree; paths under the checkout are hashed
# relative to it, so another clone of the same sources hits the same entries.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
configure() { cmake -G Ninja "${launcher[@]}" "$@" >/dev/null; }

# Runs a command in a new network namespace with its loopback up: directly as
# root, else through a user namespace that maps the caller back to itself.
# Sets `isolate` to the command prefix, empty where neither is allowed.
isolate=()
isolated_sh='ip link set lo up || exit 97; exec "$@"'
if [ "$(id -u)" = 0 ]; then
  if unshare -n sh -c "$isolated_sh" sh true 2>/dev/null; then
    isolate=(unshare -n sh -c "$isolated_sh" sh)
  fi
else
  remap="unshare --user --map-user=$(id -u) --map-group=$(id -g) --"
  if unshare -rn sh -c "$isolated_sh" sh $remap true 2>/dev/null; then
    isolate=(unshare -rn sh -c "$isolated_sh" sh $remap)
  fi
fi

if [ ${#isolate[@]} -gt 0 ]; then
  # The production admin port stays taken outside the namespace for the whole
  # run; a program that already listens there (a running app) holds it as well.
  coproc HOLDER {
    exec /usr/bin/python3 -c '
import socket, sys, time
s = socket.socket()
try:
    s.bind(("127.0.0.1", 46901))
    s.listen()
except OSError:
    pass
print("held", flush=True)
time.sleep(1e9)
'
  }
  holder_pid=$HOLDER_PID
  trap 'kill "$holder_pid" 2>/dev/null || true' EXIT
  read -r _ <&"${HOLDER[0]}"
  echo "== tests run in a private network namespace; 127.0.0.1:46901 is held outside it"
else
  echo "== no private network namespace here: tests run beside whatever else listens"
fi

# ctest in the namespace: the parallel pass, then the timing-labelled tests alone.
run_ctest() {
  "${isolate[@]}" ctest "$@" -LE 'timing|fuzz' -j"$jobs" --output-on-failure
  "${isolate[@]}" ctest "$@" -L timing --output-on-failure --no-tests=ignore
}

if [ "$mode" = quick ]; then
  echo "== unit and app tests (debug build)"
  configure -S . -B build/dev -DCMAKE_BUILD_TYPE=Debug
  cmake --build build/dev -j"$jobs"
  cd build/dev
  run_ctest -L 'unit|app'
  exit 0
fi

echo "== fuzz targets"
configure -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DVC_FUZZ=ON -DVC_TESTS=OFF -DVC_BENCH=OFF
cmake --build build/fuzz -j"$jobs" --target vc_fuzzers
(cd build/fuzz && ctest -L fuzz -j"$jobs" --output-on-failure --no-tests=ignore)

echo "== runtime tests under ThreadSanitizer"
configure -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVC_TSAN=ON -DVC_BENCH=OFF
cmake --build build/tsan -j"$jobs" --target vc_tsan_tests
(cd build/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  run_ctest -L tsan --no-tests=ignore --timeout 600)

echo "== LAN listener, signal and program tests on the portable POSIX layer"
configure -S . -B build/posix -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVC_PORTABLE_POSIX=ON \
  -DVC_BENCH=OFF -DVC_APP=OFF
cmake --build build/posix -j"$jobs" --target vc_posix_tests
(cd build/posix && run_ctest -L posix --timeout 600)

echo "== all tests under AddressSanitizer and UndefinedBehaviorSanitizer"
configure -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVC_SANITIZE=ON
cmake --build build/test -j"$jobs"
cd build/test
ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1" run_ctest --timeout 900
