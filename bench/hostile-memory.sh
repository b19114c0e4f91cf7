#!/usr/bin/env bash
# Peak memory and time of runs over single hostile files: JPEG headers that
# claim far more picture than the data behind them, and a GIF frame far larger
# than its screen. Each case is one pressola-cli run over a folder holding only
# that file, measured with /usr/bin/time (maximum resident set size); a folder
# with one small valid JPEG is the baseline.
#   bench/hostile-memory.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPRESSOLA_TESTS=OFF -DPRESSOLA_BENCH=ON >/dev/null
cmake --build "$build" --target pressola-cli pressola-make-photos >/dev/null
work=$(mktemp -d /tmp/pressola-hostile.XXXXXX)
trap 'rm -rf "$work"' EXIT

"$build/bin/pressola-make-photos" "$work/src" 1 64 48 90 >/dev/null
"$build/bin/pressola-make-photos" "$work/big" 1 6000 4000 95 >/dev/null
small=$(ls "$work"/src/*.JPG)
big=$(ls "$work"/big/*.JPG)

make_case() { mkdir -p "$work/cases/$1"; echo "$work/cases/$1/$2"; }

python3 - "$small" "$big" \
  "$(make_case baseline small.jpg)" \
  "$(make_case jpeg-30000x30000-in-a-small-file claim.jpg)" \
  "$(make_case jpeg-16000x16000-over-24mpix-data claim.jpg)" \
  "$(make_case jpeg-24mpix-cut-at-10pct cut.jpg)" \
  "$(make_case gif-32768x32768-frame-on-16x16-screen frame.gif)" <<'PY'
import sys, struct
small, big, baseline, claim30k, claim16k, cut, gif = sys.argv[1:]
def with_size(data, w, h):
    data = bytearray(data); pos = 2
    while pos + 9 < len(data):
        code = data[pos + 1]
        if 0xC0 <= code <= 0xCF and code not in (0xC4, 0xC8, 0xCC):
            data[pos + 5:pos + 9] = struct.pack('>HH', h, w); return bytes(data)
        pos += 2 + struct.unpack('>H', data[pos + 2:pos + 4])[0]
    raise SystemExit('no frame header')
s = open(small, 'rb').read(); b = open(big, 'rb').read()
open(baseline, 'wb').write(s)
open(claim30k, 'wb').write(with_size(s, 30000, 30000))
open(claim16k, 'wb').write(with_size(b, 16000, 16000))
open(cut, 'wb').write(b[:len(b) // 10])
# Valid LZW data for a one-colour frame of a billion pixels: a constant run
# packs into about a megabyte.
def lzw_constant(pixels):
    out = bytearray(); bits = 0; count = 0
    clear, size, nxt, first = 256, 9, 258, True
    def put(code):
        nonlocal bits, count, size, nxt, first
        bits |= code << count; count += size
        while count >= 8:
            out.append(bits & 0xFF); bits >>= 8; count -= 8
        if code == clear:
            size, nxt, first = 9, 258, True
            return
        if not first and nxt < 4096:
            nxt += 1
            if nxt > (1 << size) - 1 and size < 12: size += 1
        first = False
    put(clear)
    length, done, table = 1, 0, 258   # emit strings of growing length
    while done < pixels:
        run = min(length, pixels - done)
        put(0 if run == 1 else 256 + run)
        done += run
        table += 1
        if table >= 4096:
            put(clear); length, table = 1, 258
        else:
            length += 1
    put(257)
    if count: out.append(bits & 0xFF)
    blocks = bytearray([8])
    for i in range(0, len(out), 255):
        chunk = out[i:i + 255]; blocks += bytes([len(chunk)]) + chunk
    return bytes(blocks + b'\x00')
frame = b'GIF89a' + struct.pack('<HH', 16, 16) + bytes([0xF7, 0, 0]) + bytes(768)
frame += b',' + struct.pack('<HHHH', 0, 0, 32768, 32768) + b'\x00' + lzw_constant(32768 * 32768) + b';'
open(gif, 'wb').write(frame)
PY

printf '%-40s %10s %12s %8s\n' case "file" "max RSS" time
for dir in "$work"/cases/*; do
  name=$(basename "$dir")
  size=$(du -b "$dir"/* | cut -f1)
  /usr/bin/time -o "$work/time" -f "%M %e" "$build/bin/pressola-cli" --quiet --convert-other --convert-8 \
    "$dir" "$work/out-$name" >/dev/null 2>&1 || true
  set -- $(tail -1 "$work/time")
  printf '%-40s %10s %9s kB %7ss\n' "$name" "$size" "$1" "$2"
done
