// The screen-size cache: the width and height of one fill, held together in
// one 64-bit atomic so that a reader never pairs a width with a height that
// was not read with it. Filled exactly when the width is non-zero; never
// cleared while the library stays loaded.
#pragma once

#include <stdint.h>

#include <atomic>

namespace uwpinfo::display_mode {

struct screen_size {
  uint32_t width;
  uint32_t height;
};

class screen_size_cache {
 public:
  constexpr screen_size_cache() noexcept = default;

  // A filled cache's size, or a zero width when empty.
  screen_size load() const noexcept {
    const uint64_t packed = packed_.load(std::memory_order_relaxed);
    return {width_of(packed), height_of(packed)};
  }

  // Writes a filled cache's width, then its height, from one load; false,
  // writing nothing, when it is empty. Each half is taken from the loaded
  // value where it lies (the width's shift also tests it), with no pair
  // made in between.
  bool write(uint32_t* width, uint32_t* height) const noexcept {
    const uint64_t packed = packed_.load(std::memory_order_relaxed);
    const uint32_t cached_width = width_of(packed);
    if (cached_width == 0) [[unlikely]] {
      return false;
    }
    *width = cached_width;
    *height = height_of(packed);
    return true;
  }

  // Stores one fill's size whole; the last store wins.
  void store(screen_size size) noexcept {
    packed_.store((static_cast<uint64_t>(size.width) << 32) | size.height,
                  std::memory_order_relaxed);
  }

 private:
  static uint32_t width_of(uint64_t packed) noexcept { return static_cast<uint32_t>(packed >> 32); }
  static uint32_t height_of(uint64_t packed) noexcept { return static_cast<uint32_t>(packed); }

  std::atomic<uint64_t> packed_{0};
};

}  // namespace uwpinfo::display_mode
