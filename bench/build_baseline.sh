#!/usr/bin/env bash
# Builds the decoders of an earlier commit as a shared library with the C API
# (vesk_identify, vesk_decode), for `gdbench --baseline`, which times them
# against the decoders of the tree it is built from, round by round.
#
#   bash bench/build_baseline.sh [COMMIT] [native|win32]   (default 0db4a64 native)
#
# Natively: build/baseline/<COMMIT>/native/libvesk.so; win32:
# build/baseline/<COMMIT>/win32/vesk_baseline.dll (the script prints the path).
# The C API exists from commit 0db4a64 on.
set -euo pipefail
cd "$(dirname "$0")/.."
commit=${1:-0db4a64}
target=${2:-native}
top=$PWD
src=build/baseline/src-$commit
if [ ! -d "$src" ]; then
  mkdir -p "$src"
  git archive "$commit" | tar -x -C "$src"
fi
case $target in
  native)
    cmake -S "$src" -B build/baseline/$commit/native -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESK_TESTS=OFF >/dev/null
    ninja -C build/baseline/$commit/native vesk_plugin >/dev/null
    echo "build/baseline/$commit/native/libvesk.so"
    ;;
  win32)
    cmake -S "$src" -B build/baseline/$commit/win32 -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESK_TESTS=OFF \
      -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-i686.cmake" >/dev/null
    ninja -C build/baseline/$commit/win32 vesk_core >/dev/null
    # Every symbol of the core, vesk_decode among them, exported from one DLL.
    i686-w64-mingw32-g++-win32 -shared -o build/baseline/$commit/win32/vesk_baseline.dll \
      -Wl,--whole-archive build/baseline/$commit/win32/libvesk_core.a -Wl,--no-whole-archive \
      -Wl,--export-all-symbols -static -static-libgcc -static-libstdc++
    echo "build/baseline/$commit/win32/vesk_baseline.dll"
    ;;
  *)
    echo "usage: bench/build_baseline.sh [COMMIT] [native|win32]" >&2
    exit 2
    ;;
esac
