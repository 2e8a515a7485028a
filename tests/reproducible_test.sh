#!/usr/bin/env bash
# Builds uwpinfo.dll once more from the same sources in a folder of another
# name and depth, and compares it byte for byte with the tested build.
#   reproducible_test.sh SOURCE_DIR BUILT_DLL SCRATCH_DIR
set -euo pipefail
source_dir=$1 built=$2 scratch=$3
other="$scratch/another/build-folder"
rm -rf "$scratch"
mkdir -p "$other"
cmake -S "$source_dir" -B "$other" -G Ninja \
  --toolchain "$source_dir/cmake/x86_64-w64-mingw32-clang.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$other" --target uwpinfo >/dev/null
if ! cmp "$built" "$other/bin/uwpinfo.dll"; then
  echo "FAIL: two builds of the same sources differ"
  exit 1
fi
rm -rf "$scratch"
echo "reproducible: $(wc -c <"$built") identical bytes from two build folders"
