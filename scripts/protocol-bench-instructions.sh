#!/usr/bin/env bash
# Instructions per operation for protocol_bench's 256 KiB frame figures,
# counted by callgrind (only the measured loop): unlike the times, these do
# not change with the machine's load.
#
#   scripts/protocol-bench-instructions.sh [build dir]   (default build/rel)
set -euo pipefail
build=${1:-build/rel}
bench="$build/companion/internal/protocol/protocol_bench"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# figure | iterations of its loop at scale 0.05
while IFS='|' read -r what calls; do
  valgrind --tool=callgrind --callgrind-out-file="$out/cg" --collect-atstart=no --toggle-collect='*RepeatOp*' \
    "$bench" 0.05 "$what" >/dev/null 2>&1
  total=$(callgrind_annotate "$out/cg" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}')
  printf '%-50s %12d instructions/op\n' "$what" $((total / calls))
done <<'LIST'
EncodeFrame 256 KiB http.response, own body|20
EncodeFrame 256 KiB http.response, peer body|20
DecodeFrame 256 KiB http.response|20
EncodeFrame 256 KiB torrent.list_result, own body|10
EncodeFrame 256 KiB torrent.list_result, peer body|10
DecodeFrame 256 KiB torrent.list_result|10
LIST
