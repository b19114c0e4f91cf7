#!/usr/bin/env bash
# Renders every window of the wizard into docs/screenshots/, each set on its
# own virtual X server:
#   NAME.png              100 % scaling, 1280 x 1024
#   NAME@2x.png           200 % scaling
#   NAME@dark-13pt.png    qt6ct's "darker" colour scheme, Fusion, a 13 pt font
#   NAME@1024x600.png     the wizard's pages on a 1024 x 600 screen
#   NAME@1280x720-125.png the wizard's pages at 1280 x 720 with 125 % scaling
#   tools/screenshots.sh [NAME...]     (names as `pressola-screenshots --list`)
# Builds build/bin/pressola-screenshots first when it is missing or stale.
# tools/screenshots.sh --check reads the dark, large-font pages back with
# tesseract and fails when a title, the status line or a whole date is not
# found in them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PRESSOLA_BUILD_DIR:-$root/build}
out=${PRESSOLA_SCREENSHOT_DIR:-$root/docs/screenshots}
check=0
if [ "${1:-}" = "--check" ]; then check=1; shift; fi
command -v xvfb-run >/dev/null || { echo "screenshots.sh: xvfb-run is missing (tools/setup.sh installs it)" >&2; exit 1; }
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
[ -n "${PRESSOLA_SKIP_BUILD:-}" ] || cmake --build "$build" --target pressola-screenshots -j2 >/dev/null
shooter="$build/bin/pressola-screenshots"
mkdir -p "$out"
# No desktop session: plain style, the fontconfig default font, no sounds.
# Sanitizer builds: the X and D-Bus client libraries keep allocations until exit.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME= QT_STYLE_OVERRIDE=Fusion
unset QT_SCALE_FACTOR QT_AUTO_SCREEN_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS

# The wizard's pages, or those of the names asked for.
pages=()
for name in $(QT_QPA_PLATFORM=offscreen "$shooter" --list); do
  case "$name" in wizard-*) if [ $# -eq 0 ] || [[ " $* " == *" $name "* ]]; then pages+=("$name"); fi ;; esac
done

xvfb-run -a -s "-screen 0 1280x1024x24" "$shooter" --out "$out" "$@"
QT_SCALE_FACTOR=2 xvfb-run -a -s "-screen 0 2560x2048x24" "$shooter" --out "$out" --suffix @2x "$@"

# A dark desktop with a large font, as qt6ct sets it up.
theme=$(mktemp -d)
trap 'rm -rf "$theme"' EXIT
mkdir -p "$theme/qt6ct"
cat >"$theme/qt6ct/qt6ct.conf" <<'EOF'
[Appearance]
color_scheme_path=/usr/share/qt6ct/colors/darker.conf
custom_palette=true
style=Fusion
standard_dialogs=default

[Fonts]
fixed="DejaVu Sans Mono,13,-1,5,400,0,0,0,0,0,0,0,0,0,0,1"
general="DejaVu Sans,13,-1,5,400,0,0,0,0,0,0,0,0,0,0,1"
EOF
if [ -f /usr/share/qt6ct/colors/darker.conf ]; then
  XDG_CONFIG_HOME=$theme QT_QPA_PLATFORMTHEME=qt6ct QT_STYLE_OVERRIDE= \
    xvfb-run -a -s "-screen 0 1280x1024x24" "$shooter" --out "$out" --suffix @dark-13pt "$@"
else
  echo "screenshots.sh: qt6ct is not installed; no dark shots" >&2
fi

# Small screens: every button of every page must be on screen.
if [ ${#pages[@]} -gt 0 ]; then
  xvfb-run -a -s "-screen 0 1024x600x24" "$shooter" --out "$out" --suffix @1024x600 "${pages[@]}"
  QT_SCALE_FACTOR=1.25 xvfb-run -a -s "-screen 0 1280x720x24" "$shooter" --out "$out" --suffix @1280x720-125 "${pages[@]}"
fi

# OCR of the dark, large-font pages: what a user must be able to read.
if [ "$check" = 1 ]; then
  command -v tesseract >/dev/null || { echo "screenshots.sh: tesseract is missing" >&2; exit 1; }
  today=$(date +%Y-%m-%d)
  failed=0
  expect() {  # FILE TEXT...
    local file=$1 text
    shift
    text=$(tesseract "$out/$file" - 2>/dev/null | tr -s ' \n' ' ')
    for want in "$@"; do
      if [[ "$text" == *"$want"* ]]; then echo "ok: $file reads \"$want\""; else echo "MISSING: $file lacks \"$want\"" >&2; failed=1; fi
    done
  }
  expect wizard-1-input@dark-13pt.png "Choose input folder" "optimizable files"
  expect wizard-2-duplicates@dark-13pt.png "Duplicates found" "IMG_0413" "$today" "Date (ymd)"
  exit $failed
fi
