#!/usr/bin/env bash
# Runs the benchmark once and checks that every row is there.
set -uo pipefail
bench=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$(dirname "$bench")" || exit 1
output=$("$here/../tools/wine-run" "$(basename "$bench")" --quick | tr -d '\r')
status=$?
echo "$output"
[ $status -eq 0 ] || { echo "FAIL: exit status $status"; exit 1; }
failed=0
for row in 'The reference gave the library'"'"'s 1024 bytes in all' '| uwp_GetBundlePath |' \
  '| uwp_GetBundleFilePath |' '| uwp_GetRefreshRate |' '| uwp_GetScreenSize (cache filled) |' \
  '| uwp_GetScreenSize (cache filled) against an empty exported function |' \
  '| uwp_GetBundlePath, 341 three-byte units |' '| uwp_GetBundleFilePath, a file name of 900 bytes |' \
  '| uwp_GetBundlePath | 1 |' '| empty exported function, against itself' 'uwpinfo.dll:' \
  'uwpbench_empty_dll.dll:' '| uwpinfo.dll against an empty DLL built the same way |' \
  '| uwp_GetScreenSize |'; do
  grep -qF -- "$row" <<<"$output" || { echo "FAIL: no row $row"; failed=1; }
done
[ "$(grep -cF '| uwp_GetBundlePath |' <<<"$output")" -ge 3 ] || { echo "FAIL: a table lacks uwp_GetBundlePath"; failed=1; }
exit $failed
