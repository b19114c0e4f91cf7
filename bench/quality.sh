#!/usr/bin/env bash
# Quality bench of the JPEG writer: bytes and distance of plain libjpeg-turbo
# (what --plain-jpeg writes), plain progressive, ours and ours progressive at
# the qualities "High" (85) and "Standard" (80) use, on real photographs.
#
#   bench/quality.sh [tune|held-out|held-out-2|all] [REFDIR]
#
# References: photographs from Debian's wallpaper packages
# (plasma-workspace-wallpapers, mate-backgrounds, lomiri-wallpapers-16.04 and
# -20.04), reduced to about 2 megapixels (never enlarged) with a Lanczos
# filter and saved as PNG in REFDIR (default ~/.cache/pressola-quality/SET).
# The "tune" set is the one the encoder's parameters were first chosen on;
# the last ones (the tail thresholding and the luma table's offset) were
# chosen on it together with "held-out-2", once that set had given its
# verdict. "held-out" was not looked at while choosing those.
#
# Every stream is decoded by djpeg and measured against its reference with
# butteraugli_main (3-norm) and SSIM on luma (python3-skimage). Plain is also
# encoded along a ladder of qualities; "@eq butt" and "@eq SSIM" are our bytes
# over plain's bytes at the same distance (geometric mean over the pictures).
# Missing tools are installed with apt-get. One process at a time, niced.
# Tuning: the library is built with PRESSOLA_JPG_TUNING, so that
# PRESSOLA_JPG_RDO="dql=-5 flatc=0.6 ..." (names in src/codecs/jpg/
# jpg_encode.c, tuned()) overrides the writer's parameters; QUALITY_ARGS
# passes options to quality.py (--qualities 85 --only-ours --per-picture).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
set_name=${1:-all}
build="$root/build-quality"

# The tuning set mixes photographs (smooth skies, water and bokeh among
# them, as in the held-out set) with a few rendered wallpapers.
tune=(Altai Autumn BytheWater ColorfulCups Elarun FallenLeaf Grey Kite MilkyWay OneStandsOut Patak Volna
  Aqua Dune Garden Kleiber LadyBird Storm TwoWings Wood)
held=(ColdRipple DarkestHour EveningGlow Path summer_1am)
# A second held-out set, made once the first had been looked at: every
# camera photograph of mate-backgrounds and lomiri-wallpapers-16.04 that is
# in neither set above (renders and illustrations left out).
held2=(Blinds FreshFlower GreenMeadow RainDrops YellowFlower Bridge Dragonfly Picture_0B Picture_1A Wine
  aitzgorri analogpattern free friends greentock life picosdeeuropa seeding sunset)
case "$set_name" in
  tune) names=("${tune[@]}") ;;
  held-out) names=("${held[@]}") ;;
  held-out-2) names=("${held2[@]}") ;;
  all) names=("${tune[@]}" "${held[@]}" "${held2[@]}") ;;
  *) echo "usage: $0 [tune|held-out|held-out-2|all] [REFDIR]" >&2; exit 2 ;;
esac
refs=${2:-${XDG_CACHE_HOME:-$HOME/.cache}/pressola-quality/$set_name}

need=()
command -v butteraugli_main >/dev/null || need+=(libjxl-devtools)
command -v djpeg >/dev/null || need+=(libjpeg-turbo-progs)
command -v convert >/dev/null || need+=(imagemagick)
/usr/bin/python3 -c 'import skimage, PIL' 2>/dev/null || need+=(python3-skimage python3-pil)
[ -d /usr/share/wallpapers/Kite ] || need+=(plasma-workspace-wallpapers)
[ -f /usr/share/backgrounds/mate/nature/Storm.jpg ] || need+=(mate-backgrounds)
[ -f /usr/share/backgrounds/Kleiber_by_Lukas_Baubkus.jpg ] || need+=(lomiri-wallpapers-20.04)
[ -f /usr/share/backgrounds/seeding_by_Clements_Engelhardt.jpg ] || need+=(lomiri-wallpapers-16.04)
if [ ${#need[@]} -gt 0 ]; then
  echo "Installing ${need[*]} ..."
  apt-get install -y -qq "${need[@]}" >/dev/null
fi

echo "Building the codec library (Release) in $build ..."
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPRESSOLA_TESTS=OFF -DPRESSOLA_JPG_TUNING=ON >/dev/null
nice -n 10 cmake --build "$build" --target jpg >/dev/null

mkdir -p "$refs"
for n in "${names[@]}"; do
  out="$refs/$n.png"
  [ -s "$out" ] && continue
  case $n in
    Kleiber) src=/usr/share/backgrounds/Kleiber_by_Lukas_Baubkus.jpg ;;
    Aqua | Dune | Garden | LadyBird | Storm | TwoWings | Wood | Blinds | FreshFlower | GreenMeadow | RainDrops | YellowFlower)
      src=/usr/share/backgrounds/mate/nature/$n.jpg ;;
    Bridge | Dragonfly | Picture_0B | Picture_1A | Wine | aitzgorri | analogpattern | free | friends | greentock | life | \
      picosdeeuropa | seeding | sunset) src=$(ls /usr/share/backgrounds/"$n"_by_*.jpg) ;;
    *) src=$(ls /usr/share/wallpapers/"$n"/contents/images/* | sort -t/ -k8 -V | tail -n 1) ;;
  esac
  nice convert "$src" -filter Lanczos -resize "2000000@>" -strip "PNG24:$out"
done

nice -n 10 /usr/bin/python3 "$root/bench/quality.py" "$build/bin/libjpg-1.2.0.so" "$refs" \
  --cache "$refs/plain-cache.json" ${QUALITY_ARGS:-}
