#!/usr/bin/env bash
# CI extra: builds the libFuzzer targets with clang and runs each reader's
# fuzzer briefly on its seeds (the corpus and the kept regression inputs),
# so that a change that makes a reader crash on known inputs, or on inputs
# close to them, fails CI. Long fuzzing runs use bench/fuzz.sh directly.
# Then checks the packaging (tools/packaging-check.sh).
#   PRESSOLA_FUZZ_SECONDS  a stop for a machine far slower than expected
#                          (seconds per format, default 120)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
PRESSOLA_WITH_FUZZ=1 bash "$root/tools/setup.sh"
seconds=${PRESSOLA_FUZZ_SECONDS:-120}
jobs=$(nproc)
status=0
mkdir -p "$root/build-fuzz/logs"
# A fixed seed and a fixed number of inputs per format (fuzz/formats.txt), so
# that two runs on the same commit try the same inputs: a finding fails every
# run, not the runs on a fast machine. A time limit would make how far the
# fuzzer gets depend on the machine's speed and load.
seed=${PRESSOLA_FUZZ_SEED:-1}
formats=$(grep -Eo '^[a-z0-9]+' "$root/fuzz/formats.txt") || { echo "ci-extra: fuzz/formats.txt lists no format" >&2; exit 1; }
for format in $formats; do
  runs=$(awk -v f="$format" '$1 == f {print $3}' "$root/fuzz/formats.txt")
  [[ "$runs" =~ ^[0-9]+$ ]] || { echo "ci-extra: fuzz/formats.txt gives $format no number of inputs" >&2; exit 1; }
  log="$root/build-fuzz/logs/${format}.log"
  echo "== fuzz_${format} (${runs} inputs)"
  if ! PRESSOLA_BUILD_JOBS=$jobs bash "$root/bench/fuzz.sh" "$format" "$seconds" -seed="$seed" -runs="$runs" >"$log" 2>&1; then
    # From the finding's first line (the stack trace and the input), not just
    # the log's tail, which cuts the frames that say where it happened.
    first=$(grep -n -m1 -E '^==[0-9]+==|ERROR: libFuzzer|runtime error:' "$log" | cut -d: -f1 || true)
    if [ -n "$first" ]; then tail -n +"$first" "$log" | head -n 120; else tail -n 60 "$log"; fi
    status=1
  else
    grep -E 'stat::number_of_executed_units|stat::new_units_added' "$log" || true
    executed=$(awk '/stat::number_of_executed_units/ {print $2}' "$log")
    if [ -n "$executed" ] && [ "$executed" -lt "$runs" ]; then
      echo "ci-extra: fuzz_${format} reached its time stop after $executed of $runs inputs"
    fi
  fi
done
echo "== packaging"
PRESSOLA_BUILD_JOBS=$jobs bash "$root/tools/packaging-check.sh" || status=1
exit $status
