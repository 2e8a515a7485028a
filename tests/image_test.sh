#!/usr/bin/env bash
# Checks the built DLL as a loader and an app container see it.
set -uo pipefail
dll=$1 version=$2 msvc_import_library=${3:-}
readobj=llvm-readobj-19 objdump=llvm-objdump-19
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

headers=$($readobj --file-headers "$dll") || { echo "cannot read $dll"; exit 1; }
grep -q 'Machine: IMAGE_FILE_MACHINE_AMD64' <<<"$headers" || fail "not an x86-64 image"
grep -q 'IMAGE_FILE_DLL' <<<"$headers" || fail "not a DLL"
for flag in APPCONTAINER DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT; do
  grep -q "IMAGE_DLL_CHARACTERISTICS_$flag" <<<"$headers" || fail "DllCharacteristics lack $flag"
done

# Exactly these exports, by name and ordinal (so no data), with no forwarders.
expected_exports=$'1 uwp_GetBundleFilePath\n2 uwp_GetBundlePath\n3 uwp_GetRefreshRate\n4 uwp_GetScreenSize'
# Each tool's output is read whole first: with pipefail, grep -q ending a
# pipe early would fail the tool with SIGPIPE.
export_table=$($readobj --coff-exports "$dll")
private_headers=$($objdump -p "$dll")
resources=$($readobj --coff-resources "$dll")
exports=$(awk '/Ordinal:/ {o=$2} /Name:/ {print o, $2}' <<<"$export_table")
[ "$exports" = "$expected_exports" ] || fail "exports are"$'\n'"$exports"$'\n'"expected"$'\n'"$expected_exports"
grep -q 'ForwardedTo' <<<"$export_table" && fail "export table has forwarders"

# Only API sets an app container offers; combase is loaded at run time.
imports=$(awk '/DLL Name:/ {print tolower($3)}' <<<"$private_headers")
[ -n "$imports" ] || fail "no imports found"
while read -r name; do
  case "$name" in
    api-ms-win-core-*.dll | api-ms-win-crt-*.dll) ;;
    *) fail "imports $name" ;;
  esac
done <<<"$imports"

# A version resource, as Windows users expect in the file's properties.
grep -q 'Type: VERSIONINFO (ID 16)' <<<"$resources" || fail "no version resource"
strings16=$(tr -d '\000' <"$dll")
for field in "FileVersion.*$version" "ProductVersion.*$version" "OriginalFilename.*uwpinfo.dll" \
  "FileDescription.*UWP"; do
  grep -aq -- "$field" <<<"$strings16" || fail "version resource lacks $field"
done

# The import library for MSVC's linker names the same four functions.
if [ -n "$msvc_import_library" ]; then
  symbols=$(llvm-nm-19 "$msvc_import_library" 2>/dev/null)
  for name in uwp_GetBundleFilePath uwp_GetBundlePath uwp_GetRefreshRate uwp_GetScreenSize; do
    grep -q " __imp_$name\$" <<<"$symbols" || fail "$msvc_import_library lacks $name"
  done
fi

if [ $failures -ne 0 ]; then
  exit 1
fi
echo "image ok: $(wc -c <"$dll") bytes, $(wc -l <<<"$imports") imported API sets"
