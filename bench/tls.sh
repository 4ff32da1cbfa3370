#!/usr/bin/env bash
# quorvandel status over https against nginx (TLS, HTTP/2) in front of the
# scripted server, with each source of trust roots: the system's (neither
# SSL_CERT_FILE nor SSL_CERT_DIR set: nginx's certificate is not among them,
# so the run ends in the certificate check, after the roots were loaded), the
# two variables naming the system's own bundle and directory, a bundle file,
# and a directory of plain PEM files. Given a second binary, the system's
# case runs for both, side by side.
# Usage: bench/tls.sh [build dir] [baseline binary]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
baseline=${2:-}
source "$root/bench/lib.sh"

upstream=$(start_server "$(scripted_reply '{"status":"ok","uptime":12345}')")

tls=$(mktemp -d -p "$bench_tmp")
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -subj /CN=localhost -addext subjectAltName=DNS:localhost \
  -keyout "$tls/key.pem" -out "$tls/cert.pem" 2>/dev/null
mkdir "$tls/roots" && cp "$tls/cert.pem" "$tls/roots/mine.pem"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat > "$tls/nginx.conf" <<EOF
daemon off;
master_process off;
$([ "$(id -u)" = 0 ] && echo "user root;")
pid $tls/nginx.pid;
error_log $tls/error.log warn;
events { worker_connections 256; }
http {
  access_log off;
  server {
    listen 127.0.0.1:$port ssl http2;
    ssl_certificate $tls/cert.pem;
    ssl_certificate_key $tls/key.pem;
    location / { proxy_pass http://127.0.0.1:$upstream; }
  }
}
EOF
/usr/sbin/nginx -p "$tls/" -c "$tls/nginx.conf" -e "$tls/error.log" >/dev/null 2>&1 &
echo $! > "$tls/pid"
until (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do sleep 0.05; done

unset SSL_CERT_FILE SSL_CERT_DIR
export QUORVANDEL_CONFIG=/nonexistent QUORVANDEL_URL="https://localhost:$port"
system=(-n "status, system roots" "$build/quorvandel status")
[ -n "$baseline" ] && system+=(-n "status, system roots, baseline" "$baseline status")
bundle=/etc/ssl/certs/ca-certificates.crt
compare -N -i --warmup 10 --runs 100 "${system[@]}" \
  -n "status, the variables naming the system's roots" \
  "env SSL_CERT_FILE=$bundle SSL_CERT_DIR=/etc/ssl/certs $build/quorvandel status" \
  -n "status, SSL_CERT_FILE" "env SSL_CERT_FILE=$tls/cert.pem $build/quorvandel status" \
  -n "status, SSL_CERT_DIR of plain PEM files" "env SSL_CERT_DIR=$tls/roots $build/quorvandel status"
