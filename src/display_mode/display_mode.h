// The current HDMI display mode: its resolution in raw pixels, asked once and
// then answered from the screen-size cache, and its refresh rate, asked at
// every call.
#pragma once

#include <stdint.h>

#include "display_mode/screen_size_cache.h"
#include "runtime/compiler.h"
#include "runtime/error.h"

namespace uwpinfo::display_mode {

namespace detail {
extern screen_size_cache cache;
// Asks the platform for the size, stores it when the width is non-zero, and
// writes what the cache then holds (or what was read, for a zero width).
UWPINFO_COLD runtime::error fill_and_write_screen_size(uint32_t* width, uint32_t* height) noexcept;
}  // namespace detail

// Writes the width through `width`, then the height through `height`, from a
// filled cache; false, writing nothing, while the cache is empty.
UWPINFO_INLINE bool write_cached_screen_size(uint32_t* width, uint32_t* height) noexcept {
  const screen_size size = detail::cache.load();
  if (size.width == 0) [[unlikely]] {
    return false;
  }
  *width = size.width;
  *height = size.height;
  return true;
}

// Writes the width, then the height: from the cache once filled, else asked of
// the platform. On an error neither is written and the cache is unchanged.
inline runtime::error write_screen_size(uint32_t* width, uint32_t* height) noexcept {
  if (write_cached_screen_size(width, height)) [[likely]] {
    return {};
  }
  return detail::fill_and_write_screen_size(width, height);
}

// The refresh rate converted to single precision under the calling thread's
// rounding mode. On an error `rate` is not written.
runtime::error read_refresh_rate(float& rate) noexcept;

}  // namespace uwpinfo::display_mode
