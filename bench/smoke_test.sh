#!/usr/bin/env bash
# Runs the benchmark once, quickly, and checks that every row is there (the
# benchmark itself first checks every reference byte for byte, and stops if
# one differs or a row's memory grows with its calls). DIR, a Windows path,
# names the folder of another image and its references. The run is bounded:
# one that does not end in time fails, naming what it was doing last.
#   smoke_test.sh BENCH [DIR]
set -uo pipefail
bench=$1 dir=${2:-}
limit=${UWPINFO_BENCH_SMOKE_LIMIT:-240}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$(dirname "$bench")" || exit 1
log=$(mktemp)
trap 'rm -f "$log"' EXIT
timeout -k 10 "$limit" "$here/../tools/wine-run" "$(basename "$bench")" --quick ${dir:+--dir "$dir"} >"$log"
status=$?
output=$(tr -d '\r' <"$log")
echo "$output"
if [ $status -eq 124 ] || [ $status -eq 137 ]; then
  last=$(grep -v '^[|]---' <<<"$output" | grep -v '^$' | tail -n 1)
  echo "FAIL: the quick run of $(basename "$bench")${dir:+ on $dir} did not end within $limit s; the last it printed: ${last:-(nothing)}"
  exit 1
fi
[ $status -eq 0 ] || { echo "FAIL: exit status $status"; exit 1; }
failed=0
for row in 'The reference gave the library'"'"'s 1100 bytes' ' a name whose path ends at the buffer'"'"'s last byte or one byte past it' \
  '| uwp_GetBundlePath, 68 units |' '| uwp_GetBundleFilePath, 68 units, a name of 15 bytes |' \
  '| uwp_GetBundlePath |' \
  '| uwp_GetBundleFilePath |' '| uwp_GetRefreshRate |' '| uwp_GetScreenSize (cache filled) |' \
  '| uwp_GetScreenSize (cache filled) against an empty exported function |' \
  '| uwp_GetBundlePath, 341 three-byte units |' '| uwp_GetBundleFilePath, a file name of 900 bytes |' \
  '| uwp_GetBundlePath without IPackage8 |' '| uwp_GetBundleFilePath without IPackage8 |' \
  '| uwp_GetBundlePath, 5000 ASCII units (over-long' '| uwp_GetBundlePath, 1024 ASCII units (over-long' \
  '| uwp_GetBundleFilePath, a file name of 1000 bytes after a 68-unit path' \
  'keeping the last-error value: the reference' '| first call in a fresh process' \
  'noise control' "Image: ${dir:+$dir\\}uwpinfo.dll" \
  '| uwp_GetBundlePath | 1 |' '| empty exported function, against itself' 'uwpinfo.dll:' \
  'uwpbench_empty_dll.dll:' '| uwpinfo.dll against an empty DLL built the same way |' \
  '| uwp_GetScreenSize |' 'Peak committed memory of this process'; do
  grep -qF -- "$row" <<<"$output" || { echo "FAIL: no row $row"; failed=1; }
done
# The projection's peer is built with the MSVC-mode image only.
if [ -n "$dir" ]; then
  for row in 'The projection gave the library'"'"'s text in' '| export | library / projection' \
    '| case | library / projection' '| export | threads | library calls/s | projection calls/s' \
    'Throughput against the projection without its module lock'; do
    grep -qF -- "$row" <<<"$output" || { echo "FAIL: no row $row"; failed=1; }
  done
  [ "$(grep -cF '| uwp_GetRefreshRate | 8 |' <<<"$output")" -ge 2 ] || { echo "FAIL: no 8-thread row against the projection"; failed=1; }
else
  grep -qF 'No peer beside this image' <<<"$output" || { echo "FAIL: no word on the projection's peer"; failed=1; }
fi
[ "$(grep -cF '| uwp_GetBundlePath |' <<<"$output")" -ge 3 ] || { echo "FAIL: a table lacks uwp_GetBundlePath"; failed=1; }
exit $failed
