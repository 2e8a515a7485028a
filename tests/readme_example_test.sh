#!/usr/bin/env bash
# The README's C example compiles as UWP code is compiled (the app
# partition), with MinGW-w64's GCC and clang, without a warning: the file-open
# call it shows exists there.
#   readme_example_test.sh README INCLUDE_DIR SCRATCH_DIR
set -uo pipefail
readme=$1 include=$2 scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch"
# The ```c block that opens a file from a path the library gave.
awk '/^```c$/ {inside = 1; block = ""; next}
     /^```$/ && inside {inside = 0; if (block ~ /uwp_GetBundleFilePath/) {printf "%s", block; exit}}
     inside {block = block $0 "\n"}' "$readme" >"$scratch/example.c"
[ -s "$scratch/example.c" ] || { echo "FAIL: no C example in $readme"; exit 1; }
failures=0
flags="-DWINAPI_FAMILY=WINAPI_FAMILY_APP -D_WIN32_WINNT=0x0A00 -std=c11 -Wall -Wextra -Werror
  -Werror=implicit-function-declaration -I$include -c"
for compiler in x86_64-w64-mingw32-gcc "clang-19 --target=x86_64-w64-mingw32"; do
  # shellcheck disable=SC2086
  if ! $compiler $flags "$scratch/example.c" -o "$scratch/example.o"; then
    echo "FAIL: the README's example does not compile for the app partition with $compiler"
    failures=1
  fi
done
[ $failures -eq 0 ] && echo "the README's example compiles for the app partition"
exit $failures
