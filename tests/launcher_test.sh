#!/usr/bin/env bash
# The MSVC-mode compile launcher on this machine's CMake: a compile that
# succeeds leaves its object and status 0; one that fails passes its failure
# on, with the compiler's own message and no error of CMake's but the
# launcher's one line.
#   launcher_test.sh SOURCE_DIR SCRATCH_DIR
set -uo pipefail
source_dir=$(realpath "$1") work=$(realpath -m "$2")
rm -rf "$work"
mkdir -p "$work/root/src" "$work/build"
launcher=$source_dir/cmake/compile-in-source-root.cmake
echo 'int answer(void) { return 42; }' >"$work/root/src/good.c"
echo 'int answer(void) { return missing; }' >"$work/root/src/bad.c"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
compile() {
  (cd "$work/build" && cmake -P "$launcher" -- "$work/root" clang-19 -c -o "$work/build/$1.o" \
    -- "$work/root/src/$1.c" 2>&1)
}
output=$(compile good) || fail "a good compile failed: $output"
[ -s "$work/build/good.o" ] || fail "a good compile left no object"
output=$(compile bad)
status=$?
[ $status -ne 0 ] || fail "a failing compile gave status 0"
grep -q "use of undeclared identifier 'missing'" <<<"$output" || fail "the compiler's message is lost: $output"
cmake_errors=$(grep -c '^CMake Error' <<<"$output")
launcher_errors=$(grep -c 'the compile above failed' <<<"$output")
[ "$cmake_errors" -le 1 ] && [ "$cmake_errors" = "$launcher_errors" ] ||
  fail "CMake $(cmake --version | head -1) added errors of its own:"$'\n'"$output"
[ $failures -eq 0 ] || exit 1
rm -rf "$work"
echo "launcher ok with $(cmake --version | head -1)"
