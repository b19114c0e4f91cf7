#!/usr/bin/env bash
# Installs what is missing, builds Pressola and optimizes a folder:
#   tools/run.sh [INPUT OUTPUT [pressola-cli options]]
# With no arguments it optimizes the sample folder shipped in samples/ into
# a fresh folder under /tmp.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/setup.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPRESSOLA_TESTS=OFF >/dev/null
cmake --build "$root/build"
cli="$root/build/bin/pressola-cli"
if [ ! -x "$cli" ]; then
  echo "The optimizer front end is not built yet; the core library is." >&2
  exit 0
fi
if [ $# -eq 0 ]; then
  out=$(mktemp -d /tmp/pressola-out.XXXXXX)
  set -- "$root/samples" "$out"
fi
exec "$cli" "$@"
