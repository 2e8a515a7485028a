// The exported C functions. Each is a noexcept frame: the host calls from C
// and has no way to receive an error, so a failed query ends here and leaves
// the host's memory as it was.
#include "uwpinfo.h"

#include "display_mode/display_mode.h"
#include "package_location/bundle_path.h"

extern "C" {

UWPINFO_API void UWPINFO_CALL uwp_GetBundleFilePath(char* buffer, const char* filename) noexcept {
  static_cast<void>(uwpinfo::package_location::write_bundle_file_path(buffer, filename));
}

UWPINFO_API void UWPINFO_CALL uwp_GetBundlePath(char* buffer) noexcept {
  static_cast<void>(uwpinfo::package_location::write_bundle_path(buffer));
}

UWPINFO_API float UWPINFO_CALL uwp_GetRefreshRate(void) noexcept {
  float rate = 0.0f;
  static_cast<void>(uwpinfo::display_mode::read_refresh_rate(rate));
  return rate;
}

UWPINFO_API void UWPINFO_CALL uwp_GetScreenSize(uint32_t* width, uint32_t* height) noexcept {
  static_cast<void>(uwpinfo::display_mode::write_screen_size(width, height));
}

}  // extern "C"
