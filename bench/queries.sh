#!/usr/bin/env bash
# The server queries side by side with curl, against the scripted loopback
# server: a small status body, and a 100 MB models body (time and peak RSS).
# Usage: bench/queries.sh [build dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
source "$root/bench/lib.sh"

small=$(start_server "$(scripted_reply '{"status":"ok","uptime":12345}')")
line='{"name":"qwen3-coder:30b","size":12345678901,"family":"qwen3x"}'  # 63 bytes, then \n
big=$(start_server "reply
send HTTP/1.1 200 OK\r\nContent-Length: $((1638400 * 64))\r\n\r\n
repeat 1638400 $line\n")

export QUORVANDEL_CONFIG=/nonexistent QUORVANDEL_URL="http://127.0.0.1:$small"
compare -N --warmup 10 --runs 200 \
  -n "quorvandel status" "$build/quorvandel status" \
  -n "curl -s" "curl -s http://127.0.0.1:$small/api/quorvandel/status"

export QUORVANDEL_URL="http://127.0.0.1:$big"
compare -N --warmup 2 --runs 15 \
  -n "quorvandel models (100 MB)" "$build/quorvandel models" \
  -n "curl -s -o /dev/null (100 MB)" "curl -s -o /dev/null http://127.0.0.1:$big/api/quorvandel/models"
echo "peak RSS, quorvandel models (100 MB): $(peak_rss "$build/quorvandel" models) KiB"
echo "peak RSS, curl -s -o /dev/null (100 MB): $(peak_rss curl -s -o /dev/null "http://127.0.0.1:$big/") KiB"
