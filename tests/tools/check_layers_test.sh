#!/usr/bin/env bash
# The layer check passes on the tree as it is, and fails, naming the file and line, once a lower
# layer includes a higher one or two folders of one level include each other.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
check="$root/tools/check-layers.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$check" "$root/src" >/dev/null || { echo "FAIL: the tree itself does not pass"; exit 1; }

expect_refused() {  # FILE INCLUDE WHAT
  rm -rf "$work/src" && cp -r "$root/src" "$work/src"
  echo "#include \"$2\"" >>"$work/src/$1"
  if out=$("$check" "$work/src" 2>&1); then echo "FAIL: $3 was accepted"; exit 1; fi
  grep -q "$1:" <<<"$out" || { echo "FAIL: $3: the report does not name $1: $out"; exit 1; }
}
expect_refused core/log.cpp "dos/files/install.hpp" "core including dos"
expect_refused dos/files/lzss.cpp "world/world.hpp" "dos including game"
expect_refused shell/application.cpp "scenes/first_scene.hpp" "the shell including a scene"
expect_refused ecs/registry.cpp "platform/sdl.hpp" "ecs including platform (one level)"

# An include that points down is fine.
rm -rf "$work/src" && cp -r "$root/src" "$work/src"
echo '#include "core/log.hpp"' >>"$work/src/world/world.cpp"
"$check" "$work/src" >/dev/null || { echo "FAIL: a downward include was refused"; exit 1; }
echo "ok"
