#!/usr/bin/env bash
# Installs the library into a fresh prefix, builds a separate project against
# it with find_package(uwpinfo), and runs that program under Wine; where an
# ARM64 build tree is given, the install tree holds its image too, and the
# same project configured with the ARM64 toolchain links against the ARM64
# import library (built only: nothing here runs ARM64 Windows code).
#   consumer_test.sh SOURCE_DIR BUILD_DIR [ARM64_BUILD_DIR]
set -euo pipefail
source_dir=$1 build_dir=$2 arm64_build_dir=${3:-}
work=$build_dir/consumer-test
rm -rf "$work"
cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
for file in bin/uwpinfo.dll bin/uwpinfo.pdb include/uwpinfo.h lib/uwpinfo.lib lib/libuwpinfo.dll.a; do
  [ -f "$work/prefix/$file" ] || { echo "FAIL: the install tree lacks $file"; exit 1; }
done
cmake -S "$source_dir/tests/consumer" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/x86_64-w64-mingw32-clang.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/build" >/dev/null
cd "$work/build"
output=$("$source_dir/tools/wine-run" consumer.exe | tr -d '\r')
echo "$output"
expected='C:\Program Files\WindowsApps\Contoso.Game_1.0.0.0_x64__8wekyb3d8bbwe\game.dat 3840x2160 59.94'
[ "$output" = "$expected" ] || { echo "FAIL: expected: $expected"; exit 1; }

[ -n "$arm64_build_dir" ] || exit 0
for file in arm64/bin/uwpinfo.dll arm64/bin/uwpinfo.pdb arm64/lib/uwpinfo.lib; do
  [ -f "$work/prefix/$file" ] || { echo "FAIL: the install tree lacks $file"; exit 1; }
done
cmake -S "$source_dir/tests/consumer" -B "$work/build-arm64" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/aarch64-pc-windows-msvc-clang-cl.cmake" \
  -DCMAKE_BUILD_TYPE=Release -Duwpinfo_DIR="$work/prefix/lib/cmake/uwpinfo" >"$work/arm64.log" 2>&1 ||
  { cat "$work/arm64.log"; echo "FAIL: the ARM64 consumer did not configure"; exit 1; }
cmake --build "$work/build-arm64" >>"$work/arm64.log" 2>&1 ||
  { cat "$work/arm64.log"; echo "FAIL: the ARM64 consumer did not build"; exit 1; }
consumer=$work/build-arm64/consumer.dll
headers=$(llvm-readobj-19 --file-headers --coff-imports "$consumer")
grep -q 'Machine: IMAGE_FILE_MACHINE_ARM64 ' <<<"$headers" || { echo "FAIL: the ARM64 consumer is not ARM64"; exit 1; }
imported=$(awk '$1 == "Name:" {dll = $2} $1 == "Symbol:" && dll == "uwpinfo.dll" {print $2}' <<<"$headers" | sort | tr '\n' ' ')
[ "$imported" = "uwp_GetBundleFilePath uwp_GetBundlePath uwp_GetRefreshRate uwp_GetScreenSize " ] ||
  { echo "FAIL: the ARM64 consumer imports from uwpinfo.dll: $imported"; exit 1; }
# The link took the tree's ARM64 import library, and no other.
grep -q "arm64/lib/uwpinfo.lib" "$work/build-arm64/build.ninja" ||
  { echo "FAIL: the ARM64 consumer was not linked against arm64/lib/uwpinfo.lib"; exit 1; }
echo "ARM64 consumer: linked against the tree's arm64/lib/uwpinfo.lib, imports the four functions"
