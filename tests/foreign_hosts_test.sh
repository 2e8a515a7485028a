#!/usr/bin/env bash
# Hosts built with other compilers against the install tree's import
# libraries, run under Wine against the simulated runtime: one built as MSVC
# builds (clang in MSVC mode, linked by lld-link with lib/uwpinfo.lib) and
# one by MinGW-w64 GCC (with lib/libuwpinfo.dll.a). Both run beside DLL, the
# image under test.
#   foreign_hosts_test.sh SOURCE_DIR BUILD_DIR DLL SCRATCH_DIR
set -euo pipefail
source_dir=$1 build_dir=$2 dll=$3 work=$4
rm -rf "$work"
mkdir -p "$work/run"
cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
cp "$dll" "$work/run/"
host=$source_dir/tests/hosts/host.c

# MSVC's way: no C runtime, its own entry point, an import library for the
# one kernel function it needs.
printf 'LIBRARY kernel32.dll\nEXPORTS\n  ExitProcess\n' >"$work/kernel32.def"
llvm-dlltool-19 -m i386:x86-64 -D kernel32.dll -d "$work/kernel32.def" -l "$work/kernel32.lib"
clang-19 --target=x86_64-pc-windows-msvc -ffreestanding -O2 -Wall -Wextra -Werror \
  -DFREESTANDING_HOST -I"$work/prefix/include" -c "$host" -o "$work/msvc_host.obj"
lld-link-19 /nologo /entry:mainCRTStartup /subsystem:console /nodefaultlib \
  "/out:$work/run/msvc_host.exe" "$work/msvc_host.obj" "$work/prefix/lib/uwpinfo.lib" \
  "$work/kernel32.lib"

# MinGW-w64 GCC, a second compiler beside the one the library is built with.
x86_64-w64-mingw32-gcc -O2 -Wall -Wextra -Werror -I"$work/prefix/include" "$host" \
  -L"$work/prefix/lib" -luwpinfo -static-libgcc -o "$work/run/gcc_host.exe"

failures=0
for exe in msvc_host.exe gcc_host.exe; do
  imports=$(llvm-readobj-19 --coff-imports "$work/run/$exe")
  for name in uwp_GetBundleFilePath uwp_GetBundlePath uwp_GetRefreshRate uwp_GetScreenSize; do
    grep -q "Symbol: $name " <<<"$imports" || { echo "FAIL: $exe does not import $name"; failures=1; }
  done
  status=0
  (cd "$work/run" && "$source_dir/tools/wine-run" "$exe") || status=$?
  if [ $status -ne 0 ]; then
    echo "FAIL: $exe answered wrongly (exit status $status)"
    failures=1
  else
    echo "$exe: all four answers right"
  fi
done
exit $failures
