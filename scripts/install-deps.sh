#!/usr/bin/env bash
# Installs the Debian packages that building and testing tervan need.
# Idempotent: packages already present are skipped, and apt is not touched
# at all when nothing is missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build ccache make pkg-config lld
  tcl8.6 tcl8.6-dev tk8.6 tk8.6-dev
  libplplot-dev plplot-tcl-dev plplot-tcl plplot-driver-cairo
  libsuitesparse-dev liblapack-dev libopenblas-dev
  libsqlite3-tcl
  libgtest-dev libbenchmark-dev
  libx11-dev xvfb xauth x11-utils poppler-utils imagemagick python3-pil
  python3-scipy python3-numpy python3-meshio python3-scikit-fmm
  gmsh tetgen netcdf-bin python3-netcdf4
  freefem++
  clang libclang-rt-14-dev
  ngspice
  libcgal-dev libmetis-dev
  libmumps-seq-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
