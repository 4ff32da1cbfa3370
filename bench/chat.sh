#!/usr/bin/env bash
# chat side by side with curl and jq, against the scripted loopback server:
# stream throughput and its floor, latency of a piece, both into a pipe and
# into a pseudo-terminal, and memory on very long streams. The one-shot ask is
# in queries.sh with the other whole bodies.
# Usage: bench/chat.sh [build dir]
set -eu  # no pipefail: `yes | head` ends yes with SIGPIPE
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
source "$root/bench/lib.sh"
q=$build/quorvandel
export QUORVANDEL_CONFIG=/nonexistent

echo "== throughput: 1,000,000 small values"
values=1000000
{ yes '{"delta":"tok "}' | head -n $values; echo '{"done":true}'; } > "$bench_tmp/million.ndjson"
port=$(start_server "$(file_reply "$bench_tmp/million.ndjson")")
export QUORVANDEL_URL=http://127.0.0.1:$port
compare --warmup 1 --runs 10 --output=pipe \
  -n "quorvandel chat" "$q chat hi" \
  -n "curl -sN | jq -j --unbuffered .delta" \
     "curl -sN -d '{\"message\":\"hi\"}' $QUORVANDEL_URL/api/quorvandel/chat/stream | jq -j --unbuffered .delta" \
  -n "write floor (same write(2) calls)" "$build/bench/write_floor $values 'tok '"
compare --warmup 1 --runs 10 \
  -n "quorvandel chat into a terminal" "$build/bench/on_terminal $q chat hi" \
  -n "write floor into a terminal" "$build/bench/on_terminal $build/bench/write_floor $values 'tok '"

echo "== latency: closing brace to the reader's end of the pipe, 300 values 20 ms apart"
"$build/bench/latency" 300 20 "$q" chat hi
"$build/bench/latency" 300 20 curl -sN
"$build/bench/latency" --terminal 300 20 "$q" chat hi

echo "== latency of the first piece into a pseudo-terminal, median of 30 runs"
# After 20 ms no waiting line is drawn; after 700 ms one is, and erased
# before the piece.
for first in 20 700; do
  for ((i = 0; i < 30; i++)); do
    TERM=xterm "$build/bench/latency" --terminal --first-after "$first" 1 0 "$q" chat hi
  done | sed -n 's/.*p50 \([0-9]*\) us.*/\1/p' | sort -n |
    awk -v first="$first" '{ v[NR] = $1 } END { printf "first piece after %d ms: median %d us, max %d us\n", first, v[int((NR + 1) / 2)], v[NR] }'
done

echo "== memory: peak RSS"
{ yes "{\"delta\":\"$(head -c 1000 /dev/zero | tr '\0' 'x')\"}" | head -n 1000000; echo '{"done":true}'; } \
  > "$bench_tmp/gigabyte.ndjson"
port=$(start_server "$(file_reply "$bench_tmp/gigabyte.ndjson")")
echo "1 GB stream: $(QUORVANDEL_URL=http://127.0.0.1:$port peak_rss "$q" chat hi) KiB"
rm "$bench_tmp/gigabyte.ndjson"
{ printf '{"delta":"a","skipped":"'; head -c 104857600 /dev/zero | tr '\0' 'x'; printf '"}\n{"done":true}\n'; } \
  > "$bench_tmp/skipped.ndjson"
port=$(start_server "$(file_reply "$bench_tmp/skipped.ndjson")")
echo "100 MB skipped value: $(QUORVANDEL_URL=http://127.0.0.1:$port peak_rss "$q" chat hi) KiB"
rm "$bench_tmp/skipped.ndjson"
