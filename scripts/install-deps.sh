#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages that building and testing need and that are missing.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libxml2-dev googletest libgtest-dev libsimdjson-dev
  libxmlsec1-dev libxmlsec1-openssl libssl-dev xmlsec1 openssl
  qt6-base-dev libgl-dev qt6-translations-l10n
  fonts-dejavu-core desktop-file-utils appstream dpkg-dev file
)
# The fuzz targets are built with one clang version, named here and in scripts/fuzz.sh.
[ "${1:-}" = "--with-fuzzing" ] && packages+=(clang-14 libclang-rt-14-dev llvm-14)
# The benchmarks compare with Debian's xmllint.
[ "${1:-}" = "--with-bench" ] && packages+=(libxml2-utils bc time python3)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
