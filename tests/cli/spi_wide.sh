#!/usr/bin/env bash
# Every sample decoded through the W entry points of VESK.SPH (spihost.exe
# --wide) must give, byte for byte, the BMP that the A entry points give:
# under a Japanese name, under its own name, as memory input, and at an
# offset inside a larger file with a Japanese name. Exits 77 (skipped) when
# Wine is not there.
#
#   spi_wide.sh WINE PLUGIN SPIHOST SAMPLES_DIR
set -u
WINE=$1
PLUGIN=$(realpath "$2")
SPIHOST=$(realpath "$3")
SAMPLES=$(realpath "$4")
SKIP=77
if ! command -v "$WINE" >/dev/null; then
  echo "skipped: $WINE is not there"
  exit $SKIP
fi
. "$(dirname "$(realpath "$0")")/common.sh" spi_wide

shopt -s nullglob nocaseglob
samples=("$SAMPLES"/*.gd "$SAMPLES"/*.dcl "$SAMPLES"/*.hhp)
shopt -u nocaseglob
[ ${#samples[@]} -gt 0 ] || { echo "FAIL: no samples in $SAMPLES"; exit 1; }

# The jobs run in one start of spihost.exe (a start of Wine takes seconds).
# The batch file is UTF-8, as --wide reads its names.
mkdir in jp
: >batch.txt
job() { echo "$*" >>batch.txt; }
pairs=()  # "A.bmp W.bmp" of each comparison
for f in "${samples[@]}"; do
  name=$(basename "$f")
  cp "$f" "in/$name"
  cp "$f" "jp/テスト画像-$name"
  job "in/$name" "a-$name.bmp"
  job "jp/テスト画像-$name" "w-$name.bmp" --wide
  job "in/$name" "wa-$name.bmp" --wide
  pairs+=("a-$name.bmp w-$name.bmp" "a-$name.bmp wa-$name.bmp")
  # Without its name a palette picture is read by content; the others are
  # read the same either way, so their memory input is compared too.
  case "$name" in
    *.[hH][hH][pP]) ;;
    *)
      job "in/$name" "am-$name.bmp" --memory
      job "jp/テスト画像-$name" "wm-$name.bmp" --memory --wide
      pairs+=("am-$name.bmp wm-$name.bmp" "a-$name.bmp wm-$name.bmp")
      ;;
  esac
done
first=$(basename "${samples[0]}")
{ head -c 7777 /dev/zero; cat "${samples[0]}"; } >"jp/中に-$first"
job "jp/中に-$first" "wo.bmp" --offset 7777 --wide
pairs+=("a-$first.bmp wo.bmp")
shopt -s nocasematch
for f in "${samples[@]}"; do
  name=$(basename "$f")
  if [[ $name == *.hhp ]]; then
    # A palette picture by a name in kana.
    cp "$f" "jp/パレット.HHP"
    job "jp/パレット.HHP" "wk.bmp" --wide
    pairs+=("a-$name.bmp wk.bmp")
    break
  fi
done
shopt -u nocasematch

"$WINE" "$SPIHOST" "$PLUGIN" --batch batch.txt >spi.txt 2>&1
tr -d '\r' <spi.txt | awk '/^job:/ {name = $2} /^GetPicture:/ && $2 != "0" {print "refused " name ": " $0}' >refused.txt
while read -r line; do fail "$line"; done <refused.txt

# A Japanese name on the command line, which reaches a program's main()
# through the ANSI code page: spihost takes it again in UTF-16.
"$WINE" "$SPIHOST" "$PLUGIN" "jp/テスト画像-$first" wc.bmp --wide >cli.txt 2>&1 ||
  fail "--wide from the command line: $(tr -d '\r' <cli.txt)"
pairs+=("a-$first.bmp wc.bmp")

for pair in "${pairs[@]}"; do
  set -- $pair
  if [ ! -s "$1" ] || [ ! -s "$2" ]; then
    fail "$1 or $2 was not written"
  elif ! cmp -s "$1" "$2"; then
    fail "$2 differs from $1"
  fi
done

if [ "$failures" -ne 0 ]; then
  tr -d '\r' <spi.txt | head -40
  echo "spi_wide: $failures failures"
  exit 1
fi
echo "spi_wide: ${#samples[@]} samples, ${#pairs[@]} comparisons: the W entry points give the A ones' BMPs byte for byte"
