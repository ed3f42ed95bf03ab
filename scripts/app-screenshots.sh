#!/usr/bin/env bash
# Writes PNGs of the desktop app for a person to look at (nothing compares
# them): the dashboard and settings windows, the status icon and the status
# menu, first offscreen through the widgets' own rendering, then under Xvfb
# with a tray host (trayer) for the real tray icon and its open menu.
#
# Usage: scripts/app-screenshots.sh [build-dir] [output-dir]
# Needs a build of VelmarinConnect_Macos (and the companion beside it), and for
# the second part Debian's xvfb, xauth, trayer and imagemagick
# (scripts/setup-deps.sh screenshots). The app runs in a private home and
# starts its companion on 127.0.0.1:46901, which must be free.
set -euo pipefail

build=${1:-build/dev}
out=${2:-$build/app-screenshots}
app="$build/companion/cmd/velmarin-connect-companion/VelmarinConnect_Macos"
[ -x "$app" ] || { echo "no app at $app: build the VelmarinConnect_Macos target first" >&2; exit 1; }
app=$(realpath "$app")
mkdir -p "$out"
out=$(realpath "$out")

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/runtime" && chmod 700 "$home/runtime"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime" LANG=C.UTF-8

echo "offscreen: $out/offscreen"
QT_QPA_PLATFORM=offscreen "$app" --screenshots "$out/offscreen"

if ! command -v xvfb-run >/dev/null || ! command -v trayer >/dev/null || ! command -v import >/dev/null; then
  echo "xvfb-run, trayer or import missing: skipping the tray screenshots" >&2
  exit 0
fi
echo "Xvfb with a tray host: $out/xvfb"
mkdir -p "$out/xvfb"
rm -f "$out/xvfb/ready"
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  set -euo pipefail
  trayer --SetDockType true --edge top --align right --widthtype request --height 26 &
  tray=$!
  sleep 1
  QT_QPA_PLATFORM=xcb "$0" --screenshots "$1" &
  app=$!
  for _ in $(seq 1 300); do [ -f "$1/ready" ] && break; sleep 0.1; done
  sleep 0.5
  import -window root "$1/screen-with-status-menu.png"
  wait "$app"
  kill "$tray" 2>/dev/null || true
' "$app" "$out/xvfb"
rm -f "$out/offscreen/ready" "$out/xvfb/ready"
echo "done:"
find "$out" -name '*.png' | sort
