#!/bin/sh
# Builds the .deb of `make package` from a build into a temporary directory
# and checks it as Debian would: lintian, pedantic tags included, finds
# nothing, the package holds the files of an installation under /usr, and it
# depends on a libcurl4 new enough for the options the program sets.
# Usage: package_test.sh BUILD_DIR
set -eu
build=$(cd "$1" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

failed=0
# expect WHAT GOT WANT
expect() {
  [ "$2" = "$3" ] && return
  printf 'package_test: %s\n--- got:\n%s\n--- want:\n%s\n---\n' "$1" "$2" "$3" >&2
  failed=1
}

cpack --config "$build/CPackConfig.cmake" -B "$tmp" > "$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log" >&2; exit 1; }
deb=$(echo "$tmp"/quorvandel_*.deb)

expect "files in the package" "$(dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }')" \
"drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/quorvandel
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/bash-completion/
drwxr-xr-x root/root ./usr/share/bash-completion/completions/
-rw-r--r-- root/root ./usr/share/bash-completion/completions/quorvandel
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/quorvandel/
-rw-r--r-- root/root ./usr/share/doc/quorvandel/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/quorvandel/config.example.toml
-rw-r--r-- root/root ./usr/share/doc/quorvandel/copyright
drwxr-xr-x root/root ./usr/share/fish/
drwxr-xr-x root/root ./usr/share/fish/vendor_completions.d/
-rw-r--r-- root/root ./usr/share/fish/vendor_completions.d/quorvandel.fish
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/quorvandel.1.gz
drwxr-xr-x root/root ./usr/share/zsh/
drwxr-xr-x root/root ./usr/share/zsh/vendor-completions/
-rw-r--r-- root/root ./usr/share/zsh/vendor-completions/_quorvandel"

# shlibdeps names the oldest libcurl4 with the functions the program calls;
# the package names, once, the one whose options it sets.
relations=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//')
expect "packages depended on" "$(printf '%s\n' "$relations" | sed 's/ .*//' | sort)" "libc6
libcurl4
libidn2-0
libseccomp2
libssl3
zlib1g"
expect "the libcurl4 the program needs" "$(printf '%s\n' "$relations" | grep -Fx 'libcurl4 (>= 7.87.0)')" \
  "libcurl4 (>= 7.87.0)"

# Tags go to stdout; lintian's remark that it runs as root goes to stderr.
status=0
tags=$(lintian --pedantic --display-info --display-experimental "$deb" 2> "$tmp/lintian.err") || status=$?
expect "lintian tags" "$tags" ""
expect "lintian exit status" "$status" 0

[ "$failed" -eq 0 ] && echo "package_test: all checks passed"
exit "$failed"
