#!/bin/sh
# Installs a build with `make install` into a temporary prefix whose path
# holds a blank, and checks what lands there: each file in its place, the
# program stripped, running and loading the example settings, the manual page
# rendering, and bash, zsh and fish each loading their completion of the
# command word from where they look for one.
# Usage: install_test.sh SOURCE_DIR BUILD_DIR
set -eu
source=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/my prefix"
mkdir "$tmp/home"
# The shells write their caches under HOME; none may touch the user's.
export HOME="$tmp/home"
cd "$tmp"

failed=0
# expect WHAT GOT WANT
expect() {
  [ "$2" = "$3" ] && return
  printf 'install_test: %s\n--- got:\n%s\n--- want:\n%s\n---\n' "$1" "$2" "$3" >&2
  failed=1
}

# A make that runs this test must not hand its jobs over to this one.
env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -s -C "$source" install BUILD="$build" PREFIX="$prefix" > /dev/null

expect "installed files" "$(cd "$prefix" && find . -type f | sort)" "./bin/quorvandel
./share/bash-completion/completions/quorvandel
./share/doc/quorvandel/changelog.gz
./share/doc/quorvandel/config.example.toml
./share/doc/quorvandel/copyright
./share/fish/vendor_completions.d/quorvandel.fish
./share/man/man1/quorvandel.1.gz
./share/zsh/site-functions/_quorvandel"
expect "sections left after stripping" \
  "$(readelf -SW "$prefix/bin/quorvandel" | grep -oE ' \.(symtab|strtab|comment|note|debug_[a-z]+) ')" ""

# Exit status 2 and the usage text: the example settings loaded without error.
status=0
err=$(QUORVANDEL_CONFIG="$prefix/share/doc/quorvandel/config.example.toml" "$prefix/bin/quorvandel" 2>&1) || status=$?
expect "quorvandel with the example settings, exit status" "$status" 2
expect "quorvandel with the example settings, stderr" "$err" "Usage:
  quorvandel doctor
  quorvandel status
  quorvandel models
  quorvandel users
  quorvandel ask <prompt>
  quorvandel chat <prompt>"

# groff reports every macro or escape it cannot use on stderr.
page=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/quorvandel.1.gz" 2> "$tmp/man.err")
expect "man warnings" "$(cat "$tmp/man.err")" ""
expect "man header" "$(printf '%s\n' "$page" | head -n 1)" \
  "QUORVANDEL(1)                    User Commands                   QUORVANDEL(1)"
expect "man sections" "$(printf '%s\n' "$page" | grep '^[A-Z]')" "QUORVANDEL(1)                    User Commands                   QUORVANDEL(1)
NAME
SYNOPSIS
DESCRIPTION
COMMANDS
ENVIRONMENT
FILES
EXIT STATUS
EXAMPLES
SEE ALSO"
expect "man synopsis" "$(printf '%s\n' "$page" | sed -n '/^SYNOPSIS/,/^DESCRIPTION/p')" "SYNOPSIS
       quorvandel doctor | status | models | users
       quorvandel ask | chat prompt ...

DESCRIPTION"

# bash: what each word position offers.
got=$(bash --norc --noprofile -c '
  . "$1"
  complete -p quorvandel
  offer() { COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _quorvandel; echo "[${COMPREPLY[*]}]"; }
  offer quorvandel ""
  offer quorvandel st
  offer quorvandel users
  offer quorvandel x
  offer quorvandel ask ""' bash "$prefix/share/bash-completion/completions/quorvandel")
expect "bash completion" "$got" "complete -F _quorvandel quorvandel
[doctor status models users ask chat]
[status]
[users]
[]
[]"

# zsh: compinit finds the function on fpath and binds it to the command; the
# offer is read from a stand-in for _describe.
got=$(zsh -f -c '
  fpath=("$1" $fpath)
  autoload -Uz compinit && compinit -u -D
  print -r -- "bound to $_comps[quorvandel]"
  _describe() { print -rl -- "${(@P)${@[-1]}}" }
  CURRENT=2 _quorvandel
  CURRENT=3 _quorvandel || print "nothing after the command word"' zsh "$prefix/share/zsh/site-functions")
expect "zsh completion" "$got" "bound to _quorvandel
doctor:show the settings in force and the server status
status:print the server status
models:print the models the server offers
users:print the users the server knows
ask:print the whole answer to a prompt
chat:print the answer to a prompt as it arrives
nothing after the command word"

# fish: loaded on demand from the vendor directory under XDG_DATA_DIRS, once
# the command is on PATH.
got=$(XDG_DATA_DIRS="$prefix/share" PATH="$prefix/bin:$PATH" fish -c '
  complete -C "quorvandel "
  echo ---
  complete -C "quorvandel mo"
  echo ---
  complete -C "quorvandel chat "')
expect "fish completion" "$got" "$(printf '%s\t%s\n' \
  ask 'Print the whole answer to a prompt' \
  chat 'Print the answer to a prompt as it arrives' \
  doctor 'Show the settings in force and the server status' \
  models 'Print the models the server offers' \
  status 'Print the server status' \
  users 'Print the users the server knows')
---
$(printf 'models\tPrint the models the server offers')
---"

[ "$failed" -eq 0 ] && echo "install_test: all checks passed"
exit "$failed"
