#!/usr/bin/env bash
# The oldest Windows each function answers on, as the README states it,
# against the contract version that guards each interface the function needs
# in the Windows SDK's own headers.
#   contract_versions_test.sh SDK_WINRT_HEADERS README
set -uo pipefail
winrt=$1 readme=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The UniversalApiContract version of each Windows 10 release, and its build.
build_of_contract() {
  case $1 in
    1) echo "10240 1507" ;; 2) echo "10586 1511" ;; 3) echo "14393 1607" ;; 4) echo "15063 1703" ;;
    5) echo "16299 1709" ;; 6) echo "17134 1803" ;; 7) echo "17763 1809" ;; 8) echo "18362 1903" ;;
    10) echo "19041 2004" ;; *) echo "unknown" ;;
  esac
}
# The contract version whose #if guards the interface with IID prefix $2 in $1.
contract_of() {
  awk -v iid="MIDL_INTERFACE(\"$2" '
    /^#if WINDOWS_FOUNDATION_UNIVERSALAPICONTRACT_VERSION >= 0x/ { v = $NF }
    index($0, iid) { print v; exit }' "$winrt/$1"
}
# The newest contract among interfaces, as "function-group: header:iid ...".
oldest_windows() {
  local newest=0 header iid version
  for pair in "$@"; do
    header=${pair%%:*} iid=${pair#*:}
    version=$(contract_of "$header" "$iid")
    [ -n "$version" ] || { echo "none"; return; }
    version=$((version / 65536))
    ((version > newest)) && newest=$version
  done
  build_of_contract "$newest"
}

# Path queries: IPackageStatics, IPackage and IStorageItem (the fallback);
# IPackage8 is used where offered.
read -r build release <<<"$(oldest_windows windows.applicationmodel.h:4e534bdf \
  windows.applicationmodel.h:163c792f windows.storage.h:4207a996)"
grep -q "| \`uwp_GetBundlePath\`, \`uwp_GetBundleFilePath\` | Windows 10, any version (build $build) |" "$readme" ||
  fail "the README does not give the path queries build $build"
read -r build8 release8 <<<"$(oldest_windows windows.applicationmodel.h:2c584f7b)"
grep -q "version $release8 (build $build8)" "$readme" || fail "the README does not say IPackage8 came with $release8"
# Display queries: IHdmiDisplayInformationStatics, IHdmiDisplayInformation, IHdmiDisplayMode.
read -r build release <<<"$(oldest_windows windows.graphics.display.core.h:6ce6b260 \
  windows.graphics.display.core.h:130b3c0a windows.graphics.display.core.h:0c06d5ad)"
grep -q "| \`uwp_GetScreenSize\`, \`uwp_GetRefreshRate\` | Windows 10 version $release (build $build) |" "$readme" ||
  fail "the README does not give the display queries version $release (build $build)"
[ $failures -eq 0 ] || exit 1
echo "the README's minimum Windows match the SDK's contract guards"
