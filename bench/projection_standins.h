// Stand-ins for what of Visual Studio's C and C++ runtime the projection's
// headers reach for and these machines lack: here the C library's headers are
// Wine's, the C++ library is libc++'s headers alone (no compiled libc++ and no
// Visual Studio runtime headers), and the runtime DLLs are Wine's vcruntime140
// and ucrtbase. Force-included ahead of everything in the projection peer, its
// only translation unit, so the definitions below are made once. Each says why
// it is needed; none is used by the library.
#pragma once

// The UCRT's declarations, where Wine's headers have both forms.
#define _UCRT
// libc++'s own exception, new and type_info classes in place of those of
// Visual Studio's runtime headers.
#define _LIBCPP_NO_VCRUNTIME
// libc++'s classes and templates compiled into the peer, not imported from
// a libc++ DLL.
#define _LIBCPP_DISABLE_VISIBILITY_ANNOTATIONS

#include <ctype.h>
#include <math.h>
#include <stdlib.h>
#include <time.h>
#include <wchar.h>

// The floating-point classification: libc++'s <cmath> takes it from the C
// library, and the UCRT's headers give it to C++ as overloads, where Wine's
// give macros, which <cmath> cannot name.
#undef fpclassify
#undef isfinite
#undef isinf
#undef isnan
#undef isnormal
#undef signbit
template <typename T>
inline bool isfinite(T x) noexcept {
  return __builtin_isfinite(x);
}
template <typename T>
inline bool isinf(T x) noexcept {
  return __builtin_isinf(x);
}
template <typename T>
inline bool isnan(T x) noexcept {
  return __builtin_isnan(x);
}
template <typename T>
inline bool isnormal(T x) noexcept {
  return __builtin_isnormal(x);
}
template <typename T>
inline bool signbit(T x) noexcept {
  return __builtin_signbit(x);
}
template <typename T>
inline int fpclassify(T x) noexcept {
  return __builtin_fpclassify(FP_NAN, FP_INFINITE, FP_NORMAL, FP_SUBNORMAL, FP_ZERO, x);
}

// What libc++'s Windows headers declare from the UCRT and Wine's headers
// leave out; nothing the peer calls.
struct timespec {
  time_t tv_sec;
  long tv_nsec;
};
#ifndef MB_CUR_MAX
#define MB_CUR_MAX 4
#endif
extern "C" {
int __cdecl _islower_l(int, _locale_t);
int __cdecl _isupper_l(int, _locale_t);
float __cdecl _strtof_l(const char*, char**, _locale_t);
double __cdecl _strtod_l(const char*, char**, _locale_t);
}

// The UCRT's array overload, which the projection's GUID formatting uses.
template <size_t N, typename... Arguments>
inline int swprintf_s(wchar_t (&buffer)[N], const wchar_t* format, Arguments... arguments) {
  return swprintf_s(buffer, N, format, arguments...);
}

#include <windows.h>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <typeinfo>

// libc++ is built without threads here (as for the library), so <thread> is
// empty; the projection's cancellation yields while it waits.
namespace std::this_thread {
inline void yield() noexcept { SwitchToThread(); }
}  // namespace std::this_thread

// The strings' members that libc++ compiles into its own DLL, which is not
// here: instantiated in the peer.
template class std::basic_string<char>;
template class std::basic_string<wchar_t>;

// The allocation functions, which Visual Studio's C++ runtime gives over the
// UCRT's heap.
void* operator new(size_t size) {
  if (void* block = malloc(size != 0 ? size : 1)) {
    return block;
  }
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { free(block); }
void operator delete(void* block, size_t) noexcept { free(block); }

// The exception classes' members, which libc++ compiles into its own DLL:
// the messages are the string literals the throws name, kept by pointer.
namespace std {
exception::~exception() noexcept {}
const char* exception::what() const noexcept { return "std::exception"; }
bad_alloc::bad_alloc() noexcept {}
bad_alloc::~bad_alloc() noexcept {}
const char* bad_alloc::what() const noexcept { return "std::bad_alloc"; }
bad_array_new_length::bad_array_new_length() noexcept {}
bad_array_new_length::~bad_array_new_length() noexcept {}
const char* bad_array_new_length::what() const noexcept { return "bad_array_new_length"; }
__libcpp_refstring::__libcpp_refstring(const char* message) : __imp_(message) {}
__libcpp_refstring::__libcpp_refstring(const __libcpp_refstring& other) noexcept
    : __imp_(other.__imp_) {}
__libcpp_refstring::~__libcpp_refstring() {}
logic_error::logic_error(const char* message) : __imp_(message) {}
logic_error::logic_error(const logic_error& other) noexcept
    : exception(other), __imp_(other.__imp_) {}
logic_error::~logic_error() noexcept {}
const char* logic_error::what() const noexcept { return __imp_.c_str(); }
invalid_argument::~invalid_argument() noexcept {}
length_error::~length_error() noexcept {}
out_of_range::~out_of_range() noexcept {}
}  // namespace std

// type_info's virtual table, which every type descriptor of a thrown or
// caught type points at and Visual Studio's C++ runtime defines. Nothing
// calls through it: the runtime matches types by their names.
extern "C" const void* const uwpbench_type_info_vftable[1] = {nullptr};
#pragma comment(linker, "/alternatename:??_7type_info@@6B@=uwpbench_type_info_vftable")
