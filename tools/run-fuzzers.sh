#!/usr/bin/env bash
# Runs every libFuzzer target for a bounded time. Seeds come from tests/fuzz/corpus/<name>;
# what a run discovers goes to a scratch folder, so the repository stays as it was.
set -euo pipefail
seconds=${1:-10}
dir=${FUZZ_DIR:-build/fuzz}
root=$(cd "$(dirname "$0")/.." && pwd)
shopt -s nullglob
# Each target runs from a scratch folder, so its path must not be relative to here.
[[ -d "$dir" ]] && dir=$(cd "$dir" && pwd)
targets=("$dir"/tests/fuzz/fuzz_*)
if ((${#targets[@]} == 0)); then
  echo "fuzz: no fuzz targets built"
  exit 0
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for t in "${targets[@]}"; do
  [[ -x "$t" && -f "$t" ]] || continue
  name=$(basename "$t")
  corpus="$scratch/$name"
  mkdir -p "$corpus"
  if [[ -d "$root/tests/fuzz/corpus/${name#fuzz_}" ]]; then
    cp -r "$root/tests/fuzz/corpus/${name#fuzz_}/." "$corpus/"
  fi
  echo "fuzz: $name for ${seconds}s"
  (cd "$scratch" && ASAN_OPTIONS=detect_leaks=1 "$t" -max_total_time="$seconds" -rss_limit_mb=2048 \
      -timeout=10 -print_final_stats=0 "$corpus" 2>"$scratch/$name.log") || {
    tail -n 60 "$scratch/$name.log"
    echo "fuzz: $name found a failure"
    exit 1
  }
done
echo "fuzz: all targets ran clean"
