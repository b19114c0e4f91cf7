#!/usr/bin/env bash
# Times what costs Pressola most besides pictures: files it only copies, and
# the dry run, against cp -a and jdupes on the same folders, in one run on
# this machine. Ratios are Pressola's time / the peer's (below 1: faster).
#
#   bench/copy-compare.sh [DAMAGED [TEXT [TREE]]]
#
# DAMAGED  20,000 ".jpg" files of 2 KB that are no pictures (made when not given)
# TEXT     100,000 ".txt" files of 512 bytes in one folder (made when not given)
# TREE     6,600 files, 1.1 GB, 2,000 of them copies (made when not given; see
#          bench/MakeDupTrees.cpp)
#
# Rows: pressola-cli against cp -a on DAMAGED and on TEXT (every file must be
# in the output), and pressola-cli --dry-run on TREE against jdupes -r (both
# must find the same 2,000 duplicates). Every time is the best of RUNS runs
# (default 3) after one uncounted run that warms the cache; outputs go to a
# fresh folder on the same volume as /tmp before every run, after a sync.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-3}
build="$root/build-rel"
work=$(mktemp -d /tmp/pressola-copy-compare.XXXXXX)
trap 'rm -rf "$work"' EXIT

command -v jdupes >/dev/null || PRESSOLA_WITH_PEERS=1 "$root/tools/setup.sh" || echo "jdupes missing: its row is skipped"

echo "Building Release in $build ..."
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPRESSOLA_TESTS=OFF -DPRESSOLA_BENCH=ON >/dev/null
cmake --build "$build" --target pressola-cli pressola-make-dups >/dev/null
bin="$build/bin"

damaged=${1:-}
if [ -z "$damaged" ]; then damaged="$work/damaged"; "$bin/pressola-make-dups" damaged "$damaged"; fi
text=${2:-}
if [ -z "$text" ]; then text="$work/text"; "$bin/pressola-make-dups" text "$text"; fi
tree=${3:-}
if [ -z "$tree" ]; then tree="$work/tree"; "$bin/pressola-make-dups" tree "$tree"; fi

best_s=0
measure() {  # prep command...
  local prep=$1; shift
  best_s=""
  for ((i = -1; i < runs; i++)); do  # run -1 warms the cache and is not counted
    eval "$prep"
    /usr/bin/time -f "%e" -o "$work/time" "$@" >"$work/stdout" 2>"$work/stderr" || {
      echo "failed: $*" >&2; cat "$work/stderr" >&2; return 1; }
    local s; s=$(cat "$work/time")
    [ "$i" -lt 0 ] && continue
    if [ -z "$best_s" ] || awk "BEGIN{exit !($s < $best_s)}"; then best_s=$s; fi
  done
}
ratio() { awk "BEGIN{ if ($2 > 0) printf \"%.2f\", $1 / $2; else print \"-\" }"; }
count() { find "$1" -type f | wc -l; }

echo
echo "Machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); best of $runs runs"
printf "%-34s %9s %9s %7s  %s\n" "folder" "pressola" "peer" "ratio" "check"

copy_row() {  # label folder
  local label=$1 folder=$2 files p_s
  files=$(count "$folder")
  # sync: each run starts with nothing of the one before still being written
  # (Pressola's final flush would otherwise wait for cp's data and the rm).
  measure "rm -rf '$work/out'; mkdir -p '$work/out'; sync" "$bin/pressola-cli" --quiet "$folder" "$work/out"
  p_s=$best_s
  local written; written=$(count "$work/out")
  measure "rm -rf '$work/out'; mkdir -p '$work/out'; sync" cp -a "$folder" "$work/out/"
  printf "%-34s %8ss %8ss %7s  %s of %s files in the output (peer: cp -a)\n" "$label" "$p_s" "$best_s" \
    "$(ratio "$p_s" "$best_s")" "$written" "$files"
  rm -rf "$work/out"
}
copy_row "$(count "$damaged") damaged .jpg (2 KB)" "$damaged"
copy_row "$(count "$text") small .txt (512 B)" "$text"

mkdir -p "$work/out"
measure "" "$bin/pressola-cli" --dry-run --json "$tree" "$work/out"
p_s=$best_s
p_dups=$(grep -o '"action": *"duplicate"' "$work/stdout" | wc -l)
if command -v jdupes >/dev/null; then
  measure "" jdupes -r -q "$tree"
  # jdupes prints sets separated by blank lines: duplicates = files - sets.
  j_dups=$(awk 'NF == 0 { if (n) { d += n - 1; n = 0 } next } { n++ } END { if (n) d += n - 1; print d + 0 }' "$work/stdout")
  printf "%-34s %8ss %8ss %7s  duplicates: pressola %s, jdupes %s\n" \
    "--dry-run, $(count "$tree") files" "$p_s" "$best_s" "$(ratio "$p_s" "$best_s")" "$p_dups" "$j_dups"
else
  printf "%-34s %8ss %9s %7s  duplicates: pressola %s\n" "--dry-run, $(count "$tree") files" "$p_s" "-" "-" "$p_dups"
fi
