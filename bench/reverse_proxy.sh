#!/usr/bin/env bash
# When does each piece of a slow chat stream reach `quorvandel chat`, and
# `curl -N` with and without --compressed, through the reverse proxies of
# Debian 12 with their usual settings? An upstream on loopback writes four
# pieces 0.5 s apart (p1 at 0.5 s ... p4 at 2.0 s) and the end mark at 2.5 s;
# each row gives the seconds at which p1 to p4 reached each client. A proxy
# that passes the stream shows 0.5 1.0 1.5 2.0, one that holds it 2.5 for all.
# The last rows check squid as the client's forward proxy.
#
# Needs the Debian packages nginx haproxy lighttpd caddy apache2 squid, and
# python3, curl and openssl. It starts each server itself on a free port of
# 127.0.0.1 with a configuration of its own, never as a system service, and
# stops it by its pid. Run as root: it runs in a network namespace of its own,
# where nothing but loopback exists.
# Usage: bench/reverse_proxy.sh [build dir [server...]]  (e.g. build nginx squid)
set -euo pipefail
if [ -z "${REVERSE_PROXY_NETNS:-}" ]; then
  exec unshare --net env REVERSE_PROXY_NETNS=1 bash "$0" "$@"
fi
ip link set lo up
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
servers=" ${*:2} "
source "$root/bench/lib.sh"
# squid and apache2 drop root for their workers, which open files in here.
chmod 755 "$bench_tmp"
export QUORVANDEL_CONFIG=/nonexistent

stop_in() {
  local pid
  pid=$(cat "$1/pid")
  kill "$pid" 2>/dev/null || :
  wait "$pid" 2>/dev/null || :
  rm "$1/pid"
}

# The upstream: the stream endpoint's reply as an assistant server writes it,
# chunked to HTTP/1.1 requests and ended by closing to HTTP/1.0 ones.
upstream_py='
import http.server, sys, time
class Stream(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        chunked = self.request_version == "HTTP/1.1"
        self.send_response(200)
        self.send_header("Content-Type", "application/x-ndjson")
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        for value in [b"{\"delta\":\"p%d \"}\n" % i for i in range(1, 5)] + [b"{\"done\":true}\n"]:
            time.sleep(0.5)
            self.wfile.write(b"%x\r\n%s\r\n" % (len(value), value) if chunked else value)
        if chunked:
            self.wfile.write(b"0\r\n\r\n")
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Stream)
server.serve_forever()
'

# Runs a command and prints the seconds from its start until p1, p2, p3 and
# p4 first appeared on its standard output ("-" for never), then its first
# line of standard error when it failed.
stamp_py='
import os, subprocess, sys, time
start = time.monotonic()
child = subprocess.Popen(sys.argv[1:], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
marks, seen, out = [b"p1", b"p2", b"p3", b"p4"], {}, b""
while data := os.read(child.stdout.fileno(), 65536):
    out += data
    now = time.monotonic() - start
    for mark in marks:
        seen.setdefault(mark, now) if mark in out else None
err = child.stderr.read().decode(errors="replace").splitlines()
status = child.wait()
print(" ".join("%4.2f" % seen[m] if m in seen else "   -" for m in marks), end="")
print("  (exit %d: %s)" % (status, err[0] if err else "") if status else "")
'

# The three clients at once against BASE_URL; one row.
# Usage: measure LABEL BASE_URL [env assignments for the clients...]
measure() {
  local label=$1 url=$2 dir
  shift 2
  dir=$(mktemp -d -p "$bench_tmp")
  local curl=(curl -sS -N -d '{"message":"hi"}' -H 'Content-Type: application/json' "$url/api/quorvandel/chat/stream")
  local pids=()
  env "$@" QUORVANDEL_URL="$url" python3 -c "$stamp_py" "$build/quorvandel" chat hi > "$dir/chat" &
  pids+=($!)
  env "$@" python3 -c "$stamp_py" "${curl[@]}" --compressed -D "$dir/head" > "$dir/gzip" &
  pids+=($!)
  env "$@" python3 -c "$stamp_py" "${curl[@]}" > "$dir/plain" &
  pids+=($!)
  wait "${pids[@]}"
  local coding
  coding=$(sed -n 's/^content-encoding: *\([^\r]*\).*/, \1/ip' "$dir/head")
  printf '%s\n    quorvandel chat          %s\n    curl -N --compressed     %s\n    curl -N                  %s\n' \
    "$label" "$(cat "$dir/chat")" "$(cat "$dir/gzip")$coding" "$(cat "$dir/plain")"
}

upstream_port=$(free_port)
upstream_dir=$(mktemp -d -p "$bench_tmp")
run_in "$upstream_dir" "$upstream_port" python3 -c "$upstream_py" "$upstream_port"
upstream=127.0.0.1:$upstream_port
# Whether the named server's rows are wanted: all are when none was named.
want() {
  [ "$servers" = "  " ] || [[ $servers == *" $1 "* ]]
}

echo "== seconds until p1 p2 p3 p4 arrived (sent at 0.5 1.0 1.5 2.0, end at 2.5)"
measure "no proxy" "http://$upstream"

# Each proxy_* function writes its configuration with the given extra lines,
# starts the server and measures one row.
# Usage: proxy_NAME LABEL [configuration lines]

proxy_nginx() {
  local dir port
  dir=$(mktemp -d -p "$bench_tmp")
  port=$(free_port)
  nginx_conf "$dir" "listen 127.0.0.1:$port;
    location /api/quorvandel/ {
      proxy_pass http://$upstream;
      ${2-}
    }"
  run_in "$dir" "$port" nginx -p "$dir/" -c "$dir/nginx.conf" -e "$dir/error.log"
  measure "nginx $(nginx -v 2>&1 | sed 's/.*\///'): $1" "http://127.0.0.1:$port"
  stop_in "$dir"
}

proxy_haproxy() {
  local dir port
  dir=$(mktemp -d -p "$bench_tmp")
  port=$(free_port)
  cat > "$dir/haproxy.cfg" <<EOF
defaults
  mode http
  timeout connect 5s
  timeout client 300s
  timeout server 300s
frontend chat
  bind 127.0.0.1:$port
  default_backend assistant
backend assistant
  ${2-}
  server upstream $upstream
EOF
  run_in "$dir" "$port" haproxy -db -f "$dir/haproxy.cfg"
  measure "haproxy $(haproxy -v | sed -n '1s/HAProxy version \([^ ]*\).*/\1/p'): $1" "http://127.0.0.1:$port"
  stop_in "$dir"
}

proxy_lighttpd() {
  local dir port
  dir=$(mktemp -d -p "$bench_tmp")
  port=$(free_port)
  cat > "$dir/lighttpd.conf" <<EOF
server.modules = ("mod_proxy", "mod_deflate")
server.document-root = "$dir"
server.bind = "127.0.0.1"
server.port = $port
server.errorlog = "$dir/error.log"
proxy.server = ("/api/quorvandel/" => (("host" => "127.0.0.1", "port" => $upstream_port)))
${2-}
EOF
  run_in "$dir" "$port" lighttpd -D -f "$dir/lighttpd.conf"
  measure "lighttpd $(lighttpd -v | sed -n 's/lighttpd\/\([^ ]*\).*/\1/p'): $1" "http://127.0.0.1:$port"
  stop_in "$dir"
}

proxy_caddy() {
  local dir port
  dir=$(mktemp -d -p "$bench_tmp")
  port=$(free_port)
  cat > "$dir/Caddyfile" <<EOF
{
  admin off
  storage file_system $dir/data
}
http://127.0.0.1:$port {
  ${2-}
  reverse_proxy $upstream
}
EOF
  run_in "$dir" "$port" env HOME="$dir" XDG_CONFIG_HOME="$dir" XDG_DATA_HOME="$dir" \
    caddy run --config "$dir/Caddyfile" --adapter caddyfile
  measure "caddy $(caddy version | cut -d' ' -f1): $1" "http://127.0.0.1:$port"
  stop_in "$dir"
}

proxy_apache2() {
  local dir port modules=/usr/lib/apache2/modules
  dir=$(mktemp -d -p "$bench_tmp")
  port=$(free_port)
  cat > "$dir/apache2.conf" <<EOF
ServerRoot /etc/apache2
ServerName 127.0.0.1
DefaultRuntimeDir $dir
PidFile $dir/apache2.pid
ErrorLog $dir/error.log
User www-data
Group www-data
Listen 127.0.0.1:$port
LoadModule mpm_event_module $modules/mod_mpm_event.so
LoadModule authz_core_module $modules/mod_authz_core.so
LoadModule filter_module $modules/mod_filter.so
LoadModule deflate_module $modules/mod_deflate.so
LoadModule proxy_module $modules/mod_proxy.so
LoadModule proxy_http_module $modules/mod_proxy_http.so
Include /etc/apache2/mods-available/deflate.conf
ProxyPass /api/quorvandel/ http://$upstream/api/quorvandel/
${2-}
EOF
  run_in "$dir" "$port" apache2 -d /etc/apache2 -f "$dir/apache2.conf" -DFOREGROUND
  measure "apache2 $(apache2 -v | sed -n 's/.*Apache\/\([^ ]*\).*/\1/p'): $1" "http://127.0.0.1:$port"
  stop_in "$dir"
}

if want nginx; then
  proxy_nginx "defaults"
  proxy_nginx "proxy_http_version 1.1" "proxy_http_version 1.1;"
  proxy_nginx "proxy_http_version 1.1, gzip on (gzip_types: text/html only)" "proxy_http_version 1.1; gzip on;"
  proxy_nginx "proxy_http_version 1.1, gzip on, gzip_types application/x-ndjson" \
    "proxy_http_version 1.1; gzip on; gzip_types application/x-ndjson;"
  proxy_nginx "proxy_buffering off" "proxy_buffering off;"
  proxy_nginx "proxy_buffering off, gzip on, gzip_types application/x-ndjson" \
    "proxy_buffering off; gzip on; gzip_types application/x-ndjson;"
fi
if want haproxy; then
  proxy_haproxy "defaults"
  proxy_haproxy "compression algo gzip (compression type: all)" "compression algo gzip"
  proxy_haproxy "compression algo gzip, compression type application/x-ndjson" \
    "compression algo gzip
    compression type application/x-ndjson"
fi
if want lighttpd; then
  proxy_lighttpd "defaults"
  proxy_lighttpd "server.stream-response-body = 1" "server.stream-response-body = 1"
  proxy_lighttpd "server.stream-response-body = 2" "server.stream-response-body = 2"
  proxy_lighttpd "server.stream-response-body = 2, deflate.mimetypes application/x-ndjson" \
    "server.stream-response-body = 2
deflate.mimetypes = (\"application/x-ndjson\")
deflate.allowed-encodings = (\"gzip\")"
fi
if want caddy; then
  proxy_caddy "defaults"
  proxy_caddy "encode gzip" "encode gzip"
  proxy_caddy "encode gzip, minimum_length 1" "encode gzip {
    minimum_length 1
  }"
  proxy_caddy "encode gzip for application/x-ndjson, minimum_length 1" \
    "encode gzip {
    minimum_length 1
    match {
      header Content-Type application/x-ndjson*
    }
  }"
fi
if want apache2; then
  proxy_apache2 "mod_proxy_http, mod_deflate with Debian's deflate.conf"
  proxy_apache2 "mod_proxy_http, mod_deflate also for application/x-ndjson" \
    "AddOutputFilterByType DEFLATE application/x-ndjson"
fi

# squid as the client's forward proxy. The upstream goes by a name that only
# squid's hosts file knows (the client sends loopback addresses direct), and
# https reaches it through nginx with a certificate of its own. The access
# rules are those of Debian's squid.conf, after the given lines.
# Usage: proxy_squid LABEL URL [configuration lines]
proxy_squid() {
  local dir port
  dir=$(mktemp -d -p "$bench_tmp")
  chmod 777 "$dir"
  port=$(free_port)
  echo "127.0.0.1 upstream.test" > "$dir/hosts"
  cat > "$dir/squid.conf" <<EOF
http_port 127.0.0.1:$port
pid_filename $dir/squid.pid
cache_log $dir/cache.log
access_log none
cache deny all
coredump_dir $dir
hosts_file $dir/hosts
dns_nameservers 127.0.0.1
shutdown_lifetime 0 seconds
${3-}
$(grep -E '^(acl|http_access)' /etc/squid/squid.conf)
EOF
  run_in "$dir" "$port" squid -N -f "$dir/squid.conf"
  measure "squid $(squid -v | sed -n 's/.*Version \([^ ]*\).*/\1/p'): $1" "$2" \
    http_proxy="http://127.0.0.1:$port" https_proxy="http://127.0.0.1:$port" SSL_CERT_FILE="$tls/cert.pem" CURL_CA_BUNDLE="$tls/cert.pem"
  stop_in "$dir"
}

if want squid; then
  tls=$(mktemp -d -p "$bench_tmp")
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj /CN=upstream.test -addext subjectAltName=DNS:upstream.test \
    -keyout "$tls/key.pem" -out "$tls/cert.pem" 2>/dev/null
  tls_port=$(free_port)
  nginx_conf "$tls" "listen 127.0.0.1:$tls_port ssl;
    ssl_certificate $tls/cert.pem;
    ssl_certificate_key $tls/key.pem;
    location / { proxy_pass http://$upstream; proxy_buffering off; }"
  run_in "$tls" "$tls_port" nginx -p "$tls/" -c "$tls/nginx.conf" -e "$tls/error.log"
  proxy_squid "http" "http://upstream.test:$upstream_port"
  proxy_squid "https to port $tls_port (CONNECT)" "https://upstream.test:$tls_port"
  proxy_squid "https to port $tls_port (CONNECT), acl SSL_ports port $tls_port" \
    "https://upstream.test:$tls_port" "acl SSL_ports port $tls_port"
  stop_in "$tls"
fi
