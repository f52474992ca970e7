#!/usr/bin/env bash
# Serves the demo SCADA page on loopback while the program runs, then stops it.
set -euo pipefail
port="$1"
program="$2"
here="$(cd "$(dirname "$0")" && pwd)"
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$here/site" >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
# Wait until the server answers, so the window does not open on an error page.
for _ in $(seq 50); do
  if python3 -c "import urllib.request,sys; urllib.request.urlopen('http://127.0.0.1:$port/', timeout=1)" 2>/dev/null; then break; fi
  sleep 0.1
done
"$program"
