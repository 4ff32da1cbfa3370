#!/bin/sh
# scripts/install-deps with stand-ins for dpkg-query, id and apt-get: which
# packages each set asks for, and what a user other than root is told; and
# with neither dpkg-query nor apt-get to be found, what everybody is told.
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
# A system without apt: grep, and the stand-in for id.
mkdir "$tmp/bare"
cp "$tmp/bin/id" "$tmp/bare/"
ln -s "$(command -v grep)" "$tmp/bare/grep"
shell=$(command -v sh)
search="$tmp/bin:$PATH"

failed=0
# check UID MISSING ARGUMENT WANT: the exit status, stderr and apt's calls
check() {
  printf '%s\n' $2 > "$tmp/missing"
  : > "$tmp/apt"
  status=0
  TMP=$tmp FAKE_UID=$1 PATH="$search" "$shell" "$script" $3 2> "$tmp/err" > /dev/null || status=$?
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

# Without apt, the packages of each purpose are named and the build goes on.
search="$tmp/bare"
build="install-deps: build: build-essential cmake pkg-config libcurl4-openssl-dev libssl-dev \
zlib1g-dev libidn2-dev libseccomp-dev file"
for uid in 0 1000; do
  check $uid "" build "status 0
install-deps: no apt here; install what your system calls these Debian packages:
$build
"
  check $uid "" test "status 0
install-deps: no apt here; install what your system calls these Debian packages:
$build
install-deps: test: libgtest-dev libgmock-dev libbenchmark-dev clang-19 libclang-rt-19-dev \
clang-format clang-tidy-19 nginx-light libnginx-mod-stream squid microsocks openssl curl jq \
hyperfine time util-linux mount iproute2 python3 zsh fish man-db groff-base lintian locales
"
done
# dpkg-query alone is not apt.
rm "$tmp/bin/apt-get"
search="$tmp/bin"
check 0 "cmake" build "status 0
install-deps: no apt here; install what your system calls these Debian packages:
$build
"
check 1000 "" bogus "status 2
usage: install-deps [build|test]
"

[ "$failed" -eq 0 ] && echo "install_deps_test: all checks passed"
exit "$failed"
