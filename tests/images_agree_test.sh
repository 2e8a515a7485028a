#!/usr/bin/env bash
# The two toolchains' images agree on everything the Windows loader and a
# binary analyser read: exports, imported functions (their API sets may
# differ only as app_partition_imports.txt records), characteristics, system
# versions, guard flags and the functions the guard table names, CET, the
# PDB's name, no TLS, and no initializer sections in either link map.
#   images_agree_test.sh MINGW_DLL MINGW_MAP MSVC_DLL MSVC_MAP
set -uo pipefail
mingw_dll=$1 mingw_map=$2 msvc_dll=$3 msvc_map=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
readobj=llvm-readobj-19
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A tool that fails or says nothing stops the test, since both images would
# then agree on nothing.
source "$here/support/checks.sh"

# What is compared, one fact a line, for one image.
facts() {
  local dll=$1 map=$2 headers load_config exports imports debug image_base
  headers=$(read_tool $readobj --file-headers "$dll") || return 1
  load_config=$(read_tool $readobj --coff-load-config "$dll") || return 1
  exports=$(read_tool $readobj --coff-exports "$dll") || return 1
  imports=$(read_tool $readobj --coff-imports "$dll") || return 1
  debug=$(read_tool $readobj --coff-debug-directory "$dll") || return 1
  [ -s "$map" ] || { echo "FAIL: cannot read the link map $map" >&2; return 1; }
  image_base=$(awk '$1 == "ImageBase:" {print $2}' <<<"$headers")
  grep -E '^ *(Machine|Characteristics|Subsystem|Major[A-Za-z]*Version|Minor(OperatingSystem|Subsystem)Version|TLSTableRVA|TLSTableSize):' <<<"$headers" |
    sed 's/^ *//'
  sed -n '/DllCharacteristics \[/,/\]/p' <<<"$headers" | sed 's/^ *//'
  awk '/Ordinal:/ {o = $2} /Name:/ {print "export", o, $2}' <<<"$exports"
  awk '$1 == "Symbol:" {print "import", $2}' <<<"$imports" | LC_ALL=C sort
  grep -E '^ *GuardFlags' <<<"$load_config" | sed 's/^ *//'
  # The guard table's entries by the name the map gives their address.
  sed -n '/GuardFidTable \[/,/\]/p' <<<"$load_config" | awk '/0x/ {print tolower($1)}' |
    while read -r va; do
      rva=$(printf '%08x' $((va - image_base)))
      name=$(awk -v rva="$rva" '$1 == rva && $3 == 0 && $4 !~ /^\./ {print $4; exit}' "$map")
      echo "guard target ${name:-unnamed}"
    done | LC_ALL=C sort
  awk '$1 == "PDBFileName:" {print "pdb", $2} /CET_COMPAT/ {print "cet compatible"}' <<<"$debug"
  echo "initializer sections $(grep -cE '\((\.ctors|\.dtors|\.CRT\$|\.tls|\.init_array|\.fini_array)' "$map")"
}

mingw=$(facts "$mingw_dll" "$mingw_map") || exit 1
msvc=$(facts "$msvc_dll" "$msvc_map") || exit 1
[ "$(grep -c '^guard target' <<<"$mingw")" -ge 5 ] || fail "the MinGW image's guard table names too little"
grep -q 'guard target unnamed' <<<"$mingw$msvc" && fail "a guard table entry has no name in its map"
[ "$mingw" = "$msvc" ] ||
  fail "the images differ (< MinGW, > MSVC mode):"$'\n'"$(diff <(echo "$mingw") <(echo "$msvc"))"

# Where an imported function's API set differs, the table records both names.
api_sets() {
  read_tool $readobj --coff-imports "$1" | awk '$1 == "Name:" {d = tolower($2)} $1 == "Symbol:" {print $2, d}'
}
table=$(grep -v '^#' "$here/app_partition_imports.txt")
while read -r function mingw_set; do
  msvc_set=$(api_sets "$msvc_dll" | awk -v f="$function" '$1 == f {print $2}')
  [ "$mingw_set" = "$msvc_set" ] && continue
  awk -v f="$function" -v s="$msvc_set" -v m="$mingw_set" '$1 == f && $2 == s && $3 == m {ok = 1} END {exit !ok}' \
    <<<"$table" || fail "$function: MinGW imports it from $mingw_set, MSVC mode from $msvc_set; not recorded"
done < <(api_sets "$mingw_dll")

[ $failures -eq 0 ] || exit 1
echo "the images agree on $(wc -l <<<"$mingw") facts"
