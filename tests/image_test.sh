#!/usr/bin/env bash
# Checks the built DLL as the Windows loader, an app container and a binary
# analyser see it. Either toolchain's image passes the same checks.
#   image_test.sh --dll DLL --version VERSION --toolchain mingw|msvc
#     [--machine x64|arm64] [--import-library uwpinfo.lib] [--map LINK_MAP] [--pdb PDB]
#     [--linked-with UMBRELLA_LIBRARY]
#     [--windows-app WindowsApp.lib] [--machine-folder DIR]...
# UMBRELLA_LIBRARY is the import library the image was linked against; the
# SDK's WindowsApp.lib, where given, is the app partition's list that every
# import is checked against. No --machine-folder (the source and build
# folders, say) may be named in the image or its PDB. The ARM64 image (MSVC
# mode only) passes the same checks, each in its architecture's form.
set -uo pipefail
dll='' version='' toolchain='' msvc_import_library='' link_map='' pdb='' umbrella='' windows_app=''
machine=x64
machine_folders=()
while [ $# -gt 0 ]; do
  case $1 in
    --dll) dll=$2 ;;
    --version) version=$2 ;;
    --toolchain) toolchain=$2 ;;
    --machine) machine=$2 ;;
    --import-library) msvc_import_library=$2 ;;
    --map) link_map=$2 ;;
    --pdb) pdb=$2 ;;
    --linked-with) umbrella=$2 ;;
    --windows-app) windows_app=$2 ;;
    --machine-folder) machine_folders+=("$2") ;;
    *) echo "image_test.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
readobj=llvm-readobj-19
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Each tool's output is read whole first, and a tool that fails or says
# nothing stops the test.
source "$here/support/checks.sh"
headers=$(read_tool $readobj --file-headers "$dll") || exit 1
export_table=$(read_tool $readobj --coff-exports "$dll") || exit 1
import_table=$(read_tool $readobj --coff-imports "$dll") || exit 1
debug_directory=$(read_tool $readobj --coff-debug-directory "$dll") || exit 1
load_config=$(read_tool $readobj --coff-load-config "$dll") || exit 1
sections=$(read_tool $readobj --sections "$dll") || exit 1
resources=$(read_tool $readobj --coff-resources "$dll") || exit 1
header_value() { awk -v key="$1:" '$1 == key {print $2; exit}' <<<"$headers"; }

case $machine in
  x64) grep -q 'Machine: IMAGE_FILE_MACHINE_AMD64' <<<"$headers" || fail "not an x86-64 image" ;;
  arm64) grep -q 'Machine: IMAGE_FILE_MACHINE_ARM64 ' <<<"$headers" || fail "not an ARM64 image" ;;
  *) echo "image_test.sh: --machine is x64 or arm64" >&2; exit 2 ;;
esac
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

# Exactly the functions the library calls, each from the API set that the
# app partition's table records for the toolchain's umbrella library, and
# offered there. combase.dll is loaded at run time, never imported.
imports=$(awk '$1 == "Name:" {dll = tolower($2)} $1 == "Symbol:" {print $2, dll}' <<<"$import_table" |
  LC_ALL=C sort)
table=$(grep -v '^#' "$here/app_partition_imports.txt")
# What an import library offers, one "function dll" a line: the member names
# a DLL (the SDK's short import members) or follow MinGW-w64's libDLLsNNNNN.o.
offers() {
  llvm-nm-19 "$1" 2>/dev/null | awk '
    /:$/ { m = tolower(substr($0, 1, length($0) - 1))
           if (m !~ /\.dll$/) { sub(/^lib/, "", m); sub(/(s[0-9]+|h|t)\.o$/, ".dll", m) } next }
    $NF ~ /^__imp_/ { print substr($NF, 7), m }' | LC_ALL=C sort -u
}
expected_functions=$(awk '{print $1}' <<<"$table" | LC_ALL=C sort)
[ "$(awk '{print $1}' <<<"$imports")" = "$expected_functions" ] ||
  fail "imported functions differ from the table (< imported, > recorded):"$'\n'"$(diff <(awk '{print $1}' <<<"$imports") <(echo "$expected_functions"))"
if [ -n "$umbrella" ]; then
  umbrella_offers=$(offers "$umbrella")
  [ -n "$umbrella_offers" ] || fail "cannot read the functions $umbrella offers"
  while read -r function api_set; do
    grep -qxF "$function $api_set" <<<"$umbrella_offers" ||
      fail "$function is imported from $api_set, which $(basename "$umbrella") does not offer it under"
  done <<<"$imports"
fi
case $toolchain in
  msvc) column=2 ;;
  mingw) column=3 ;;
  *) echo "image_test.sh: --toolchain is mingw or msvc" >&2; exit 2 ;;
esac
while read -r function api_set; do
  awk -v f="$function" -v d="$api_set" -v c=$column '$1 == f && $c == d {found = 1} END {exit !found}' \
    <<<"$table" || fail "$function is imported from $api_set, which the table does not record for $toolchain"
done <<<"$imports"
# The table's SDK column is the SDK's own: every function is offered there.
if [ -n "$windows_app" ]; then
  windows_app_offers=$(offers "$windows_app")
  [ -n "$windows_app_offers" ] || fail "cannot read the functions $windows_app offers"
  while read -r function api_set _; do
    grep -qxF "$function $api_set" <<<"$windows_app_offers" ||
      fail "WindowsApp.lib does not offer $function under $api_set"
  done <<<"$table"
fi

# Windows 10 is the oldest system the image loads on: its API sets came with
# it. An image marked older would be offered to systems that lack them.
for field in MajorOperatingSystemVersion MajorSubsystemVersion; do
  [ "$(header_value $field)" = 10 ] || fail "$field is $(header_value $field), not 10"
done
for field in MinorOperatingSystemVersion MinorSubsystemVersion; do
  [ "$(header_value $field)" = 0 ] || fail "$field is $(header_value $field), not 0"
done

# Shadow-stack compatible on x86-64; on ARM64, which has no CET, no such entry.
if [ "$machine" = x64 ]; then
  grep -q 'IMAGE_DLL_CHARACTERISTICS_EX_CET_COMPAT' <<<"$debug_directory" || fail "not CET compatible"
else
  grep -q 'CET_COMPAT' <<<"$debug_directory" && fail "the ARM64 image claims CET compatibility"
fi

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
disassembly=$(read_tool llvm-objdump-19 -d --no-show-raw-insn "$dll") || exit 1
cookie=$(awk '$1 == "SecurityCookie:" {print tolower($2)}' <<<"$load_config")
iat_rva=$(header_value IATRVA)
iat_size=$(header_value IATSize)
if [ "$machine" = arm64 ]; then
  # ARM64: each indirect branch's register followed from the guard's check
  # routine (x15), the import thunks, the cookie reads, the frame-pointer
  # chain, the unwind codes against the code, x18 and the stack below sp, by
  # the dataflow of arm64_image_check.py; the code decoded with every
  # extension against the code decoded for ARMv8.0-A with FP and NEON; the
  # unwind data must read without a complaint.
  unwind=$(read_tool $readobj --unwind "$dll") || exit 1
  disassembly=$(read_tool llvm-objdump-19 -d --no-show-raw-insn --mattr=+all "$dll") || exit 1
  baseline=$(read_tool llvm-objdump-19 -d --no-show-raw-insn --mattr=+v8a,+fp-armv8,+neon "$dll") ||
    exit 1
  grep -qiE 'warning|error' <<<"$unwind" && fail "the unwind data does not read cleanly"
  entries=()
  while read -r rva; do entries+=(--entry "$(printf '0x%x' $((image_base + rva)))"); done \
    < <(awk '$1 == "RVA:" {print $2}' <<<"$export_table")
  while read -r va; do entries+=(--entry "$va"); done <<<"$guard_targets"
  check=$(python3 "$here/arm64_image_check.py" <(echo "$disassembly") <(echo "$unwind") \
    --baseline <(echo "$baseline") \
    --check-pointer "$(awk '$1 == "GuardCFCheckFunction:" {print $2}' <<<"$load_config")" \
    --iat "$(printf '0x%x' $((image_base + iat_rva)))" "$iat_size" --cookie "$cookie" "${entries[@]}")
  status=$?
  echo "$check"
  [ $status -eq 0 ] || failures=$((failures + 1))
else
# Every indirect call or jump of the library's own goes through the guard's
# dispatch routine, straight from its pointer or from a register loaded from
# it. Only imported functions are called through the import table (or a
# register loaded from it) unguarded, and the default dispatch routine itself
# jumps to its target in rax.
dispatch=$(awk '$1 == "GuardCFCheckDispatch:" {print tolower($2)}' <<<"$load_config")
allowed="$dispatch"
for ((slot = 0; slot < iat_size; slot += 8)); do
  allowed+=" $(printf '0x%x' $((image_base + iat_rva + slot)))"
done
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
# No import thunk is left unused: each "jmp *[import]" that starts a stub (at
# the start of the code or after padding) is the target of some call or jump.
unused_thunks=$(awk -v allowed="$allowed" '
  BEGIN { n = split(allowed, list, " "); for (i = 1; i <= n; i++) iat[list[i]] = 1 }
  { address = $1; sub(/:$/, "", address) }
  $2 == "jmpq" && $3 ~ /\(%rip\)$/ && ($5 in iat) && (previous == "" || previous == "int3" || previous == "nop") {
    stubs["0x" address] = $0 }
  ($2 == "callq" || $2 == "jmpq") && $3 ~ /^0x/ { targets[$3] = 1 }
  $1 ~ /:$/ { previous = $2 }
  END { for (s in stubs) if (!(s in targets)) print stubs[s] }' <<<"$disassembly")
[ -z "$unused_thunks" ] || fail "unused import thunks:"$'\n'"$unused_thunks"

# Stack protection is compiled in: functions read the cookie the load
# configuration points the loader at.
cookie_reads=$(grep -c "# $cookie\$" <<<"$disassembly")
((cookie_reads > 0)) || fail "no function checks the stack cookie at $cookie"
fi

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
  [ -s "$link_map" ] || { echo "FAIL: cannot read the link map $link_map"; exit 1; }
  initializers=$(grep -E '\((\.ctors|\.dtors|\.CRT\$|\.tls|\.init_array|\.fini_array)' "$link_map")
  [ -z "$initializers" ] || fail "initializer or TLS sections were linked in:"$'\n'"$initializers"
fi

# The PDB belongs to this image and can symbolise the four functions.
if [ -n "$pdb" ]; then
  summary=$(read_tool llvm-pdbutil-19 dump -summary "$pdb") || exit 1
  publics=$(read_tool llvm-pdbutil-19 dump -publics "$pdb") || exit 1
  pdb_guid=$(awk '$1 == "GUID:" {print $2}' <<<"$summary")
  pdb_age=$(awk '$1 == "Age:" {print $2}' <<<"$summary")
  image_guid=$(awk '$1 == "PDBGUID:" {print $2}' <<<"$debug_directory")
  image_age=$(awk '$1 == "PDBAge:" {print $2}' <<<"$debug_directory")
  [ -n "$pdb_guid" ] && [ "$pdb_guid" = "$image_guid" ] && [ "$pdb_age" = "$image_age" ] ||
    fail "PDB $pdb_guid age $pdb_age, image names $image_guid age $image_age"
  for name in uwp_GetBundleFilePath uwp_GetBundlePath uwp_GetRefreshRate uwp_GetScreenSize; do
    grep -q "\`$name\`" <<<"$publics" || fail "the PDB has no symbol for $name"
  done
  # No runtime pseudo-relocations: no runtime exists to apply them, so the
  # linker must refuse what would need one.
  grep -q '__RUNTIME_PSEUDO_RELOC_LIST' <<<"$publics" && fail "the image has a runtime pseudo-relocation list"
  # No constructor lists. lld's MinGW mode always writes two, empty, which no
  # option of its driver removes: there each must hold nothing but its
  # terminators (-1, then 0). The MSVC-mode image has none.
  for list in __CTOR_LIST__ __DTOR_LIST__; do
    where=$(grep -A1 "\`$list\`" <<<"$publics" | sed -n 's/.*addr = \([0-9]*\):\([0-9]*\).*/\1 \2/p')
    if [ "$toolchain" = msvc ]; then
      [ -z "$where" ] || fail "the MSVC-mode image has a $list"
      continue
    fi
    [ -n "$where" ] || { fail "no $list found in the PDB's publics"; continue; }
    read -r section offset <<<"$where"
    section_line=$(awk '$1 == "VirtualAddress:" {v = $2} $1 == "PointerToRawData:" {print v, $2}' <<<"$sections" |
      sed -n "$((10#$section))p")
    read -r section_rva section_raw <<<"$section_line"
    words=$(od -An -tx8 -j $((section_raw + 10#$offset)) -N16 "$dll" | tr -s ' ' | sed 's/^ //')
    [ "$words" = "ffffffffffffffff 0000000000000000" ] || fail "$list is not empty: $words"
  done
fi

# Neither the image nor its symbols name a folder of the build machine, in
# 8-bit or UTF-16 text.
for file in "$dll" $pdb; do
  [ ${#machine_folders[@]} -gt 0 ] || break
  text=$(read_tool strings -a "$file") || exit 1
  text16=$(strings -a -el "$file")
  for folder in "${machine_folders[@]}"; do
    if grep -qF -- "$folder" <<<"$text" || grep -qF -- "$folder" <<<"$text16"; then
      fail "$(basename "$file") names the build machine's folder $folder"
    fi
  done
done

# A version resource, as Windows users expect in the file's properties.
grep -q 'Type: VERSIONINFO (ID 16)' <<<"$resources" || fail "no version resource"
strings16=$(tr -d '\000' <"$dll")
for field in "FileVersion.*$version" "ProductVersion.*$version" "OriginalFilename.*uwpinfo.dll" \
  "FileDescription.*UWP"; do
  grep -aq -- "$field" <<<"$strings16" || fail "version resource lacks $field"
done

# The import library for MSVC's linker names the same four functions.
if [ -n "$msvc_import_library" ]; then
  symbols=$(read_tool llvm-nm-19 "$msvc_import_library") || exit 1
  for name in uwp_GetBundleFilePath uwp_GetBundlePath uwp_GetRefreshRate uwp_GetScreenSize; do
    grep -q " __imp_$name\$" <<<"$symbols" || fail "$msvc_import_library lacks $name"
  done
fi

if [ $failures -ne 0 ]; then
  exit 1
fi
echo "image ok: $(wc -c <"$dll") bytes, $(wc -l <<<"$imports") imported functions"
