#!/usr/bin/env bash
# Builds the Debian package from a build tree and checks that its file list holds the programs,
# the desktop entries, the icons and the metainfo, and that its dependencies were found.
set -euo pipefail
build="$1"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || {
  cat "$out/cpack.log"; exit 1; }
deb=$(ls "$out"/*.deb)
files=$(dpkg-deb -c "$deb")
grep -q " ./usr/bin/efin\$" <<<"$files" || { echo "missing ./usr/bin/efin"; exit 1; }
# Every editor of the registry: its program, desktop entry, icon and metainfo.
while read -r program app; do
  for want in "./usr/bin/$program" \
              "./usr/share/applications/br.efin.$app.desktop" \
              "./usr/share/icons/hicolor/scalable/apps/br.efin.$app.svg" \
              "./usr/share/metainfo/br.efin.$app.metainfo.xml"; do
    grep -q " $want\$" <<<"$files" || { echo "missing $want"; exit 1; }
  done
done <"$build/editors.txt"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libxml2 libxmlsec1-openssl; do
  grep -q "$lib" <<<"$depends" || { echo "dependency $lib not found in: $depends"; exit 1; }
done
echo "$(basename "$deb"): $(wc -l <<<"$files") entries; Depends: $depends"
