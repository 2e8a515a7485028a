#!/usr/bin/env bash
# The README's quick starts, compiled from the README itself.
#   quickstart_test.sh cpp README BUILD_DIR: the C++ snippet, against the
#     install tree, with MinGW-w64's GCC and clang for x64 and with clang-cl
#     and lld-link (as Visual Studio builds) for x64 and, where the tree holds
#     it, ARM64: each link takes that architecture's import library and imports
#     what the snippet calls from uwpinfo.dll.
#   quickstart_test.sh cmake README BUILD_DIR: the CMake snippet in an app's
#     project against the install tree, for x64 (run under Wine) and ARM64.
set -uo pipefail
stage=$1 readme=$2 build_dir=$(realpath "$3")
source_dir=$(realpath "$(dirname "$0")/..")
work=$build_dir/quickstart-test/$stage
source "$source_dir/tests/support/checks.sh"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
rm -rf "$work"
mkdir -p "$work"
tree=$work/tree
cmake --install "$build_dir" --prefix "$tree" >/dev/null

# The functions of uwpinfo.dll that IMAGE imports, sorted, on one line.
imports_of_uwpinfo() {
  llvm-readobj-19 --coff-imports "$1" |
    awk '$1 == "Name:" {dll = $2} $1 == "Symbol:" && dll == "uwpinfo.dll" {print $2}' | sort | tr '\n' ' '
}

case $stage in
cpp)
  quick_start "$readme" cpp >"$work/quickstart.cpp" || exit 1
  # What the snippet calls, as the header names them.
  called=$(grep -o 'uwp_[A-Za-z]*' "$work/quickstart.cpp" | sort -u | tr '\n' ' ')
  source=$work/quickstart.cpp
  # name|command, the snippet's DLL written to OUT.
  gnu="-std=c++17 -Wall -Wextra -pedantic -Werror -I$tree/include -shared $source -o OUT -L$tree/lib -luwpinfo"
  builds=("mingw-gcc|x86_64-w64-mingw32-g++ $gnu" "mingw-clang|clang++-19 --target=x86_64-w64-mingw32 -fuse-ld=lld $gnu")
  # No C runtime for MSVC mode here: a DLL without an entry point, kept whole,
  # with the one symbol of the runtime that floating point asks for.
  printf 'extern "C" int _fltused = 0;\n' >"$work/no_runtime.cpp"
  for pair in "x64 x86_64 lib" "arm64 aarch64 arm64/lib"; do
    read -r machine target libdir <<<"$pair"
    [ -f "$tree/$libdir/uwpinfo.lib" ] || continue
    # Relative paths: clang-cl and lld-link take an absolute one for an option.
    builds+=("msvc-$machine|clang-cl-19 --target=$target-pc-windows-msvc /nologo /std:c++17 /W4 /WX /GS- -fuse-ld=lld -Itree/include /LD quickstart.cpp no_runtime.cpp /FeOUT -link /noentry /nodefaultlib /opt:noref tree/$libdir/uwpinfo.lib")
  done
  for build in "${builds[@]}"; do
    name=${build%%|*} command=${build#*|}
    out=$name.dll
    # shellcheck disable=SC2086
    if ! (cd "$work" && ${command//OUT/$out}) >"$work/$name.log" 2>&1; then
      cat "$work/$name.log"
      fail "the README's C++ quick start does not build with $name"
      continue
    fi
    imported=$(imports_of_uwpinfo "$work/$out")
    [ "$imported" = "$called" ] || fail "$name: the quick start imports '$imported' from uwpinfo.dll, not '$called'"
  done
  ;;
cmake)
  # The snippet in an app's project, configured against the tree as the README
  # says (CMAKE_PREFIX_PATH), in Debug, the porter's configuration: with the
  # MinGW toolchain, whose program runs under Wine beside the DLL the snippet
  # put there; and with the ARM64 clang-cl toolchain (an app DLL of no entry
  # point: no C runtime for MSVC mode here), built only.
  mkdir -p "$work/project"
  cp "$source_dir/tests/consumer/main.c" "$source_dir/tests/consumer/consumer_dll.c" "$work/project/"
  {
    printf 'cmake_minimum_required(VERSION 3.21)\nproject(game LANGUAGES C)\n'
    printf 'if(MSVC)\n  set(CMAKE_C_STANDARD_LIBRARIES "")\n  add_library(app SHARED consumer_dll.c)\n'
    printf '  target_compile_options(app PRIVATE /GS-)\n'
    printf '  target_link_options(app PRIVATE /NODEFAULTLIB /NOENTRY /MANIFEST:NO)\n'
    printf 'else()\n  add_executable(app main.c)\n  target_link_options(app PRIVATE -static -static-libgcc)\nendif()\n'
    quick_start "$readme" cmake || exit 1
  } >"$work/project/CMakeLists.txt"
  for pair in "x64 x86_64-w64-mingw32-clang.cmake ." "arm64 aarch64-pc-windows-msvc-clang-cl.cmake arm64"; do
    read -r machine toolchain folder <<<"$pair"
    [ -f "$tree/$folder/bin/uwpinfo.dll" ] || continue
    out=$work/build-$machine
    if ! cmake -S "$work/project" -B "$out" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/$toolchain" \
      -DCMAKE_BUILD_TYPE=Debug -DCMAKE_PREFIX_PATH="$tree" >"$out.log" 2>&1 ||
      ! cmake --build "$out" >>"$out.log" 2>&1; then
      cat "$out.log"
      fail "the README's CMake quick start does not build for $machine"
      continue
    fi
    cmp -s "$out/uwpinfo.dll" "$tree/$folder/bin/uwpinfo.dll" ||
      fail "$machine: the quick start puts no $folder/bin/uwpinfo.dll beside the app"
    if [ "$machine" = x64 ]; then
      answer=$(cd "$out" && "$source_dir/tools/wine-run" app.exe | tr -d '\r')
      [ "$answer" = 'C:\Program Files\WindowsApps\Contoso.Game_1.0.0.0_x64__8wekyb3d8bbwe\game.dat 3840x2160 59.94' ] ||
        fail "the x64 app built by the quick start answered '$answer'"
    else
      imported=$(imports_of_uwpinfo "$out/app.dll")
      [ "$imported" = "uwp_GetBundleFilePath uwp_GetBundlePath uwp_GetRefreshRate uwp_GetScreenSize " ] ||
        fail "$machine: the app imports '$imported' from uwpinfo.dll"
    fi
  done
  ;;
*) echo "quickstart_test.sh: unknown stage $stage"; exit 2 ;;
esac
[ $failures -eq 0 ] || exit 1
echo "quick start $stage: ok"
