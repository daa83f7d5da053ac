#!/usr/bin/env bash
# The desktop side, headless and without touching the system: the loader
# modules in a private loader cache (with the system's own loaders), the MIME
# description in a private MIME database, then the GdkPixbuf, GIO and
# thumbnailer tests through Debian's python3-gi. Then the package test
# (packaging/test_package.sh), which installs and purges the package: it
# changes the system, so it runs only as root and not with
# VESK_SKIP_PACKAGE_TEST=1. Expects tools/build.sh to have run.
set -uo pipefail
cd "$(dirname "$0")/.."
build=build/native
work=build/desktop

for f in "$build"/gdk-pixbuf/libpixbufloader-vesk-gd.so "$build"/gdk-pixbuf/libpixbufloader-vesk-hhp.so \
         "$build"/mime/packages/vesk.xml "$build"/thumbnailers/vesk.thumbnailer "$build"/gdconv; do
  [ -e "$f" ] || { echo "desktop: $f is missing (was gdk-pixbuf found at configure time?)"; exit 1; }
done
query=$(ls /usr/lib/*/gdk-pixbuf-2.0/gdk-pixbuf-query-loaders 2>/dev/null | head -1)
[ -n "$query" ] || { echo "desktop: gdk-pixbuf-query-loaders not found"; exit 1; }
system_loaders=$(pkg-config --variable=gdk_pixbuf_moduledir gdk-pixbuf-2.0)

rm -rf "$work"
mkdir -p "$work/share/mime/packages" "$work/png"
cp "$build"/mime/packages/*.xml "$work/share/mime/packages/"
update-mime-database "$work/share/mime" >/dev/null 2>&1 || { echo "desktop: update-mime-database failed"; exit 1; }
"$query" "$build"/gdk-pixbuf/*.so "$system_loaders"/*.so >"$work/loaders.cache" ||
  { echo "desktop: gdk-pixbuf-query-loaders failed"; exit 1; }
shopt -s nullglob nocaseglob
samples=(samples/*.gd samples/*.dcl samples/*.hhp)
shopt -u nocaseglob
"$build"/gdconv convert "${samples[@]}" -d "$work/png" --format png --force >/dev/null ||
  { echo "desktop: gdconv could not convert the samples"; exit 1; }

status=0
GDK_PIXBUF_MODULE_FILE="$work/loaders.cache" XDG_DATA_DIRS="$PWD/$work/share:/usr/share" \
  VESK_BUILD="$build" VESK_WORK="$work" /usr/bin/python3 desktop/test_desktop.py || status=1

if [ "${VESK_SKIP_PACKAGE_TEST:-0}" = 1 ]; then
  echo "desktop: package test skipped (VESK_SKIP_PACKAGE_TEST=1)"
elif [ "$(id -u)" -ne 0 ]; then
  echo "desktop: package test skipped (it installs the package: run as root)"
else
  bash packaging/test_package.sh || status=1
fi
exit $status
