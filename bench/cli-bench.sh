#!/usr/bin/env bash
# Times a real optimization run: builds Release, makes COUNT photo-like
# JPEGs of WIDTHxHEIGHT and runs pressola-cli over them (hyperfine when it is
# installed, else three timed runs).
#   bench/cli-bench.sh [COUNT [WIDTH [HEIGHT]]]     defaults: 20 4000 3000
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
count=${1:-20}
width=${2:-4000}
height=${3:-3000}
build="$root/build-bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPRESSOLA_TESTS=OFF -DPRESSOLA_BENCH=ON >/dev/null
cmake --build "$build" --target pressola-cli pressola-make-photos >/dev/null
work=$(mktemp -d /tmp/pressola-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
"$build/bin/pressola-make-photos" "$work/in" "$count" "$width" "$height" 95
du -sh "$work/in"
run="rm -rf '$work/out' && '$build/bin/pressola-cli' --quiet '$work/in' '$work/out' >/dev/null"
if command -v hyperfine >/dev/null; then
  hyperfine --warmup 1 --runs 3 "$run"
else
  for i in 1 2 3; do /usr/bin/time -f "run $i: %e s, max RSS %M kB" bash -c "$run"; done
fi
du -sh "$work/out"
