#!/usr/bin/env bash
# Fuzzes one reader format for a while:  bench/fuzz.sh FORMAT SECONDS
# Configures a clang build with libFuzzer, AddressSanitizer and UBSan in
# build-fuzz/, builds fuzz_FORMAT and runs it on its seeds: the shared
# corpus folders listed for the format in fuzz/formats.txt, the small built
# files in fuzz/seeds/FORMAT (features the corpus lacks) and the kept
# regression inputs in tests/formats/fuzz-regressions/FORMAT. New inputs go
# to build-fuzz/corpus/FORMAT, crashes to build-fuzz/artifacts/FORMAT.
# Extra arguments are passed to the fuzzer (for example -jobs=2).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
format=${1:?usage: bench/fuzz.sh FORMAT SECONDS [fuzzer options]}
seconds=${2:?usage: bench/fuzz.sh FORMAT SECONDS [fuzzer options]}
shift 2
line=$(grep -E "^${format} " "$root/fuzz/formats.txt" || true)
if [ -z "$line" ]; then
  echo "unknown format '$format'; known: $(grep -Eo '^[a-z0-9]+ ' "$root/fuzz/formats.txt" | tr -d ' ' | tr '\n' ' ')" >&2
  exit 2
fi
build="$root/build-fuzz"
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPRESSOLA_SANITIZE=ON -DPRESSOLA_FUZZ=ON -DPRESSOLA_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target "fuzz_${format}" -j"${PRESSOLA_BUILD_JOBS:-2}"

seeds=()
corpus="$root/../shared/corpus"
IFS=, read -ra folders <<<"$(awk '{print $4}' <<<"$line")"
for f in "${folders[@]}"; do [ -d "$corpus/$f" ] && seeds+=("$corpus/$f"); done
[ -d "$root/tests/formats/fuzz-regressions/$format" ] && seeds+=("$root/tests/formats/fuzz-regressions/$format")
[ -d "$root/fuzz/seeds/$format" ] && seeds+=("$root/fuzz/seeds/$format")
work="$build/corpus/$format"
artifacts="$build/artifacts/$format"
mkdir -p "$work" "$artifacts"
cd "$build"
# intercept_tls_get_addr=0: the leak check at exit otherwise trips over the
# dynamic TLS of libraries loaded at run time (libjpeg under libtiff) and
# crashes in its own tracer, at random.
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1:intercept_tls_get_addr=0} \
  "$build/bin/fuzz_${format}" "$work" "${seeds[@]}" -max_total_time="$seconds" -timeout=20 \
  -rss_limit_mb=2560 -malloc_limit_mb=512 -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts/" "$@"
