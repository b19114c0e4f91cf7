#!/usr/bin/env bash
# Renders every window of the wizard into docs/screenshots/: NAME.png at
# 100 % and NAME@2x.png at 200 % scaling, each on its own virtual X server.
#   tools/screenshots.sh [NAME...]     (names as `pressola-screenshots --list`)
# Builds build/bin/pressola-screenshots first when it is missing or stale.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PRESSOLA_BUILD_DIR:-$root/build}
out=${PRESSOLA_SCREENSHOT_DIR:-$root/docs/screenshots}
command -v xvfb-run >/dev/null || { echo "screenshots.sh: xvfb-run is missing (tools/setup.sh installs it)" >&2; exit 1; }
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target pressola-screenshots -j2 >/dev/null
shooter="$build/bin/pressola-screenshots"
mkdir -p "$out"
# No desktop session: plain style, the fontconfig default font, no sounds.
# Sanitizer builds: the X and D-Bus client libraries keep allocations until exit.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME= QT_STYLE_OVERRIDE=Fusion
unset QT_SCALE_FACTOR QT_AUTO_SCREEN_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS
xvfb-run -a -s "-screen 0 1280x1024x24" "$shooter" --out "$out" "$@"
QT_SCALE_FACTOR=2 xvfb-run -a -s "-screen 0 2560x2048x24" "$shooter" --out "$out" --suffix @2x "$@"
