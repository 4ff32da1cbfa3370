#!/usr/bin/env bash
# chat and ask side by side with curl and jq, against the scripted loopback
# server: stream throughput and its floor, latency of a piece, both into a
# pipe and into a pseudo-terminal, memory on very long streams, and a 50 MB
# one-shot answer.
# Usage: bench/chat.sh [build dir]
set -eu  # no pipefail: `yes | head` ends yes with SIGPIPE
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
source "$root/bench/lib.sh"
q=$build/quorvandel
export QUORVANDEL_CONFIG=/nonexistent

# A 200 reply whose body is the file, with its length declared.
file_reply() {
  printf 'reply\nsend HTTP/1.1 200 OK\\r\\nContent-Length: %d\\r\\n\\r\\n\nfile %s\n' "$(stat -c %s "$1")" "$1"
}

echo "== throughput: 1,000,000 small values"
values=1000000
{ yes '{"delta":"tok "}' | head -n $values; echo '{"done":true}'; } > "$bench_tmp/million.ndjson"
port=$(start_server "$(file_reply "$bench_tmp/million.ndjson")")
export QUORVANDEL_URL=http://127.0.0.1:$port
compare --warmup 1 --runs 10 \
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

echo "== ask: a 50 MB answer"
pattern='Lorem ipsum \"dolor\" sit amet, caf\u00e9 \u00fcber na\u00efve \ud83d\ude00 text\n'
{ printf '{"model":"m","message":"'; yes "$pattern" | head -n $((50 * 1048576 / ${#pattern})) | tr -d '\n'
  printf '"}'; } > "$bench_tmp/answer.json"
port=$(start_server "$(file_reply "$bench_tmp/answer.json")")
export QUORVANDEL_URL=http://127.0.0.1:$port
compare --warmup 1 --runs 10 \
  -n "quorvandel ask" "$q ask hi" \
  -n "curl -s | jq -r .message" "curl -s -d '{\"message\":\"hi\"}' $QUORVANDEL_URL/api/quorvandel/chat | jq -r .message"
echo "body: $(stat -c %s "$bench_tmp/answer.json") bytes; peak RSS of ask: $(peak_rss "$q" ask hi) KiB"
