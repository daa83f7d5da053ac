#!/usr/bin/env bash
# Builds the Debian package build/package/vesk_<version>_<arch>.deb from the
# native build (run tools/build.sh first) and the files listed in
# packaging/files.txt, and prints its path. Installed, the loader cache and
# the MIME database are refreshed by gdk-pixbuf's and shared-mime-info's own
# file triggers, on installing and on removing alike.
set -euo pipefail
cd "$(dirname "$0")/.."

arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
if commit_day=$(git log -1 --format=%cd --date=format:%Y%m%d 2>/dev/null); then
  version="0.1.0~git${commit_day}.$(git rev-parse --short=8 HEAD)"
else
  version=0.1.0
fi
out=build/package
root=$out/root
rm -rf "$root"
mkdir -p "$root/DEBIAN"

elf_files=()
while read -r source dest; do
  [ -z "$source" ] || [ "${source:0:1}" = "#" ] && continue
  dest=${dest//@MULTIARCH@/$multiarch}
  [ -e "$source" ] || { echo "build_deb: $source is missing (files.txt)" >&2; exit 1; }
  mkdir -p "$root$(dirname "$dest")"
  if [ -d "$source" ]; then
    cp -r "$source" "$root$dest"
    find "$root$dest" -name __pycache__ -prune -exec rm -rf {} +
  elif [ "${dest%.gz}" != "$dest" ] && [ "${source%.gz}" = "$source" ]; then
    gzip -9n <"$source" >"$root$dest"
  else
    cp "$source" "$root$dest"
  fi
done <packaging/files.txt

# Modes as Debian has them, ELF files stripped of their symbol tables.
find "$root" -type d -exec chmod 755 {} +
find "$root" -type f -exec chmod 644 {} +
while IFS= read -r -d '' f; do
  if [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ]; then
    strip --strip-unneeded --remove-section=.comment --remove-section=.note "$f"
    elf_files+=("$f")
    case "$f" in */bin/*) chmod 755 "$f" ;; esac
  fi
done < <(find "$root" -path "$root/DEBIAN" -prune -o -type f -print0)

# Dependencies from the ELF files' own needs.
shlibs=$(mktemp -d)
mkdir -p "$shlibs/debian"
printf 'Source: vesk\n\nPackage: vesk\nArchitecture: any\n' >"$shlibs/debian/control"
top=$PWD
depends=$(cd "$shlibs" && dpkg-shlibdeps -O "${elf_files[@]/#/$top/}" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
rm -rf "$shlibs"
[ -n "$depends" ] || { echo "build_deb: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
cat >"$root/DEBIAN/control" <<EOF
Package: vesk
Version: $version
Architecture: $arch
Maintainer: VESK developers <vesk@localhost>
Installed-Size: $size
Depends: $depends
Recommends: shared-mime-info, libgdk-pixbuf2.0-bin
Section: graphics
Priority: optional
Description: decoder for GD pictures (.GD, .DCL, .HHP)
 Reads GD pictures (CG art and scanned pictures, 640 x 400, 640 x 480 or
 800 x 600) in every program that opens pictures through gdk-pixbuf, and
 gives them a MIME type and thumbnails in file managers. Also holds the
 gdconv converter and encoder, and libvesk.so with its headers.
EOF
(cd "$root" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z | xargs -0 md5sum) \
  >"$root/DEBIAN/md5sums"
chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

deb="$out/vesk_${version}_${arch}.deb"
rm -f "$out"/vesk_*.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
