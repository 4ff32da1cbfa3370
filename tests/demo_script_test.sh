#!/bin/sh
# scripts/demo, as `make demo` runs it: every command against the demo
# server, each with its output, and the server stopped afterwards.
# Usage: demo_script_test.sh SOURCE_DIR BUILD_DIR
set -eu
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
sh "$1/scripts/demo" "$2" > "$tmp/out" 2> "$tmp/err" || status=$?
port=$(sed -n 's|^demo server listening on http://127.0.0.1:\([0-9]*\)$|\1|p' "$tmp/out")
# The port and the settings file's temporary path differ from run to run.
got=$(sed "s|:$port|:PORT|; s|^config: /.*/absent.toml$|config: TMP/absent.toml|" "$tmp/out")
want='demo server listening on http://127.0.0.1:PORT

$ quorvandel doctor
Quorvandel CLI
config: TMP/absent.toml
api_url: http://127.0.0.1:PORT
model: qwen3-coder:30b

status:
{"status":"ok","server":"quorvandel demo","model":"qwen3-coder:30b"}

$ quorvandel status
{"status":"ok","server":"quorvandel demo","model":"qwen3-coder:30b"}

$ quorvandel models
{"models":[{"name":"qwen3-coder:30b","kind":"chat"},{"name":"moondream:latest","kind":"vision"}]}

$ quorvandel users
{"users":[{"name":"alice","model":"qwen3-coder:30b"},{"name":"bob","model":"moondream:latest"}]}

$ quorvandel ask '"'"'What is a quorum?'"'"'
This is qwen3-coder:30b on the demo server. You said: What is a quorum?

$ quorvandel chat '"'"'Tell me about quorums, word by word.'"'"'
This is qwen3-coder:30b on the demo server. You said: Tell me about quorums, word by word.'
failed=0
if [ "$got" != "$want" ] || [ "$status" -ne 0 ] || [ -s "$tmp/err" ]; then
  printf 'demo_script_test: exit status %s, stderr:\n%s\n--- got:\n%s\n--- want:\n%s\n' \
    "$status" "$(cat "$tmp/err")" "$got" "$want" >&2
  failed=1
fi
# Nothing listens on the demo's port any more.
if bash -c "exec 3<> /dev/tcp/127.0.0.1/$port" 2> /dev/null; then
  echo "demo_script_test: the demo server still listens on port $port" >&2
  failed=1
fi
[ "$failed" -eq 0 ] && echo "demo_script_test: all checks passed"
exit "$failed"
