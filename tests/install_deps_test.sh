#!/bin/sh
# scripts/install-deps with stand-ins for dpkg-query, id and apt-get: which
# packages each set asks for, and what a user other than root is told.
# Usage: install_deps_test.sh SOURCE_DIR
set -eu
script=$(cd "$1" && pwd)/scripts/install-deps
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/bin"
# Every package is installed but those named in $tmp/missing.
cat > "$tmp/bin/dpkg-query" << 'STUB'
#!/bin/sh
for p; do :; done
grep -qx "$p" "$TMP/missing" || printf 'install ok installed'
STUB
printf '#!/bin/sh\necho "$FAKE_UID"\n' > "$tmp/bin/id"
printf '#!/bin/sh\necho "apt-get $*" >> "$TMP/apt"\n' > "$tmp/bin/apt-get"
chmod +x "$tmp/bin/"*

failed=0
# check UID MISSING ARGUMENT WANT: the exit status, stderr and apt's calls
check() {
  printf '%s\n' $2 > "$tmp/missing"
  : > "$tmp/apt"
  status=0
  TMP=$tmp FAKE_UID=$1 PATH="$tmp/bin:$PATH" sh "$script" $3 2> "$tmp/err" > /dev/null || status=$?
  got="status $status
$(cat "$tmp/err")
$(cat "$tmp/apt")"
  [ "$got" = "$4" ] && return
  printf 'install_deps_test: uid %s, missing "%s", set "%s"\n--- got:\n%s\n--- want:\n%s\n---\n' \
    "$1" "$2" "$3" "$got" "$4" >&2
  failed=1
}

# A user with the build set goes ahead without root, whatever else is missing.
check 1000 "zsh lintian" build "status 0

"
check 1000 "zsh lintian" "" "status 0

"
check 1000 "zsh lintian" test "status 1
install-deps: missing packages: zsh lintian
install-deps: install them as root with: apt-get install --no-install-recommends zsh lintian
"
check 1000 "cmake" build "status 1
install-deps: missing packages: cmake
install-deps: install them as root with: apt-get install --no-install-recommends cmake
"
# Root gets what is missing installed, and nothing else.
check 0 "cmake zsh" test "status 0

apt-get update -qq
apt-get install -y -qq --no-install-recommends cmake zsh"
check 0 "" test "status 0

"
check 1000 "" bogus "status 2
usage: install-deps [build|test]
"

[ "$failed" -eq 0 ] && echo "install_deps_test: all checks passed"
exit "$failed"
