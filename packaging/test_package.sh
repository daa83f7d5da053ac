#!/usr/bin/env bash
# Builds the package, installs it with dpkg -i, opens a sample through
# gdk-pixbuf with no environment variables of ours (the system's loader cache
# and MIME database, refreshed by their triggers), makes a thumbnail, then
# purges it and checks that nothing is left: no file of the package, and the
# loader cache and the MIME database as they were. This changes the system:
# root only; desktop/test.sh skips it with VESK_SKIP_PACKAGE_TEST=1.
set -uo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "package: run as root"; exit 1; }
if dpkg-query -W -f='${Status}' vesk 2>/dev/null | grep -q 'ok installed'; then
  echo "package: vesk is already installed here; not touching it (dpkg --purge vesk first)"
  exit 1
fi

deb=$(bash packaging/build_deb.sh) || { echo "package: build failed"; exit 1; }
echo "package: $deb"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
cache=/usr/lib/$multiarch/gdk-pixbuf-2.0/2.10.0/loaders.cache
work=$(mktemp -d)
failed=0
fail() {
  echo "package: FAILED: $*"
  failed=1
}

# dpkg, waiting while another dpkg or apt holds its lock (a shared machine).
dpkg_waiting() {
  local log=$1 tries=60
  shift
  until dpkg "$@" >"$log" 2>&1; do
    grep -q 'lock' "$log" && [ $((tries -= 1)) -gt 0 ] || return 1
    sleep 5
  done
}

# The loader cache and every generated file of the MIME database.
snapshot() {
  { sha256sum "$cache"; find /usr/share/mime -type f ! -path '/usr/share/mime/packages/*' -print0 |
      sort -z | xargs -0 sha256sum; } 2>&1
}
snapshot >"$work/before"
mapfile -t files < <(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n 's|^\./|/|p' | grep -v '/$')
for f in "${files[@]}"; do
  [ -e "$f" ] && fail "$f exists before installing"
done

dpkg_waiting "$work/install.log" -i "$deb" || { cat "$work/install.log"; fail "dpkg -i"; }
if [ $failed -eq 0 ]; then
  grep -q libpixbufloader-vesk-gd.so "$cache" || fail "the loader cache does not list the loader"
  grep -q libpixbufloader-vesk-hhp.so "$cache" || fail "the loader cache does not list the palette loader"
  cp samples/testcard-gd2-lz.gd "$work/TESTCARD.GD"
  cp samples/shapes.hhp "$work/shapes.hhp"
  # No variable of ours: what a user's programs see.
  env -i PATH=/usr/bin:/bin HOME="$work" /usr/bin/python3 - "$work" <<'EOF' || fail "loading through gdk-pixbuf"
import sys
import gi
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, Gio
work = sys.argv[1]
for name, size, mime in [("TESTCARD.GD", (640, 480), "image/x-gd-picture"), ("shapes.hhp", (640, 400), "image/x-gd-hhp")]:
    path = work + "/" + name
    pixbuf = GdkPixbuf.Pixbuf.new_from_file(path)
    assert (pixbuf.get_width(), pixbuf.get_height()) == size, name
    kind = Gio.File.new_for_path(path).query_info("standard::content-type", 0).get_content_type()
    assert kind == mime, (name, kind)
    print("package: %s loads (%dx%d), %s" % (name, size[0], size[1], kind))
assert Gio.content_type_guess("player.gd", b"extends Node\n")[0] == "application/x-gdscript"
EOF
  env -i PATH=/usr/bin:/bin HOME="$work" gdk-pixbuf-thumbnailer -s 128 "$work/TESTCARD.GD" "$work/thumb.png" &&
    [ "$(head -c 4 "$work/thumb.png" | od -An -c | tr -d ' ')" = 211PNG ] || fail "thumbnail"
  /usr/bin/gdconv info "$work/TESTCARD.GD" >/dev/null || fail "gdconv info"
  [ -f /usr/share/man/man1/gdconv.1.gz ] || fail "the man page"
  # The Python package from its installed place, over the installed library.
  (cd "$work" && env -i PATH=/usr/bin:/bin HOME="$work" /usr/bin/python3 -c '
import vesk
from PIL import Image
with Image.open("shapes.hhp") as im:
    assert im.size == (640, 400), im.size
    im.load()
assert vesk.decode("TESTCARD.GD").status == "ok"
print("package: the Python package reads through Pillow")') || fail "the Python package"
  [ -f /usr/share/vesk/imagemagick/delegates.xml ] || fail "the ImageMagick delegates"
fi

dpkg_waiting "$work/purge.log" --purge vesk || { cat "$work/purge.log"; fail "dpkg --purge"; }
for f in "${files[@]}"; do
  [ -e "$f" ] && fail "$f is left after purging"
done
snapshot >"$work/after"
diff "$work/before" "$work/after" >"$work/diff" || { cat "$work/diff"; fail "loader cache or MIME database changed"; }
rm -rf "$work"
[ $failed -eq 0 ] && echo "package: installed, used and purged cleanly (${#files[@]} files)"
exit $failed
