#!/usr/bin/env bash
# The run command's first line: scripts/dashboard-line.sh in front of the real
# companion prints the dashboard's address before the log, keeps every log
# line, and lets the companion stop cleanly on Ctrl-C.
#
#   dashboard_line_test.sh <companion-program> <dashboard-line.sh>
set -uo pipefail
program=$1
filter=$2
work=$(mktemp -d /tmp/vc-dashboard-line-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
expect_eq() {  # what, got, want
  if [ "$2" != "$3" ]; then fail "$1: got [$2], want [$3]"; fi
}

# Addresses as the log reports them, and runs that never start.
wild='http://localhost:46901 on this machine or http://<server-ip>:46901 from another device on your LAN'
while IFS='|' read -r input want; do
  got=$(printf '%b' "$input" | bash "$filter" | head -n 1)
  expect_eq "first line for $input" "$got" "$want"
done <<EOF
{"msg":"companion runtime started","admin_address":"127.0.0.1:46901"}\n|Dashboard: http://127.0.0.1:46901 (Ctrl-C stops the companion)
{"msg":"companion config saved"}\n{"msg":"companion runtime started","admin_address":"0.0.0.0:46901"}\n|Dashboard: $wild (Ctrl-C stops the companion)
{"msg":"companion runtime started","admin_address":"[::]:46901"}\n|Dashboard: $wild (Ctrl-C stops the companion)
{"msg":"companion runtime started","admin_address":""}\n|{"msg":"companion runtime started","admin_address":""}
Velmarin Connect Companion\n\nUsage:\n|Velmarin Connect Companion
EOF
expect_eq "lines kept" "$(printf 'a\nb\n{"msg":"companion runtime started","admin_address":"[::1]:1"}\nc' | bash "$filter")" \
  "$(printf 'Dashboard: http://[::1]:1 (Ctrl-C stops the companion)\na\nb\n{"msg":"companion runtime started","admin_address":"[::1]:1"}\nc')"

# The real companion on a fresh data folder; SIGINT reaches both processes,
# as Ctrl-C does, and the companion's stop lines still come through.
mkfifo "$work/log"
HOME=$work VELMARIN_CONNECT_DATA_DIR=$work/data NO_COLOR=1 \
  "$program" run -admin-listen 127.0.0.1:0 -platform linux_desktop >"$work/log" 2>"$work/err" &
companion=$!
pids+=("$companion")
bash "$filter" <"$work/log" >"$work/out" &
filter_pid=$!
pids+=("$filter_pid")
for _ in $(seq 200); do
  grep -q '"msg":"companion runtime started"' "$work/out" 2>/dev/null && break
  sleep 0.05
done
kill -INT "$filter_pid" "$companion"
wait "$companion"
expect_eq "companion exit status" "$?" 0
wait "$filter_pid"
expect_eq "filter exit status" "$?" 0

first=$(head -n 1 "$work/out")
address=$(grep -o '"msg":"companion runtime started".*"admin_address":"[^"]*"' "$work/out" | sed 's/.*"admin_address":"\([^"]*\)"/\1/')
case $address in
  127.0.0.1:[1-9]*) ;;
  *) fail "no bound admin address in the log: [$address]" ;;
esac
expect_eq "first line" "$first" "Dashboard: http://$address (Ctrl-C stops the companion)"
expect_eq "human lines" "$(grep -vc '^{' "$work/out")" 1
grep -q '"msg":"companion runtime stopped"' "$work/out" || fail "the stop was not logged: $(cat "$work/out")"
grep -q '"default_config_created":true' "$work/out" || fail "the run did not report the config it created"
expect_eq "standard error" "$(cat "$work/err")" ""

if ((failures)); then exit 1; fi
echo "dashboard line test passed"
