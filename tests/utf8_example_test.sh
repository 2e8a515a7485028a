#!/usr/bin/env bash
# The C example of the UTF-8 paths in the user's documentation compiles as UWP
# code is compiled (the app partition), with MinGW-w64's GCC and clang,
# without a warning: the file-open call it shows exists there.
#   utf8_example_test.sh DOCUMENT INCLUDE_DIR SCRATCH_DIR
set -uo pipefail
document=$1 include=$2 scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch"
# The ```c block that opens a file from a path the library gave.
awk '/^```c$/ {inside = 1; block = ""; next}
     /^```$/ && inside {inside = 0; if (block ~ /uwp_GetBundleFilePath/) {printf "%s", block; exit}}
     inside {block = block $0 "\n"}' "$document" >"$scratch/example.c"
[ -s "$scratch/example.c" ] || { echo "FAIL: no C example in $document"; exit 1; }
failures=0
flags="-DWINAPI_FAMILY=WINAPI_FAMILY_APP -D_WIN32_WINNT=0x0A00 -std=c11 -Wall -Wextra -Werror
  -Werror=implicit-function-declaration -I$include -c"
for compiler in x86_64-w64-mingw32-gcc "clang-19 --target=x86_64-w64-mingw32"; do
  # shellcheck disable=SC2086
  if ! $compiler $flags "$scratch/example.c" -o "$scratch/example.o"; then
    echo "FAIL: the UTF-8 example of $document does not compile for the app partition with $compiler"
    failures=1
  fi
done
[ $failures -eq 0 ] && echo "the UTF-8 example of $document compiles for the app partition"
exit $failures
