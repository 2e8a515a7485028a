#!/usr/bin/env bash
# Runs the C probe in one scenario beside an image of the library and checks
# what it prints and its exit code.
#   probe_test.sh PROBE.exe SCENARIO DLL SCRATCH_DIR
set -uo pipefail
probe=$1 scenario=$2 dll=$3 scratch=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
rm -rf "$scratch"
mkdir -p "$scratch"
cp "$probe" "$dll" "$scratch/" || exit 1
cd "$scratch" || exit 1
output=$("$here/../tools/wine-run" "$(basename "$probe")" --scenario "$scenario" | tr -d '\r')
status=$?
echo "$output"

folder='C:\Program Files\WindowsApps\Contoso.Game_1.0.0.0_x64__8wekyb3d8bbwe'
no_path='(no answer: the query failed or the path needs 1024 bytes or more)'
no_display='(no answer: no HDMI display information here)'
size='3840 x 2160 raw pixels'
rate='59.94 Hz (the float 59.940059661865234)'
case "$scenario" in
  console | build-17763)
    folder=$'C:\\Program Files\\WindowsApps\\Contoso.Jeu-\xC3\x89t\xC3\xA9_1.2.0.0_x64__8wekyb3d8bbwe'
    expected=("install folder  $folder  [73 bytes of UTF-8]"
              "file path       $folder\\Assets\\logo.png  [89 bytes of UTF-8]"
              "screen size     $size" "refresh rate    $rate" "all 4 queries answered")
    exit_code=0 ;;
  desktop)
    expected=("install folder  $folder  [68 bytes of UTF-8]" "screen size     $no_display"
              "refresh rate    $no_display" "2 of 4 queries gave no answer")
    exit_code=1 ;;
  no-identity | long-path)
    expected=("install folder  $no_path" "file path       $no_path" "screen size     $size"
              "refresh rate    $rate" "2 of 4 queries gave no answer")
    exit_code=1 ;;
  uhd-120)
    expected=("install folder  $folder  [68 bytes of UTF-8]" "screen size     $size"
              "refresh rate    119.88 Hz (the float 119.88011932373047)" "all 4 queries answered")
    exit_code=0 ;;
  mode-switch)
    # The size stays as first read; the rate follows the display.
    expected=("screen size     1920 x 1080 raw pixels" "refresh rate    60.00 Hz (the float 60)"
              "after the display switched modes:" "refresh rate    119.88 Hz (the float 119.88011932373047)"
              "all 6 queries answered")
    [ "$(grep -c 'screen size     1920 x 1080 raw pixels' <<<"$output")" -eq 2 ] ||
      { echo "FAIL: the held size was not given twice"; exit 1; }
    exit_code=0 ;;
  bogus)
    # An unknown scenario stops at once and lists the known ones.
    expected=()
    exit_code=2
    errors=$("$here/../tools/wine-run" "$(basename "$probe")" --scenario bogus 2>&1 >/dev/null | tr -d '\r')
    grep -qF "unknown scenario 'bogus'; the scenarios are: console desktop no-identity long-path uhd-120 mode-switch build-17763" \
      <<<"$errors" || { echo "FAIL: no list of the known scenarios: $errors"; exit 1; } ;;
  *) echo "unknown scenario $scenario"; exit 1 ;;
esac

failed=0
for line in "${expected[@]}"; do
  grep -qxF -- "  $line" <<<"$output" || grep -qxF -- "$line" <<<"$output" ||
    { echo "FAIL: missing line: $line"; failed=1; }
done
[ "$status" -eq "$exit_code" ] || { echo "FAIL: exit code $status, expected $exit_code"; failed=1; }
exit $failed
