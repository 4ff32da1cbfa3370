#!/bin/sh
# The layers import downward only: base, then config and json, then http,
# then commands, then cli. Every layer shares the include root src, so the
# libraries alone cannot refuse an include that goes up a layer: this reads
# the #include lines of src/ and of the unit tests' fakes (tests/unit/<layer>)
# and refuses any of another layer that is not below the file's own. Config
# and json stand side by side and include neither the other, so no circle
# can form. A directory that is no layer is refused too, so that a new one
# gets its place here. The check is tried first on a small tree with one
# fault of each kind.
set -eu
source_dir=$1

# Prints each include that does not go down, and fails if there is one.
check() (
  cd "$1"
  find src tests/unit -mindepth 2 -type f -exec awk '
    function rank(layer) {
      if (layer == "base") return 0
      if (layer == "config" || layer == "json") return 1
      if (layer == "http") return 2
      if (layer == "commands") return 3
      if (layer == "cli") return 4
      return -1
    }
    FNR == 1 {
      split(FILENAME, part, "/")
      layer = part[1] == "src" ? part[2] : part[3]
      if (rank(layer) < 0) { print FILENAME ": in no layer"; bad = 1 }
    }
    /^[ \t]*#[ \t]*include[ \t]*[<"][a-z_]+\// {
      used = $0
      sub(/^[ \t]*#[ \t]*include[ \t]*[<"]/, "", used)
      used = substr(used, 1, index(used, "/") - 1)
      if (rank(used) >= 0 && used != layer && rank(used) >= rank(layer)) {
        print FILENAME ":" FNR ": " layer " includes " used
        bad = 1
      }
    }
    END { exit bad }' {} +
)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/src/base" "$tmp/src/config" "$tmp/src/http" "$tmp/src/cli" "$tmp/src/extra" \
  "$tmp/tests/unit/base/fakes"
printf '#include <string>\n#include "base/error.h"\n' > "$tmp/src/base/error.cpp"
printf '#include "base/error.h"\n#include <json/reader.h>\n' > "$tmp/src/config/config.h"
printf '\n  #  include "commands/query.h"\n' > "$tmp/src/http/client.cpp"
printf '#include "base/text.h"\n#include "cli/cli.h"\n#include <sys/stat.h>\n' > "$tmp/src/cli/cli.cpp"
printf '\n' > "$tmp/src/extra/extra.cpp"
printf '#include "http/transport.h"\n' > "$tmp/tests/unit/base/fakes/stream.h"
want='src/config/config.h:2: config includes json
src/extra/extra.cpp: in no layer
src/http/client.cpp:2: http includes commands
tests/unit/base/fakes/stream.h:1: base includes http'
if got=$(check "$tmp"); then
  echo "the check passed a tree with an upward include"
  exit 1
fi
got=$(printf '%s\n' "$got" | sort)
if [ "$got" != "$want" ]; then
  printf 'the check found in the faulty tree:\n%s\ninstead of:\n%s\n' "$got" "$want"
  exit 1
fi

check "$source_dir"
