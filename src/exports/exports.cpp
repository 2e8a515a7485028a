// The exported C functions. Each is a noexcept frame: the host calls from C
// and has no way to receive an error, so a failed query ends here and leaves
// the host's memory as it was.
#include "uwpinfo.h"

#include "package_location/bundle_path.h"

extern "C" {

UWPINFO_API void UWPINFO_CALL uwp_GetBundleFilePath(char* buffer, const char* filename) noexcept {
  static_cast<void>(uwpinfo::package_location::write_bundle_file_path(buffer, filename));
}

UWPINFO_API void UWPINFO_CALL uwp_GetBundlePath(char* buffer) noexcept {
  static_cast<void>(uwpinfo::package_location::write_bundle_path(buffer));
}

}  // extern "C"
