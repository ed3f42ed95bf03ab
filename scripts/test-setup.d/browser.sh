#!/usr/bin/env bash
# Installs the dashboard browser test's npm packages (playwright-core) from its
# lock file. A quick no-op when node_modules matches the lock file.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir="$root/companion/internal/local/webui/browser_test"
stamp="$dir/node_modules/.lock-sha256"

if ! command -v npm >/dev/null 2>&1; then
  echo "browser test: npm not found; the dashboard browser test will be skipped"
  exit 0
fi

want=$(sha256sum "$dir/package-lock.json" | cut -d' ' -f1)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
  exit 0
fi

echo "browser test: installing npm packages in ${dir#"$root"/}"
(cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
echo "$want" > "$stamp"
