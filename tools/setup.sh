#!/usr/bin/env bash
# Installs the Debian 12 packages Pressola builds with, when any is missing.
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config
  libjpeg62-turbo-dev libpng-dev libtiff-dev libopenjp2-7-dev libgif-dev
  libcurl4-openssl-dev libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev xvfb xauth
  desktop-file-utils appstream dpkg-dev file groff-base man-db bash-completion python3
  dosfstools fusefat)
if [ "${PRESSOLA_WITH_FUZZ:-0}" = 1 ]; then packages+=(clang libclang-rt-14-dev); fi
# The other tools bench/compare.sh measures against; CI does not need them.
if [ "${PRESSOLA_WITH_PEERS:-0}" = 1 ]; then packages+=(libvips-tools imagemagick jdupes rdfind); fi
missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null) || status=""
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
