#!/usr/bin/env bash
# Compares Pressola with other tools doing the same jobs, in one run on this
# machine, and prints the ratios (Pressola's time / the peer's: below 1 means
# Pressola is faster).
#
#   bench/compare.sh [PHOTOS [DUPTREE [FLAT]]]
#
# PHOTOS   a folder of JPEGs; made when not given: 8 photos, 139 megapixels
#          (4 of 5120 x 2880, 4 of 5472 x 3648)
# DUPTREE  a folder tree for the duplicate search; made when not given:
#          6,600 files, 1.1 GB (see bench/MakeDupTrees.cpp)
# FLAT     a folder of 100,000 files of 512 bytes, made when not given
#
# Photo job: every JPEG reduced to 8 megapixels when larger, quality 85 with
# optimised Huffman tables, kept only when smaller than 95 % of the input,
# else copied: pressola-cli, vipsthumbnail and ImageMagick's mogrify.
# Duplicate search: pressola's scan and search (pressola-dup-search), jdupes
# -r and rdfind (dry run). Every time is the best of RUNS runs (default 3)
# after one uncounted run that warms the cache; JOBS (default: all cores) is
# given to pressola-cli as --jobs when it knows the option. The peers (libvips-tools, imagemagick, jdupes,
# rdfind) are installed with apt-get when missing; a peer that cannot be
# installed is skipped.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-3}
jobs=${JOBS:-$(nproc)}
build="$root/build-rel"
work=$(mktemp -d /tmp/pressola-compare.XXXXXX)
trap 'rm -rf "$work"' EXIT

# Tools ----------------------------------------------------------------------
need=()
command -v vipsthumbnail >/dev/null || need+=(libvips-tools)
command -v mogrify-im6.q16 >/dev/null || command -v magick >/dev/null || need+=(imagemagick)
command -v jdupes >/dev/null || need+=(jdupes)
command -v rdfind >/dev/null || need+=(rdfind)
if [ ${#need[@]} -gt 0 ]; then
  PRESSOLA_WITH_PEERS=1 "$root/tools/setup.sh" || echo "could not install ${need[*]}; skipping what is missing"
fi
mogrify=$(command -v mogrify-im6.q16 || command -v mogrify || true)
command -v magick >/dev/null && mogrify="magick mogrify"

echo "Building Release in $build ..."
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPRESSOLA_TESTS=OFF -DPRESSOLA_BENCH=ON >/dev/null
cmake --build "$build" --target pressola-cli pressola-make-photos pressola-dup-search pressola-make-dups >/dev/null
bin="$build/bin"

# Inputs -----------------------------------------------------------------------
photos=${1:-}
if [ -z "$photos" ]; then
  photos="$work/photos"
  "$bin/pressola-make-photos" "$photos/a" 4 5120 2880 95
  "$bin/pressola-make-photos" "$photos/b" 4 5472 3648 95
fi
tree=${2:-}
if [ -z "$tree" ]; then tree="$work/tree"; "$bin/pressola-make-dups" tree "$tree"; fi
flat=${3:-}
if [ -z "$flat" ]; then flat="$work/flat"; "$bin/pressola-make-dups" flat "$flat"; fi

# Measuring ----------------------------------------------------------------------
# best SECONDS and its peak memory (MB) of RUNS runs of a command; `prep` runs
# before each (outside the timing).
best_s=0 best_mb=0
measure() {
  local prep=$1; shift
  best_s="" best_mb=""
  for ((i = -1; i < runs; i++)); do  # run -1 warms the cache and is not counted
    eval "$prep"
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/stderr" || {
      echo "failed: $*" >&2; cat "$work/stderr" >&2; return 1; }
    read -r s kb <"$work/time"
    [ "$i" -lt 0 ] && continue
    if [ -z "$best_s" ] || awk "BEGIN{exit !($s < $best_s)}"; then best_s=$s best_mb=$((kb / 1024)); fi
  done
}
ratio() { awk "BEGIN{ if ($2 > 0) printf \"%.2f\", $1 / $2; else print \"-\" }"; }
bytes() { du -sb "$1" | cut -f1; }

echo
echo "Machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); best of $runs runs"
echo "Photos: $(find "$photos" -type f | wc -l) files, $(bytes "$photos") bytes"

# The photo job ----------------------------------------------------------------------
jobs_arg=()
help=$("$bin/pressola-cli" --help)
grep -q -- '--jobs' <<<"$help" && jobs_arg=(--jobs "$jobs")
measure "rm -rf '$work/out-p'; mkdir -p '$work/out-p'" \
  "$bin/pressola-cli" --quiet --quality high --mpix 8 "${jobs_arg[@]}" "$photos" "$work/out-p"
p_s=$best_s p_mb=$best_mb p_bytes=$(bytes "$work/out-p")
printf "%-28s %7s s  %12s bytes  %5s MB\n" "pressola-cli ${jobs_arg[*]}" "$p_s" "$p_bytes" "$p_mb"

# The same job for a peer: reduce (when above 8.4 megapixels, Pressola's 5 %
# tolerance) to 8 megapixels, Q85 with optimised tables, keep when below 95 %,
# else copy. The peers get the target sizes for free (worked out before the
# timing) and one call per folder and size, so their start-up is paid once.
plan="$work/plan"
: >"$plan"
while read -r f; do
  read -r w h < <(vipsheader -f width "$f" | tr '\n' ' '; vipsheader -f height "$f")
  if [ $((w * h)) -gt 8400000 ]; then
    awk -v w="$w" -v h="$h" -v f="$f" 'BEGIN { s = sqrt(8000000 / (w * h));
      printf "%d %d %s\n", w * s + 0.5, h * s + 0.5, f }' >>"$plan"
  else
    echo "$w $h $f" >>"$plan"
  fi
done < <(find "$photos" -type f -iname '*.jp*g' | sort)

peer_job() {  # tool out
  local tool=$1 out=$2 tw th f
  while read -r key; do
    tw=${key%% *} th=${key#* }; th=${th%% *}
    local dir=${key#* * }
    local files=()
    while read -r a b f; do
      [ "$a $b $(dirname "$f")" = "$tw $th $dir" ] && files+=("$f")
    done <"$plan"
    local target=$out/${dir#"$photos"}
    mkdir -p "$target"
    if [ "$tool" = vips ]; then
      vipsthumbnail "${files[@]}" --size "${tw}x${th}" -o "$target/%s.jpg[Q=85,optimize_coding]"
    else
      $mogrify -path "$target" -format jpg -resize "${tw}x${th}!" -quality 85 \
        -define jpeg:optimize-coding=true "${files[@]}"
    fi
  done < <(while read -r a b f; do echo "$a $b $(dirname "$f")"; done <"$plan" | sort -u)
  # Keep only what is below 95 % of its input.
  while read -r a b f; do
    local name=${f##*/} target
    target=$out/$(dirname "${f#"$photos"/}")/${name%.*}.jpg
    if [ $(($(stat -c %s "$target") * 100)) -ge $(($(stat -c %s "$f") * 95)) ]; then cp -p "$f" "$target"; fi
  done <"$plan"
}
export -f peer_job
export photos plan mogrify

if command -v vipsthumbnail >/dev/null; then
  measure "rm -rf '$work/out-v'" bash -c "peer_job vips '$work/out-v'"
  v_s=$best_s
  printf "%-28s %7s s  %12s bytes  %5s MB   pressola/vips time %s, bytes %s\n" "vipsthumbnail" "$v_s" \
    "$(bytes "$work/out-v")" "$best_mb" "$(ratio "$p_s" "$v_s")" "$(ratio "$p_bytes" "$(bytes "$work/out-v")")"
fi
if [ -n "$mogrify" ]; then
  measure "rm -rf '$work/out-m'" bash -c "peer_job magick '$work/out-m'"
  m_s=$best_s
  printf "%-28s %7s s  %12s bytes  %5s MB   pressola/magick time %s, bytes %s\n" "ImageMagick (mogrify)" "$m_s" \
    "$(bytes "$work/out-m")" "$best_mb" "$(ratio "$p_s" "$m_s")" "$(ratio "$p_bytes" "$(bytes "$work/out-m")")"
fi

# The duplicate search ----------------------------------------------------------------
for set in "$tree" "$flat"; do
  echo
  echo "Duplicates in $set: $(find "$set" -type f | wc -l) files, $(bytes "$set") bytes"
  measure "" "$bin/pressola-dup-search" "$set"
  d_s=$best_s
  printf "%-28s %7s s  %5s MB   %s\n" "pressola scan + search" "$d_s" "$best_mb" \
    "$("$bin/pressola-dup-search" "$set" | sed 's/  scan.*//')"
  if command -v jdupes >/dev/null; then
    measure "" jdupes -r -q "$set"
    printf "%-28s %7s s  %5s MB   pressola/jdupes %s\n" "jdupes -r" "$best_s" "$best_mb" "$(ratio "$d_s" "$best_s")"
  fi
  if command -v rdfind >/dev/null; then
    measure "" rdfind -dryrun true -outputname "$work/rdfind.txt" "$set"
    printf "%-28s %7s s  %5s MB   pressola/rdfind %s\n" "rdfind (dry run)" "$best_s" "$best_mb" "$(ratio "$d_s" "$best_s")"
  fi
done
