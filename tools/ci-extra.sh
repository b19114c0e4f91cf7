#!/usr/bin/env bash
# CI extra: builds the libFuzzer targets with clang and runs each reader's
# fuzzer briefly on its seeds (the corpus and the kept regression inputs),
# so that a change that makes a reader crash on known inputs, or on inputs
# close to them, fails CI. Long fuzzing runs use bench/fuzz.sh directly.
# Then checks the packaging (tools/packaging-check.sh).
#   PRESSOLA_FUZZ_SECONDS  seconds per format (default 15)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
PRESSOLA_WITH_FUZZ=1 bash "$root/tools/setup.sh"
seconds=${PRESSOLA_FUZZ_SECONDS:-15}
jobs=$(nproc)
status=0
mkdir -p "$root/build-fuzz/logs"
# Seeded, so that two runs on the same commit try the same inputs in the same
# order; the time limit still bounds each run.
seed=${PRESSOLA_FUZZ_SEED:-1}
formats=$(grep -Eo '^[a-z0-9]+' "$root/fuzz/formats.txt") || { echo "ci-extra: fuzz/formats.txt lists no format" >&2; exit 1; }
for format in $formats; do
  echo "== fuzz_${format} (${seconds} s)"
  if ! PRESSOLA_BUILD_JOBS=$jobs bash "$root/bench/fuzz.sh" "$format" "$seconds" -seed="$seed" >"$root/build-fuzz/logs/${format}.log" 2>&1; then
    tail -n 40 "$root/build-fuzz/logs/${format}.log"
    status=1
  else
    grep -E 'stat::number_of_executed_units|stat::new_units_added' "$root/build-fuzz/logs/${format}.log" || true
  fi
done
echo "== packaging"
PRESSOLA_BUILD_JOBS=$jobs bash "$root/tools/packaging-check.sh" || status=1
exit $status
