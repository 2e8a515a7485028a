// Code-placement hints: failure paths out of line, hot exports in one piece.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define UWPINFO_COLD [[gnu::cold, gnu::noinline]]
#define UWPINFO_FLATTEN [[gnu::flatten]]
#define UWPINFO_INLINE [[gnu::always_inline]] inline
#else
#define UWPINFO_COLD __declspec(noinline)
#define UWPINFO_FLATTEN
#define UWPINFO_INLINE __forceinline
#endif

// For code that reads whole aligned blocks around its data, as a scan that
// never crosses a page may: AddressSanitizer would take the bytes of such a
// block outside the object (on its heap, or on a stack) for an overflow, and
// MemorySanitizer their contents for a use, though they are never used.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define UWPINFO_READS_WHOLE_BLOCKS __attribute__((no_sanitize("address", "memory")))
#endif
#endif
#ifndef UWPINFO_READS_WHOLE_BLOCKS
#define UWPINFO_READS_WHOLE_BLOCKS
#endif
