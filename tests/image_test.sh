#!/usr/bin/env bash
# Checks the built DLL as a loader and an app container see it.
set -uo pipefail
dll=$1 version=$2
readobj=llvm-readobj-19 objdump=llvm-objdump-19
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

headers=$($readobj --file-headers "$dll") || { echo "cannot read $dll"; exit 1; }
grep -q 'Machine: IMAGE_FILE_MACHINE_AMD64' <<<"$headers" || fail "not an x86-64 image"
grep -q 'IMAGE_FILE_DLL' <<<"$headers" || fail "not a DLL"
for flag in APPCONTAINER DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT; do
  grep -q "IMAGE_DLL_CHARACTERISTICS_$flag" <<<"$headers" || fail "DllCharacteristics lack $flag"
done

# Exactly these exports, by name and ordinal, with no forwarders or data.
expected_exports=$'1 uwp_GetBundleFilePath\n2 uwp_GetBundlePath\n3 uwp_GetRefreshRate\n4 uwp_GetScreenSize'
exports=$($readobj --coff-exports "$dll" | awk '/Ordinal:/ {o=$2} /Name:/ {print o, $2}')
[ "$exports" = "$expected_exports" ] || fail "exports are"$'\n'"$exports"$'\n'"expected"$'\n'"$expected_exports"
$readobj --coff-exports "$dll" | grep -q 'ForwardedTo' && fail "export table has forwarders"
$objdump -p "$dll" | awk '/Export Table:/,/^$/' | grep -qi 'DATA' && fail "data exports"

# Only API sets an app container offers; combase is loaded at run time.
imports=$($objdump -p "$dll" | awk '/DLL Name:/ {print tolower($3)}')
[ -n "$imports" ] || fail "no imports found"
while read -r name; do
  case "$name" in
    api-ms-win-core-*.dll | api-ms-win-crt-*.dll) ;;
    *) fail "imports $name" ;;
  esac
done <<<"$imports"

# A version resource, as Windows users expect in the file's properties.
$readobj --coff-resources "$dll" | grep -q 'Type: VERSIONINFO (ID 16)' || fail "no version resource"
strings16=$(tr -d '\000' <"$dll")
for field in "FileVersion.*$version" "ProductVersion.*$version" "OriginalFilename.*uwpinfo.dll" \
  "FileDescription.*UWP"; do
  grep -aq -- "$field" <<<"$strings16" || fail "version resource lacks $field"
done

if [ $failures -ne 0 ]; then
  exit 1
fi
echo "image ok: $(wc -c <"$dll") bytes, $(wc -l <<<"$imports") imported API sets"
