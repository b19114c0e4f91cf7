#!/usr/bin/env bash
# Packaging checks: the desktop entry and AppStream data validate, the man
# pages format cleanly and cover every option of --help, a Release build
# installs into a temporary prefix and works from there (codec libraries
# found in lib/pressola, a small run, a dry run), and `cpack -G DEB` builds a
# package whose file list is exactly the expected one.
#   PRESSOLA_BUILD_JOBS  parallel build jobs (default: number of processors)
#
# Every check decides from data held in a variable or a file, never from a
# pipe whose reader may stop early: under pipefail, `producer | grep -q` fails
# at random when grep has matched and exited while the producer still writes
# (the producer dies of SIGPIPE).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/setup.sh"
jobs=${PRESSOLA_BUILD_JOBS:-$(nproc)}
build="$root/build-pkg"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "packaging-check: $*" >&2; exit 1; }
# has_line LIST LINE: LIST (a newline-separated text) holds LINE exactly.
has_line() { grep -qxF -- "$2" <<<"$1"; }
# has_text TEXT PATTERN: TEXT holds PATTERN (a basic regular expression).
has_text() { grep -q -- "$2" <<<"$1"; }
step() { echo "== $*"; }

step "desktop entry and AppStream metadata"
desktop-file-validate "$root/data/pressola.desktop"
metainfo=$(ls "$root"/data/*.metainfo.xml)
appstreamcli validate --no-net "$metainfo"
# The screenshots the metadata shows are the wizard's, from docs/screenshots/.
if ls "$root"/docs/screenshots/wizard-*.png >/dev/null 2>&1; then
  shots=$(grep -o 'docs/screenshots/[^<]*\.png' "$metainfo") || fail "$metainfo shows no screenshot"
  while read -r shot; do
    [ -f "$root/$shot" ] || fail "$metainfo shows $shot, which is missing"
  done <<<"$shots"
else
  echo "(no wizard screenshots in docs/screenshots yet; not checked)"
fi

step "Release build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPRESSOLA_TESTS=OFF >/dev/null
cmake --build "$build" -j"$jobs" >/dev/null

step "man pages"
for page in "$root"/data/man/*.1; do
  warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || fail "$page: $warnings"
done
# Every option --help lists is documented in the man page. A --help that
# fails, or lists no option, fails the check instead of giving an empty loop.
help=$("$build/bin/pressola-cli" --help) || fail "pressola-cli --help failed"
options=$(grep -Eo -- '--[a-z0-9-]+' <<<"$help" | sort -u)
[ -n "$options" ] || fail "pressola-cli --help lists no option"
manpage=$(<"$root/data/man/pressola-cli.1")
while read -r option; do
  has_text "$manpage" "${option//-/\\\\-}" || fail "pressola-cli.1 does not document $option"
done <<<"$options"

step "install into a temporary prefix"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
cd "$work"  # run the installed copy from an unrelated folder
version=$("$prefix/bin/pressola-cli" --version)
echo "$version"
for lib in libjpg-1.2.0.so libjp2-1.0.1.so; do
  has_text "$version" "$prefix/lib/pressola/$lib" || fail "installed pressola-cli did not load $lib from lib/pressola"
done
cp -r "$root/samples" "$work/photos"
"$prefix/bin/pressola-cli" --dry-run --quiet "$work/photos" "$work/out" >"$work/plan.txt"
grep -q '^convert ' "$work/plan.txt" || fail "the dry run plans no conversion"
[ ! -e "$work/out" ] || fail "the dry run created the output folder"
"$prefix/bin/pressola-cli" --quiet --json "$work/photos" "$work/out" >"$work/report.json"
python3 - "$work/report.json" "$work/out/photos" <<'PY'
import json, os, sys
report = json.load(open(sys.argv[1]))
written = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(sys.argv[2]) for f in fs)
assert report["status"] == "finished", report
assert report["convertedFiles"] >= 1, report
assert report["outputBytes"] == written, (report["outputBytes"], written)
print("installed run: %d files written, %d bytes saved" % (report["savedFiles"], report["savedBytes"]))
PY
formatted=$(MANWIDTH=80 man -l "$prefix/share/man/man1/pressola-cli.1.gz") || fail "installed man page does not format"
has_text "$formatted" 'EXIT STATUS' || fail "installed man page unreadable"

step "bash completion"
if [ -f /usr/share/bash-completion/bash_completion ]; then
  completions=$(PATH="$prefix/bin:$PATH" bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1/share/bash-completion/completions/pressola-cli"
    complete_line() {  # completes the last word of "$@" as bash would
      COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
      COMPREPLY=(); _pressola_cli pressola-cli "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}"; echo "${COMPREPLY[*]}"
    }
    complete_line pressola-cli --dry
    complete_line pressola-cli --mpix ""' _ "$prefix")
  echo "$completions"
  has_text "$completions" '--dry-run' || fail "completion does not offer --dry-run"
  has_text "$completions" 'keep' || fail "completion does not offer the --mpix values"
else
  bash -n "$prefix/share/bash-completion/completions/pressola-cli"
  echo "(bash-completion not installed; syntax checked only)"
fi

step "Debian package"
rm -f "$build"/pressola_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/pressola_*_amd64.deb)
echo "$deb"
dpkg-deb -f "$deb" Depends
suggests=$(dpkg-deb -f "$deb" Suggests) || fail "dpkg-deb cannot read $deb"
has_text "$suggests" 'python3-nautilus' || fail "the package does not suggest python3-nautilus"
listing=$(dpkg-deb -c "$deb") || fail "dpkg-deb cannot list $deb"
actual=$(awk '$1 !~ /^d/ {print $NF}' <<<"$listing" | sort)
installed=$(cd "$prefix" && find . -type f)
expected=$(sed 's|^\./|./usr/|' <<<"$installed" | sort)
[ -n "$actual" ] || fail "the package holds no file"
if [ "$actual" != "$expected" ]; then
  diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") || true
  fail "the package's files differ from the installed tree"
fi
for f in ./usr/bin/pressola-cli ./usr/lib/pressola/libjpg-1.2.0.so ./usr/lib/pressola/libjp2-1.0.1.so \
         ./usr/share/man/man1/pressola-cli.1.gz ./usr/share/bash-completion/completions/pressola-cli \
         ./usr/share/doc/pressola/copyright; do
  has_line "$actual" "$f" || fail "the package lacks $f"
done
if [ -x "$build/bin/pressola" ]; then
  for f in ./usr/bin/pressola ./usr/share/applications/pressola.desktop ./usr/share/icons/hicolor/scalable/apps/pressola.svg \
           ./usr/share/icons/hicolor/256x256/apps/pressola.png ./usr/share/man/man1/pressola.1.gz \
           "./usr/share/metainfo/$(basename "$metainfo")" ./usr/share/kio/servicemenus/pressola-optimize.desktop \
           ./usr/share/nautilus-python/extensions/pressola-nautilus.py; do
    has_line "$actual" "$f" || fail "the package lacks $f"
  done
fi
echo "packaging-check: all good"
