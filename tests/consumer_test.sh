#!/usr/bin/env bash
# Installs the library into a fresh prefix, builds a separate project against
# it with find_package(uwpinfo), and runs that program under Wine.
#   consumer_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1 build_dir=$2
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
