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
