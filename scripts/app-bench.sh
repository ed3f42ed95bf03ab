#!/usr/bin/env bash
# The desktop app's benchmark beside the toolkit's floor (a bare Qt Widgets
# program with one window and one tray icon): start until the first window is
# shown and resident memory after idling with no window and with the
# dashboard open, each also as its spread (minimum, median, maximum), and CPU
# time in those idle seconds. The real companion runs
# throughout. Runs under Xvfb with a tray host (Debian's xvfb and trayer).
#
# Usage: scripts/app-bench.sh [build-dir] [start-runs] [idle-seconds]
# Then the longest event-loop stall while the views take in a refresh with a
# long list of clients or a long error text (vc_app_stall_bench, offscreen).
# Builds nothing: build VelmarinConnect_Macos, vc_app_floor_bench and
# vc_app_stall_bench first (a Release build gives the figures that count). Needs 127.0.0.1:46901 free;
# as root, a private loopback keeps it apart from anything else running:
#   unshare -n bash -c 'ip link set lo up && bash scripts/app-bench.sh build/dev'
set -euo pipefail

build=${1:-build/dev}
runs=${2:-7}
seconds=${3:-60}
app=$(realpath "$build/companion/cmd/velmarin-connect-companion/VelmarinConnect_Macos")
floor=$(realpath "$build/macos/bench/vc_app_floor_bench")
stalls=$(realpath "$build/macos/bench/vc_app_stall_bench")
here=$(cd "$(dirname "$0")/.." && pwd)

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/runtime" && chmod 700 "$home/runtime"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime" LANG=C.UTF-8 QT_QPA_PLATFORM=xcb

xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  trayer --SetDockType true --edge top --align right --widthtype request --height 26 &
  tray=$!
  sleep 1
  /usr/bin/python3 -u "$0" "$1" "$2" "$3" "$4"
  status=$?
  kill "$tray" 2>/dev/null || true
  exit $status
' "$here/macos/bench/app_bench.py" "$app" "$floor" "$runs" "$seconds"

echo
echo "longest event-loop stall during a refresh (a 1 ms timer's longest gap):"
QT_QPA_PLATFORM=offscreen "$stalls" --clients 1000 2>/dev/null
QT_QPA_PLATFORM=offscreen "$stalls" --clients 100000 2>/dev/null | sed -n 1,2p
