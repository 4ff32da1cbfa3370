#!/usr/bin/env bash
# The whole-body commands side by side with curl, against the scripted
# loopback server, each pair run in turn: start-up (a refused connection), a
# small status body, a 100 MiB models body (against curl and against the
# floor of reading a reply into memory, bench/read_floor) and a 50 MB ask
# answer (against curl | jq); peak RSS of the big ones.
# Usage: bench/queries.sh [build dir] [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-30}
source "$root/bench/lib.sh"
q=$build/quorvandel
export QUORVANDEL_CONFIG=/nonexistent

echo "== start-up: status against a closed loopback port"
closed=$(closed_port)
export QUORVANDEL_URL="http://127.0.0.1:$closed"
paired $((runs * 3)) "quorvandel status" "$q status" \
  "curl -s" "curl -s $QUORVANDEL_URL/api/quorvandel/status"

echo "== status: a small body"
small=$(start_server "$(scripted_reply '{"status":"ok","uptime":12345}')")
export QUORVANDEL_URL="http://127.0.0.1:$small"
paired $((runs * 3)) "quorvandel status" "$q status" \
  "curl -s" "curl -s $QUORVANDEL_URL/api/quorvandel/status"

echo "== models: a 100 MiB body, written to /dev/null"
line='{"name":"qwen3-coder:30b","size":12345678901,"family":"qwen3x"}'  # 63 bytes, then \n
big=$(start_server "reply
send HTTP/1.1 200 OK\r\nContent-Length: $((1638400 * 64))\r\n\r\n
repeat 1638400 $line\n")
export QUORVANDEL_URL="http://127.0.0.1:$big"
paired "$runs" "quorvandel models" "$q models" \
  "curl -s" "curl -s $QUORVANDEL_URL/api/quorvandel/models"
paired "$runs" "quorvandel models" "$q models" \
  "floor" "$build/bench/read_floor $big /api/quorvandel/models"
echo "peak RSS, quorvandel models: $(peak_rss "$q" models) KiB"
echo "peak RSS, floor: $(peak_rss "$build/bench/read_floor" "$big" /api/quorvandel/models) KiB"
echo "peak RSS, curl -s: $(peak_rss curl -s "$QUORVANDEL_URL/api/quorvandel/models") KiB"

echo "== ask: a 50 MB answer"
pattern='Lorem ipsum \"dolor\" sit amet, caf\u00e9 \u00fcber na\u00efve \ud83d\ude00 text\n'
{ printf '{"model":"m","message":"'; yes "$pattern" | head -n $((50 * 1048576 / ${#pattern})) | tr -d '\n'
  printf '"}'; } > "$bench_tmp/answer.json" || true  # yes ends with SIGPIPE under pipefail
port=$(start_server "$(file_reply "$bench_tmp/answer.json")")
export QUORVANDEL_URL=http://127.0.0.1:$port
paired "$runs" "quorvandel ask" "$q ask hi" \
  "curl -s | jq -r .message" "curl -s -d '{\"message\":\"hi\"}' $QUORVANDEL_URL/api/quorvandel/chat | jq -r .message"
echo "body: $(stat -c %s "$bench_tmp/answer.json") bytes; peak RSS of ask: $(peak_rss "$q" ask hi) KiB"
