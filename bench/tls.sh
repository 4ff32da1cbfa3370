#!/usr/bin/env bash
# quorvandel status over https against nginx (TLS, HTTP/2) in front of the
# scripted server, with each source of trust roots: the system's (neither
# SSL_CERT_FILE nor SSL_CERT_DIR set: nginx's certificate is not among them,
# so the run ends in the certificate check, after the roots were loaded), the
# two variables naming the system's own bundle and directory, a bundle file,
# and a directory of plain PEM files. Given a second binary, each case runs
# for both, in turn.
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
port=$(free_port)
nginx_conf "$tls" "listen 127.0.0.1:$port ssl http2;
    ssl_certificate $tls/cert.pem;
    ssl_certificate_key $tls/key.pem;
    location / { proxy_pass http://127.0.0.1:$upstream; }"
run_in "$tls" "$port" /usr/sbin/nginx -p "$tls/" -c "$tls/nginx.conf" -e "$tls/error.log"

unset SSL_CERT_FILE SSL_CERT_DIR
export QUORVANDEL_CONFIG=/nonexistent QUORVANDEL_URL="https://localhost:$port"
bundle=/etc/ssl/certs/ca-certificates.crt
cases=(
  "status, system roots" ""
  "status, the variables naming the system's roots" "SSL_CERT_FILE=$bundle SSL_CERT_DIR=/etc/ssl/certs"
  "status, SSL_CERT_FILE" "SSL_CERT_FILE=$tls/cert.pem"
  "status, SSL_CERT_DIR of plain PEM files" "SSL_CERT_DIR=$tls/roots"
)
if [ -n "$baseline" ]; then
  # Each case against the baseline, run in turn so that the load of a shared
  # machine weighs on both alike.
  for ((i = 0; i < ${#cases[@]}; i += 2)); do
    paired 100 "${cases[i]}" "env ${cases[i + 1]} $build/quorvandel status" \
      "baseline" "env ${cases[i + 1]} $baseline status"
  done
  exit
fi
args=()
for ((i = 0; i < ${#cases[@]}; i += 2)); do
  args+=(-n "${cases[i]}" "env ${cases[i + 1]} $build/quorvandel status")
done
compare -N -i --warmup 10 --runs 100 "${args[@]}"
