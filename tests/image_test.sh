#!/usr/bin/env bash
# Checks the built DLL as the Windows loader, an app container and a binary
# analyser see it.
#   image_test.sh DLL VERSION [MSVC_IMPORT_LIBRARY [LINK_MAP [PDB]]]
set -uo pipefail
dll=$1 version=$2 msvc_import_library=${3:-} link_map=${4:-} pdb=${5:-}
readobj=llvm-readobj-19
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Each tool's output is read whole first: with pipefail, grep -q ending a
# pipe early would fail the tool with SIGPIPE.
headers=$($readobj --file-headers "$dll") || { echo "cannot read $dll"; exit 1; }
export_table=$($readobj --coff-exports "$dll")
import_table=$($readobj --coff-imports "$dll")
debug_directory=$($readobj --coff-debug-directory "$dll")
load_config=$($readobj --coff-load-config "$dll")
sections=$($readobj --sections "$dll")
resources=$($readobj --coff-resources "$dll")
header_value() { awk -v key="$1:" '$1 == key {print $2; exit}' <<<"$headers"; }

grep -q 'Machine: IMAGE_FILE_MACHINE_AMD64' <<<"$headers" || fail "not an x86-64 image"
grep -q 'IMAGE_FILE_DLL' <<<"$headers" || fail "not a DLL"
for flag in APPCONTAINER DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT GUARD_CF; do
  grep -q "IMAGE_DLL_CHARACTERISTICS_$flag" <<<"$headers" || fail "DllCharacteristics lack $flag"
done

# No TLS directory: with static TLS, DisableThreadLibraryCalls is refused and
# code runs at every thread start and exit.
[ "$(header_value TLSTableRVA)" = 0x0 ] && [ "$(header_value TLSTableSize)" = 0x0 ] ||
  fail "the image has a TLS directory"

# Exactly these exports, by name and ordinal (so no data), with no forwarders.
expected_exports=$'1 uwp_GetBundleFilePath\n2 uwp_GetBundlePath\n3 uwp_GetRefreshRate\n4 uwp_GetScreenSize'
exports=$(awk '/Ordinal:/ {o=$2} /Name:/ {print o, $2}' <<<"$export_table")
[ "$exports" = "$expected_exports" ] || fail "exports are"$'\n'"$exports"$'\n'"expected"$'\n'"$expected_exports"
grep -q 'ForwardedTo' <<<"$export_table" && fail "export table has forwarders"

# Exactly the functions the library calls, each from an API set that an app
# container offers. combase.dll is loaded at run time, never imported.
expected_imports='api-ms-win-core-errorhandling-l1-1-0.dll GetLastError
api-ms-win-core-libraryloader-l1-2-1.dll DisableThreadLibraryCalls
api-ms-win-core-libraryloader-l1-2-1.dll FreeLibrary
api-ms-win-core-libraryloader-l1-2-1.dll GetProcAddress
api-ms-win-core-libraryloader-l1-2-1.dll LoadLibraryExW
api-ms-win-core-string-l1-1-0.dll WideCharToMultiByte'
imports=$(awk '$1 == "Name:" {dll = tolower($2)} $1 == "Symbol:" {print dll, $2}' <<<"$import_table" |
  LC_ALL=C sort)
[ "$imports" = "$expected_imports" ] ||
  fail "imports differ from the allowlist (< imported, > allowed):"$'\n'"$(diff <(echo "$imports") <(echo "$expected_imports"))"

# Shadow-stack compatible.
grep -q 'IMAGE_DLL_CHARACTERISTICS_EX_CET_COMPAT' <<<"$debug_directory" || fail "not CET compatible"

# The debug directory names the PDB by file name only.
pdb_names=$(awk '$1 == "PDBFileName:" {print $2}' <<<"$debug_directory")
[ "$pdb_names" = uwpinfo.pdb ] || fail "the debug directory names the PDB as '$pdb_names'"

# Control Flow Guard: instrumented, with a table of valid call targets that
# holds every export, and check and dispatch routines for the loader to set.
grep -q 'CF_INSTRUMENTED' <<<"$load_config" || fail "guard flags lack CF_INSTRUMENTED"
grep -q 'CF_FUNCTION_TABLE_PRESENT' <<<"$load_config" || fail "guard flags lack CF_FUNCTION_TABLE_PRESENT"
for field in GuardCFCheckFunction GuardCFCheckDispatch SecurityCookie; do
  value=$(awk -v key="$field:" '$1 == key {print $2}' <<<"$load_config")
  [ -n "$value" ] && [ "$value" != 0x0 ] || fail "load configuration has no $field"
done
image_base=$(header_value ImageBase)
guard_targets=$(sed -n '/GuardFidTable \[/,/\]/p' <<<"$load_config" | awk '/0x/ {print tolower($1)}')
[ -n "$guard_targets" ] || fail "the guard function table is empty"
while read -r rva; do
  target=$(printf '0x%x' $((image_base + rva)))
  grep -qx "$target" <<<"$guard_targets" || fail "the guard function table lacks the export at $target"
done < <(awk '$1 == "RVA:" {print $2}' <<<"$export_table")
# Every indirect call or jump of the library's own goes through the guard's
# dispatch routine, straight from its pointer or from a register loaded from
# it. Only imported functions are called through the import table (or a
# register loaded from it) unguarded, and the default dispatch routine itself
# jumps to its target in rax.
dispatch=$(awk '$1 == "GuardCFCheckDispatch:" {print tolower($2)}' <<<"$load_config")
iat_rva=$(header_value IATRVA)
iat_size=$(header_value IATSize)
allowed="$dispatch"
for ((slot = 0; slot < iat_size; slot += 8)); do
  allowed+=" $(printf '0x%x' $((image_base + iat_rva + slot)))"
done
disassembly=$(llvm-objdump-19 -d --no-show-raw-insn "$dll")
unguarded=$(awk -v allowed="$allowed" '
  BEGIN { n = split(allowed, list, " "); for (i = 1; i <= n; i++) ok[list[i]] = 1 }
  $2 == "movq" && $3 ~ /\(%rip\),$/ && ($6 in ok) { loaded[$4] = 1; next }
  ($2 == "callq" || $2 == "jmpq") && $3 ~ /^\*/ {
    if ($3 ~ /\(%rip\)$/) { if (!($5 in ok)) print }
    else if (substr($3, 2) in loaded) { }
    else if ($2 == "jmpq" && $3 == "*%rax" && !default_seen) { default_seen = 1 }
    else print
  }' <<<"$disassembly")
[ -z "$unguarded" ] || fail "indirect transfers that bypass the guard:"$'\n'"$(head -5 <<<"$unguarded")"
# Stack protection is compiled in: functions read the cookie the load
# configuration points the loader at.
cookie=$(awk '$1 == "SecurityCookie:" {print tolower($2)}' <<<"$load_config")
cookie_reads=$(grep -c "# $cookie\$" <<<"$disassembly")
((cookie_reads > 0)) || fail "no function checks the stack cookie at $cookie"

# The directory's size is the structure's own first field.
config_rva=$(header_value LoadConfigTableRVA)
config_size=$(header_value LoadConfigTableSize)
config_offset=
while read -r va size raw; do
  if ((config_rva >= va && config_rva < va + size)); then
    config_offset=$((config_rva - va + raw))
  fi
done < <(awk '$1 == "VirtualSize:" {s = $2} $1 == "VirtualAddress:" {v = $2}
  $1 == "PointerToRawData:" {print v, s, $2}' <<<"$sections")
size_field=$(od -An -tu4 -j "${config_offset:-0}" -N4 "$dll" | tr -d ' ')
# 0x94 covers the guard flags.
[ -n "$config_offset" ] && [ "$size_field" = $((config_size)) ] && ((config_size >= 0x94)) ||
  fail "load configuration directory size $config_size, structure's Size field ${size_field:-unread}"

# Nothing would run an initializer: the link map shows no input section of
# constructor, destructor or TLS data.
if [ -n "$link_map" ]; then
  initializers=$(grep -E '\((\.ctors|\.dtors|\.CRT\$|\.tls|\.init_array|\.fini_array)' "$link_map")
  [ -z "$initializers" ] || fail "initializer or TLS sections were linked in:"$'\n'"$initializers"
fi

# The PDB belongs to this image and can symbolise the four functions.
if [ -n "$pdb" ]; then
  summary=$(llvm-pdbutil-19 dump -summary "$pdb")
  publics=$(llvm-pdbutil-19 dump -publics "$pdb")
  pdb_guid=$(awk '$1 == "GUID:" {print $2}' <<<"$summary")
  pdb_age=$(awk '$1 == "Age:" {print $2}' <<<"$summary")
  image_guid=$(awk '$1 == "PDBGUID:" {print $2}' <<<"$debug_directory")
  image_age=$(awk '$1 == "PDBAge:" {print $2}' <<<"$debug_directory")
  [ -n "$pdb_guid" ] && [ "$pdb_guid" = "$image_guid" ] && [ "$pdb_age" = "$image_age" ] ||
    fail "PDB $pdb_guid age $pdb_age, image names $image_guid age $image_age"
  for name in uwp_GetBundleFilePath uwp_GetBundlePath uwp_GetRefreshRate uwp_GetScreenSize; do
    grep -q "\`$name\`" <<<"$publics" || fail "the PDB has no symbol for $name"
  done
fi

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
echo "image ok: $(wc -c <"$dll") bytes, $(wc -l <<<"$imports") imported functions"
