#!/usr/bin/env bash
# Fails when a file under src/ includes a header of a higher layer (see docs/architecture.md).
# A folder may include itself and the folders below it; folders on one level do not include each
# other. Usage: tools/check-layers.sh [SRC_DIR]
set -euo pipefail
src=${1:-"$(dirname "$0")/../src"}

# Top to bottom; folders on one line share a level.
levels=(
  "app"
  "scenes"
  "match"
  "shell"
  "net editing"
  "game"
  "audio"
  "world"
  "dos"
  "core"
  "ecs platform"
)
declare -A rank
for i in "${!levels[@]}"; do
  for folder in ${levels[$i]}; do rank[$folder]=$(( ${#levels[@]} - i )); done
done

# One pass over every include line: "file:line:#include "folder/...".
violations=$(cd "$src" && grep -rnE --include='*.cpp' --include='*.hpp' --include='*.h' \
    '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^/"]+/' . | sort |
  awk -v ranks="$(for f in "${!rank[@]}"; do printf '%s=%s ' "$f" "${rank[$f]}"; done)" '
    BEGIN { n = split(ranks, pairs, " "); for (i = 1; i <= n; i++) { split(pairs[i], kv, "="); rank[kv[1]] = kv[2] } }
    {
      split($0, parts, ":"); path = substr(parts[1], 3); line = parts[2]
      if (index(path, "/") == 0) next  # main.cpp is the program itself, above every layer
      folder = substr(path, 1, index(path, "/") - 1)
      if (!(folder in rank)) { if (!(folder in told)) print "layers: " path ": folder \"" folder "\" has no level"; told[folder] = 1; next }
      match($0, /include[[:space:]]*"[^\/"]+\//); target = substr($0, RSTART, RLENGTH - 1); sub(/^include[[:space:]]*"/, "", target)
      if (!(target in rank) || target == folder) next
      if (rank[target] >= rank[folder])
        print "layers: " path ":" line ": " folder " may not include " target " (a layer at or above its own)"
    }')

if [[ -n "$violations" ]]; then
  echo "$violations"
  echo "layers: see docs/architecture.md for what each folder may include"
  exit 1
fi
echo "layers: every include points down"
