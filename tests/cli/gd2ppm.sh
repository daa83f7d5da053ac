#!/usr/bin/env bash
# The C API's example gives gdconv's pixels for every sample (compared
# through Pillow), and says why it refuses a file that is not a GD picture.
#   gd2ppm.sh GD2PPM GDCONV SAMPLES_DIR
set -u
work=$(mktemp -d /tmp/gd2ppm_XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
for f in "$3"/*.gd "$3"/*.dcl "$3"/*.hhp; do
  name=$(basename "$f")
  "$1" "$f" "$work/$name.ppm" || { echo "FAIL: gd2ppm $name"; failures=$((failures + 1)); }
  "$2" convert "$f" -o "$work/$name.png" --format png --force >/dev/null 2>&1 || { echo "FAIL: gdconv $name"; failures=$((failures + 1)); }
done
/usr/bin/python3 - "$work" <<'PY' || failures=$((failures + 1))
import glob, sys
from PIL import Image
bad = 0
for ppm in sorted(glob.glob(sys.argv[1] + "/*.ppm")):
    a, b = Image.open(ppm), Image.open(ppm[:-4] + ".png").convert("RGB")
    if a.size != b.size or a.tobytes() != b.tobytes():
        print("FAIL: %s differs from gdconv" % ppm)
        bad += 1
sys.exit(1 if bad else 0)
PY
printf 'not a picture' >"$work/x.png"
"$1" "$work/x.png" "$work/x.ppm" 2>"$work/err.txt" && { echo "FAIL: a PNG was taken"; failures=$((failures + 1)); }
grep -q "not a GD picture by its name" "$work/err.txt" || { echo "FAIL: no reason given"; failures=$((failures + 1)); }
echo "gd2ppm: $failures failed"
[ $failures -eq 0 ]
