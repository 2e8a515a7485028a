// Sixteen bytes at a time, on x86-64 (SSE2) or AArch64 (NEON): the few
// operations the scans and the copy of the path text use, so that each reads
// as one algorithm whatever the instruction set. A zero mask marks the zero
// lanes of a block; its layout is the instruction set's own (one bit a byte
// from SSE2's movemask, four bits a byte from NEON's narrowing shift), and
// only these functions read it.
#pragma once

#include <stdint.h>

#include "runtime/compiler.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#elif defined(__aarch64__) || defined(_M_ARM64)
#include <arm_neon.h>
#else
#error "uwpinfo's path text is written for x86-64 and AArch64"
#endif

namespace uwpinfo::package_location::byte_block {

#if defined(__x86_64__) || defined(_M_X64)

using block = __m128i;
using zero_mask = unsigned;
inline constexpr int mask_bits_per_byte = 1;

UWPINFO_INLINE block load_aligned(const void* at) noexcept {
  return _mm_load_si128(static_cast<const __m128i*>(at));
}
UWPINFO_INLINE block load(const void* at) noexcept {
  return _mm_loadu_si128(static_cast<const __m128i*>(at));
}
UWPINFO_INLINE void store(void* at, block bytes) noexcept {
  _mm_storeu_si128(static_cast<__m128i*>(at), bytes);
}
// All-ones lanes where the block holds a zero byte, or a zero UTF-16 unit.
UWPINFO_INLINE block zero_bytes(block bytes) noexcept {
  return _mm_cmpeq_epi8(bytes, _mm_setzero_si128());
}
UWPINFO_INLINE block zero_units(block units) noexcept {
  return _mm_cmpeq_epi16(units, _mm_setzero_si128());
}
UWPINFO_INLINE block either(block a, block b) noexcept { return _mm_or_si128(a, b); }
UWPINFO_INLINE zero_mask mask_of(block lanes) noexcept {
  return static_cast<unsigned>(_mm_movemask_epi8(lanes));
}

#else

using block = uint8x16_t;
using zero_mask = uint64_t;
inline constexpr int mask_bits_per_byte = 4;

UWPINFO_INLINE block load_aligned(const void* at) noexcept {
#if defined(UWPINFO_ASSERT_BLOCK_ALIGNMENT)
  // NEON's load takes any address, where SSE2's aligned load faults off a
  // 16-byte boundary; the portable test's build traps instead, so that a
  // slip (a block that may cross into the next page) shows here as well.
  if ((reinterpret_cast<uintptr_t>(at) & 15) != 0) {
    __builtin_trap();
  }
#endif
  return vld1q_u8(static_cast<const uint8_t*>(at));
}
UWPINFO_INLINE block load(const void* at) noexcept {
  return vld1q_u8(static_cast<const uint8_t*>(at));
}
UWPINFO_INLINE void store(void* at, block bytes) noexcept {
  vst1q_u8(static_cast<uint8_t*>(at), bytes);
}
UWPINFO_INLINE block zero_bytes(block bytes) noexcept { return vceqzq_u8(bytes); }
UWPINFO_INLINE block zero_units(block units) noexcept {
  return vreinterpretq_u8_u16(vceqzq_u16(vreinterpretq_u16_u8(units)));
}
UWPINFO_INLINE block either(block a, block b) noexcept { return vorrq_u8(a, b); }
// Each byte's lane narrowed to four bits of one 64-bit mask, in order.
UWPINFO_INLINE zero_mask mask_of(block lanes) noexcept {
  return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(lanes), 4)), 0);
}

#endif

// The mask with its first `bytes` bytes' marks dropped.
UWPINFO_INLINE zero_mask after(zero_mask mask, unsigned bytes) noexcept {
  return mask >> (bytes * mask_bits_per_byte);
}
// The offset of the first marked byte of a mask that has one.
UWPINFO_INLINE int first_byte(zero_mask mask) noexcept {
  return __builtin_ctzll(mask) / mask_bits_per_byte;
}

}  // namespace uwpinfo::package_location::byte_block
