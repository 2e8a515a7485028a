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
}  // namespace detail

// Writes the width through `width`, then the height through `height`, from a
// filled cache; false, writing nothing, while the cache is empty. Asks the
// platform nothing.
UWPINFO_INLINE bool write_cached_screen_size(uint32_t* width, uint32_t* height) noexcept {
  return detail::cache.write(width, height);
}

// For an empty cache: asks the platform for the size, stores it when the
// width is non-zero, and writes the width, then the height, that the cache
// then holds (or those read, for a zero width). On an error neither is
// written and the cache is unchanged.
UWPINFO_COLD runtime::error fill_screen_size(uint32_t* width, uint32_t* height) noexcept;

// The refresh rate converted to single precision under the calling thread's
// rounding mode. On an error `rate` is not written.
runtime::error read_refresh_rate(float& rate) noexcept;

}  // namespace uwpinfo::display_mode
