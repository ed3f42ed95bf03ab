#!/usr/bin/env bash
# Passes the companion's log (standard input) through unchanged and puts one
# line with the dashboard's address in front of it, as soon as the runtime has
# started:
#
#   Dashboard: http://127.0.0.1:46901 (Ctrl-C stops the companion)
#
# The lines logged before the start are held back until then, so that line
# comes first. Nothing is added when the runtime does not start or serves no
# dashboard. Ctrl-C is meant for the companion: this filter ignores it, so the
# companion's last lines still pass through while it stops.
set -uo pipefail
trap '' INT

# The address people open: a wildcard listener is reached as localhost here
# and by the server's own address from other devices.
display() {
  local addr=$1 host port
  port=${addr##*:}
  host=${addr%:*}
  case $host in
    0.0.0.0 | '[::]' | '')
      echo "http://localhost:$port on this machine or http://<server-ip>:$port from another device on your LAN" ;;
    *) echo "http://$addr" ;;
  esac
}

held=()
announced=0
flush() {
  if ((${#held[@]})); then printf '%s\n' "${held[@]}"; fi
  held=()
  announced=1
}

while IFS= read -r line || [ -n "$line" ]; do
  if ((announced)); then
    printf '%s\n' "$line"
    continue
  fi
  held+=("$line")
  case $line in
    *'"msg":"companion runtime started"'*)
      addr=$(sed -n 's/.*"admin_address":"\([^"]*\)".*/\1/p' <<<"$line")
      if [ -n "$addr" ]; then echo "Dashboard: $(display "$addr") (Ctrl-C stops the companion)"; fi
      flush ;;
  esac
  # Something else than a start: stop holding lines back.
  if ((${#held[@]} >= 200)); then flush; fi
done
flush
