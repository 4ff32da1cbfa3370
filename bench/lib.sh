# Shared by the benchmark scripts: loopback servers started here and stopped
# on exit, and peak memory of one run.

bench_tmp=$(mktemp -d)
# start_server runs in a command substitution, so the pids go to files.
trap 'cat "$bench_tmp"/*/pid 2>/dev/null | xargs -r kill 2>/dev/null; rm -rf "$bench_tmp"' EXIT

# A script of one 200 reply with the given body, repeated for every request.
scripted_reply() {
  local body=$1
  printf 'reply\nsend HTTP/1.1 200 OK\\r\\nContent-Length: %d\\r\\n\\r\\n%s\n' "${#body}" "$body"
}

# Starts the scripted server on a free port with the given script and prints
# the port. Requests are logged under a throw-away directory.
start_server() {
  local dir
  dir=$(mktemp -d -p "$bench_tmp")
  printf '%s\n' "$1" > "$dir/script"
  "$build/tests/scripted_server" "$dir/script" "$dir" > "$dir/port" &
  echo $! > "$dir/pid"
  while [ ! -s "$dir/port" ]; do sleep 0.05; done
  head -n 1 "$dir/port"
}

# Peak resident memory of one run, in KiB; the output goes nowhere.
peak_rss() {
  /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1
}

# hyperfine, then the median of each command from its JSON export.
compare() {
  local json
  json=$(mktemp -p "$bench_tmp")
  hyperfine --export-json "$json" "$@"
  jq -r '.results[] | "median \(.median * 1000 | . * 10 | round / 10) ms: \(.command)"' "$json"
}
