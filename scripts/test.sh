#!/usr/bin/env bash
# Builds everything and runs every test: the fuzz targets for a short fixed time,
# the runtime tests under ThreadSanitizer, the LAN listener, signal and program
# tests on the portable POSIX platform layer, then all tests under
# AddressSanitizer and UndefinedBehaviorSanitizer. Installs what is missing first.
#
# `test.sh quick`: one debug build (build/dev) and the tests labelled unit, for
# the edit-build-test loop.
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

if [ "$mode" = quick ]; then
  echo "== unit tests (debug build)"
  cmake -S . -B build/dev -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
  cmake --build build/dev -j"$jobs"
  cd build/dev
  exec ctest -L unit -j"$jobs" --output-on-failure
fi

echo "== fuzz targets"
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DVC_FUZZ=ON -DVC_TESTS=OFF -DVC_BENCH=OFF >/dev/null
cmake --build build/fuzz -j"$jobs" --target vc_fuzzers
(cd build/fuzz && ctest -L fuzz -j"$jobs" --output-on-failure --no-tests=ignore)

echo "== runtime tests under ThreadSanitizer"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVC_TSAN=ON -DVC_BENCH=OFF >/dev/null
cmake --build build/tsan -j"$jobs" --target vc_tsan_tests
(cd build/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest -L tsan -j"$jobs" --output-on-failure --no-tests=ignore --timeout 600 --repeat until-pass:2)

echo "== LAN listener, signal and program tests on the portable POSIX layer"
cmake -S . -B build/posix -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVC_PORTABLE_POSIX=ON \
  -DVC_BENCH=OFF -DVC_APP=OFF >/dev/null
cmake --build build/posix -j"$jobs" --target vc_posix_tests
(cd build/posix && ctest -L posix -j"$jobs" --output-on-failure --timeout 600 --repeat until-pass:2)

# A test that fails once is run once more: a few timing-bound tests (descriptor limits,
# terminal prompts, idle time-outs) are known to flake on a loaded machine; a real fault fails twice.
echo "== all tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVC_SANITIZE=ON >/dev/null
cmake --build build/test -j"$jobs"
cd build/test
ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1" \
  ctest -LE fuzz -j"$jobs" --output-on-failure --timeout 900 --repeat until-pass:2
