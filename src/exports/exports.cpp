// The exported C functions. Each is a noexcept frame: the host calls from C
// and has no way to receive an error, so a failed query ends here, leaves the
// host's memory as it was, and leaves the failure's report on the thread.
// Every frame that reaches the runtime gives the host back its last-error
// value, which no answer travels by.
#include "uwpinfo.h"

#include "display_mode/display_mode.h"
#include "package_location/bundle_path.h"
#include "runtime/compiler.h"
#include "runtime/last_error.h"

namespace {

using uwpinfo::runtime::last_error_kept;

// Out of line, so that the cached path of uwp_GetScreenSize stays frameless.
UWPINFO_COLD void fill_screen_size_leaving_report(uint32_t* width, uint32_t* height) noexcept {
  const last_error_kept host_last_error;
  uwpinfo::display_mode::fill_screen_size(width, height).leave_report();
}

// A null pointer is outside the contract; the call writes the other one as
// it would have, or nothing when both are null.
UWPINFO_COLD void screen_size_with_null(uint32_t* width, uint32_t* height) noexcept {
  if (width == nullptr && height == nullptr) {
    return;
  }
  uint32_t unwritten;
  width = width != nullptr ? width : &unwritten;
  height = height != nullptr ? height : &unwritten;
  if (!uwpinfo::display_mode::write_cached_screen_size(width, height)) {
    fill_screen_size_leaving_report(width, height);
  }
}

}  // namespace

extern "C" {

// A null buffer, outside the contract, is no call at all: nothing is asked
// of the platform and nothing written.
UWPINFO_API UWPINFO_FLATTEN void UWPINFO_CALL uwp_GetBundleFilePath(char* buffer,
                                                                    const char* filename) noexcept {
  if (buffer == nullptr) [[unlikely]] {
    return;
  }
  const last_error_kept host_last_error;
  uwpinfo::package_location::write_bundle_file_path(buffer, filename).leave_report();
}

UWPINFO_API UWPINFO_FLATTEN void UWPINFO_CALL uwp_GetBundlePath(char* buffer) noexcept {
  if (buffer == nullptr) [[unlikely]] {
    return;
  }
  const last_error_kept host_last_error;
  uwpinfo::package_location::write_bundle_path(buffer).leave_report();
}

UWPINFO_API UWPINFO_FLATTEN float UWPINFO_CALL uwp_GetRefreshRate(void) noexcept {
  const last_error_kept host_last_error;
  float rate = 0.0f;
  uwpinfo::display_mode::read_refresh_rate(rate).leave_report();
  return rate;
}

// At a 32-byte fetch window: x64's whole cached path fits in one; ARM64's 36 bytes take two.
UWPINFO_API UWPINFO_FLATTEN [[gnu::aligned(32)]] void UWPINFO_CALL
uwp_GetScreenSize(uint32_t* width, uint32_t* height) noexcept {
  if (width == nullptr || height == nullptr) [[unlikely]] {
    screen_size_with_null(width, height);
    return;
  }
  // The cached answer needs no stack frame; the fill is a tail call.
  if (!uwpinfo::display_mode::write_cached_screen_size(width, height)) [[unlikely]] {
    fill_screen_size_leaving_report(width, height);
  }
}

}  // extern "C"
