#!/usr/bin/env bash
# Installs what the build needs on Debian 12 (as root, or through sudo).
set -euo pipefail
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
packages=(
  cmake ninja-build g++ pkg-config ccache locales python3
  qt6-base-dev libqt6sql6-sqlite qt6-charts-dev qt6-translations-l10n libgl1-mesa-dev
  libsqlite3-dev libglpk-dev libpugixml-dev libxml2-dev libxlsxwriter-dev liborcus-dev libfreexl-dev
  libeigen3-dev libboost-math-dev mdbtools-dev libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
