#!/usr/bin/env bash
# The README's quick starts, compiled from the README itself.
#   quickstart_test.sh cpp README BUILD_DIR: the C++ snippet, against the
#     install tree, with MinGW-w64's GCC and clang for x64 and with clang-cl
#     and lld-link (as Visual Studio builds) for x64 and, where the tree holds
#     it, ARM64: each link takes that architecture's import library and imports
#     what the snippet calls from uwpinfo.dll.
set -uo pipefail
stage=$1 readme=$2 build_dir=$(realpath "$3")
work=$build_dir/quickstart-test/$stage
source "$(dirname "$0")/support/checks.sh"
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
*) echo "quickstart_test.sh: unknown stage $stage"; exit 2 ;;
esac
[ $failures -eq 0 ] || exit 1
echo "quick start $stage: ok"
