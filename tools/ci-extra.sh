#!/usr/bin/env bash
# CI extra: builds the libFuzzer targets with clang and runs each reader's
# fuzzer in two steps, then checks the packaging (tools/packaging-check.sh).
#  1. Replay: every seed (the corpus folders in fuzz/formats.txt, the small
#     built files in fuzz/seeds) and every kept regression input, once. The
#     same files give the same outcome on every run: a reader that crashes,
#     leaks or runs out of memory on any of them fails CI.
#  2. Explore: a fixed number of new inputs made from the seeds (the count in
#     fuzz/formats.txt, a fixed seed). Which inputs are tried still varies
#     from run to run (libFuzzer's comparison tracing follows addresses and
#     equal-sized seeds come in directory order), so a finding here is shown
#     in full with its input but does not fail CI: that would make a landing
#     depend on chance. Keep the input in tests/formats/fuzz-regressions/ and
#     the replay holds it from then on. Long runs use bench/fuzz.sh directly.
#   PRESSOLA_FUZZ_SECONDS  a stop for a machine far slower than expected
#                          (seconds per format and step, default 120)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
PRESSOLA_WITH_FUZZ=1 bash "$root/tools/setup.sh"
seconds=${PRESSOLA_FUZZ_SECONDS:-120}
jobs=$(nproc)
status=0
mkdir -p "$root/build-fuzz/logs"
seed=${PRESSOLA_FUZZ_SEED:-1}

# The finding in a fuzzer's log, from its first line (the stack trace and the
# input), not just the log's tail, which cuts the frames that say where.
show_finding() {
  local first
  first=$(grep -n -m1 -E '^==[0-9]+==|ERROR: libFuzzer|runtime error:' "$1" | cut -d: -f1 || true)
  if [ -n "$first" ]; then tail -n +"$first" "$1" | head -n 120; else tail -n 60 "$1"; fi
}

formats=$(grep -Eo '^[a-z0-9]+' "$root/fuzz/formats.txt") || { echo "ci-extra: fuzz/formats.txt lists no format" >&2; exit 1; }
for format in $formats; do
  runs=$(awk -v f="$format" '$1 == f {print $3}' "$root/fuzz/formats.txt")
  [[ "$runs" =~ ^[0-9]+$ ]] || { echo "ci-extra: fuzz/formats.txt gives $format no number of inputs" >&2; exit 1; }

  log="$root/build-fuzz/logs/${format}-replay.log"
  echo "== fuzz_${format}: seeds and kept inputs"
  if ! PRESSOLA_BUILD_JOBS=$jobs bash "$root/bench/fuzz.sh" "$format" "$seconds" -runs=0 >"$log" 2>&1; then
    show_finding "$log"
    status=1
  else
    grep -E 'stat::number_of_executed_units' "$log" || true
  fi

  log="$root/build-fuzz/logs/${format}-explore.log"
  echo "== fuzz_${format}: ${runs} new inputs (a finding is shown, not gating)"
  if ! PRESSOLA_BUILD_JOBS=$jobs bash "$root/bench/fuzz.sh" "$format" "$seconds" -seed="$seed" -runs="$runs" >"$log" 2>&1; then
    show_finding "$log"
    echo "ci-extra: FINDING in fuzz_${format} (input above and in build-fuzz/artifacts/${format}/): keep it in tests/formats/fuzz-regressions/${format}/ and fix the reader"
  else
    grep -E 'stat::number_of_executed_units|stat::new_units_added' "$log" || true
  fi
done
echo "== packaging"
PRESSOLA_BUILD_JOBS=$jobs bash "$root/tools/packaging-check.sh" || status=1
exit $status
