// The current HDMI display mode: its resolution in raw pixels, asked once and
// then answered from the screen-size cache, and its refresh rate, asked at
// every call.
#pragma once

#include <stdint.h>

#include "runtime/error.h"

namespace uwpinfo::display_mode {

// Writes the width through `width`, then the height through `height`. On an
// error neither is written and the cache is unchanged.
runtime::error write_screen_size(uint32_t* width, uint32_t* height) noexcept;

// The refresh rate converted to single precision under the calling thread's
// rounding mode. On an error `rate` is not written.
runtime::error read_refresh_rate(float& rate) noexcept;

}  // namespace uwpinfo::display_mode
