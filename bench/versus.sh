#!/usr/bin/env bash
# This build against another binary of the client (an earlier build, say),
# each pair run in turn against the scripted loopback server: start-up
# (status against a closed port), models on a 100 MiB body, and chat on
# 1,000,000 small values, all written to /dev/null.
# Usage: bench/versus.sh BASELINE_BINARY [build dir] [runs]
set -eu  # no pipefail: `yes | head` ends yes with SIGPIPE
root=$(cd "$(dirname "$0")/.." && pwd)
baseline=${1:?usage: bench/versus.sh BASELINE_BINARY [build dir] [runs]}
build=${2:-$root/build}
runs=${3:-30}
source "$root/bench/lib.sh"
q=$build/quorvandel
export QUORVANDEL_CONFIG=/nonexistent

echo "== start-up: status against a closed loopback port"
export QUORVANDEL_URL="http://127.0.0.1:$(closed_port)"
paired $((runs * 3)) "this build" "$q status" "baseline" "$baseline status"

echo "== models: a 100 MiB body"
line='{"name":"qwen3-coder:30b","size":12345678901,"family":"qwen3x"}'  # 63 bytes, then \n
big=$(start_server "reply
send HTTP/1.1 200 OK\r\nContent-Length: $((1638400 * 64))\r\n\r\n
repeat 1638400 $line\n")
export QUORVANDEL_URL="http://127.0.0.1:$big"
paired "$runs" "this build" "$q models" "baseline" "$baseline models"

echo "== chat: 1,000,000 small values"
{ yes '{"delta":"tok "}' | head -n 1000000; echo '{"done":true}'; } > "$bench_tmp/million.ndjson"
export QUORVANDEL_URL="http://127.0.0.1:$(start_server "$(file_reply "$bench_tmp/million.ndjson")")"
paired "$runs" "this build" "$q chat hi" "baseline" "$baseline chat hi"
