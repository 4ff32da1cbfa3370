# Shared by the benchmark scripts: loopback servers started here and stopped
# on exit, nginx's configuration, and peak memory of one run.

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

# A 200 reply whose body is the file, with its length declared.
file_reply() {
  printf 'reply\nsend HTTP/1.1 200 OK\\r\\nContent-Length: %d\\r\\n\\r\\n\nfile %s\n' "$(stat -c %s "$1")" "$1"
}

# A port on 127.0.0.1 that was free a moment ago.
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Starts a server in the background with its pid in DIR/pid, where the trap
# above finds it, and waits until PORT accepts connections.
# Usage: run_in DIR PORT COMMAND...
run_in() {
  local dir=$1 port=$2
  shift 2
  "$@" > "$dir/out" 2>&1 &
  echo $! > "$dir/pid"
  local i
  for ((i = 0; i < 200; i++)); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return
    kill -0 "$(cat "$dir/pid")" 2>/dev/null || break
    sleep 0.05
  done
  echo "server in $dir did not start:" >&2
  cat "$dir/out" >&2
  exit 1
}

# An nginx.conf in DIR for nginx in the foreground, its files in DIR, with
# one server block holding the given lines.
# Usage: nginx_conf DIR SERVER_LINES
nginx_conf() {
  cat > "$1/nginx.conf" <<EOF
daemon off;
master_process off;
$([ "$(id -u)" = 0 ] && echo "user root;")
pid $1/nginx.pid;
error_log $1/error.log warn;
events { worker_connections 256; }
http {
  access_log off;
  server {
    $2
  }
}
EOF
}

# A port on 127.0.0.1 where nothing listens: a server's, once it has stopped.
closed_port() {
  local dir port
  dir=$(mktemp -d -p "$bench_tmp")
  printf 'reply\nclose\n' > "$dir/script"
  "$build/tests/scripted_server" "$dir/script" "$dir" > "$dir/port" &
  local pid=$!
  while [ ! -s "$dir/port" ]; do sleep 0.05; done
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  head -n 1 "$dir/port"
}

# Wall time of two commands run in turn, A B B A A B ..., so that the
# machine's drift touches both alike and neither gains from its place in a
# pair (the second of two processes that fill fresh memory runs faster on
# this VM); their output goes nowhere and their exit status is ignored (a
# refused connection fails). Prints the median of each and the median of A/B
# taken pair by pair.
# Usage: paired RUNS NAME_A COMMAND_A NAME_B COMMAND_B (commands as shell text)
paired() {
  local runs=$1 name_a=$2 cmd_a=$3 name_b=$4 cmd_b=$5 i t0 t1 t2
  for ((i = 0; i < 3; i++)); do eval "$cmd_a" &>/dev/null || :; eval "$cmd_b" &>/dev/null || :; done
  for ((i = 0; i < runs; i++)); do
    if ((i % 2)); then
      t0=$EPOCHREALTIME
      eval "$cmd_b" &>/dev/null || :
      t1=$EPOCHREALTIME
      eval "$cmd_a" &>/dev/null || :
      t2=$EPOCHREALTIME
      echo "$t1 $t2 $t0 $t1"
    else
      t0=$EPOCHREALTIME
      eval "$cmd_a" &>/dev/null || :
      t1=$EPOCHREALTIME
      eval "$cmd_b" &>/dev/null || :
      t2=$EPOCHREALTIME
      echo "$t0 $t1 $t1 $t2"
    fi
  done | awk -v a="$name_a" -v b="$name_b" '
    function median(v, n,   i, j, t) {
      for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
      return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    { ta[NR] = $2 - $1; tb[NR] = $4 - $3; r[NR] = ta[NR] / tb[NR] }
    END { printf "%s: %.1f ms, %s: %.1f ms, ratio %.2f (median of %d pairs)\n", a, median(ta, NR) * 1000, b, median(tb, NR) * 1000, median(r, NR), NR }'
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
