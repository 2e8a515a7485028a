#!/usr/bin/env bash
# Builds the library's own portable sources (all of src/ but the image's
# frame: entry point, load configuration, cookie routine, _fltused) with the
# stand-in platform of tests/portable for x86-64 and AArch64 Linux, runs the
# case table natively and under qemu-aarch64 (named on the command line, so
# no binfmt registration is needed), and compares the two architectures'
# results line by line; lines tagged ftz-edge differ by design and are
# checked on each architecture against its own conversion only.
#   portable_test.sh SOURCE_DIR SCRATCH_DIR
set -uo pipefail
source_dir=$1 scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch"
source "$source_dir/tests/support/checks.sh"
mapfile -t sources < <(portable_sources "$source_dir")
# 16-bit wchar_t as on Windows; __cdecl, a calling convention of 32-bit x86,
# means nothing here. The scans' aligned block loads trap off their boundary
# on AArch64, as SSE2's fault on x86-64.
flags=(-std=c++20 -O2 -fshort-wchar -fno-exceptions -fno-rtti -Wall -Wextra -Werror -D__cdecl=
  -DUWPINFO_BUILD -DUWPINFO_ASSERT_BLOCK_ALIGNMENT
  -I"$source_dir/tests/portable/platform" -I"$source_dir/tests/portable"
  -I"$source_dir/src" -I"$source_dir/include")
build() {
  local arch=$1 objects=() pids=()
  for file in "${sources[@]}" "$source_dir/tests/portable/platform.cpp" \
    "$source_dir/tests/portable/portable_test.cpp"; do
    local object="$scratch/$arch-$(basename "$file").o" extra=()
    # The test's own conversions must happen where it makes them.
    [[ $file == */portable_test.cpp ]] && extra=(-ffp-model=strict)
    clang++-19 --target="$arch-linux-gnu" "${flags[@]}" "${extra[@]}" -c "$file" -o "$object" &
    pids+=($!)
    objects+=("$object")
  done
  for pid in "${pids[@]}"; do wait "$pid" || return 1; done
  clang++-19 --target="$arch-linux-gnu" -fuse-ld=lld -static "${objects[@]}" -o "$scratch/portable-$arch"
}
build x86_64 || { echo "FAIL: the x86-64 build"; exit 1; }
build aarch64 || { echo "FAIL: the AArch64 build"; exit 1; }

failed=0
"$scratch/portable-x86_64" >"$scratch/x86_64.txt" || { echo "FAIL: cases on x86-64"; failed=1; }
qemu-aarch64 "$scratch/portable-aarch64" >"$scratch/aarch64.txt" ||
  { echo "FAIL: cases on AArch64 (qemu-aarch64)"; failed=1; }
[ $failed -eq 0 ] || exit 1
lines=$(wc -l <"$scratch/x86_64.txt")
[ "$lines" -gt 0 ] && [ "$lines" = "$(wc -l <"$scratch/aarch64.txt")" ] ||
  { echo "FAIL: the architectures gave $lines and $(wc -l <"$scratch/aarch64.txt") results"; exit 1; }
if ! differences=$(diff <(grep -v '^ftz-edge ' "$scratch/x86_64.txt") \
  <(grep -v '^ftz-edge ' "$scratch/aarch64.txt")); then
  echo "FAIL: the architectures' results differ (< x86-64, > AArch64):"
  head -20 <<<"$differences"
  exit 1
fi
edges=$(grep -c '^ftz-edge ' "$scratch/x86_64.txt")
edge_differences=$(diff <(grep '^ftz-edge ' "$scratch/x86_64.txt") \
  <(grep '^ftz-edge ' "$scratch/aarch64.txt") | grep -c '^<')
echo "portable code ok: $lines results equal on x86-64 and AArch64 (qemu-aarch64), but for" \
  "$edge_differences of the $edges flush-to-zero edge cases, each its architecture's own conversion"
