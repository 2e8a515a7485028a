// The least work each export's behaviour allows, for the benchmark to hold
// the library against: the factory already in hand, the runtime requests the
// behaviour requires with their checks (a negative result, a missing object)
// and releases; for a path, the scan for an embedded zero, one conversion
// straight into the caller's buffer, the bound, and the file name found and
// copied in the fastest forms at hand (SSE2 scans, 32-byte copies); for a
// filled screen-size cache, one 64-bit load and two stores. Every export but
// the cached screen size keeps the host's last-error value. Each export is
// one frame (its helpers inlined), so it pays one stack cookie. The benchmark
// checks that it gives the library's bytes before it times anything. Built
// with the library's own image settings.
#include <emmintrin.h>
#include <stdint.h>

#include "runtime/abi.h"
#include "runtime/compiler.h"
#include "runtime/floating_point.h"
#include "runtime/library_loader.h"
#include "uwpinfo.h"

namespace {

using namespace uwpinfo::abi;

constexpr int path_bytes = UWPINFO_PATH_BUFFER_SIZE;

IPackageStatics* package_statics;
IHdmiDisplayInformationStatics* display_statics;
const wchar_t*(WINAPI* raw_buffer)(hstring, uint32_t*);
HRESULT(WINAPI* delete_string)(hstring);
HRESULT(WINAPI* get_error_info)(ULONG, IUnknown**);
HRESULT(WINAPI* set_error_info)(ULONG, IUnknown*);
void(WINAPI* free_string)(BSTR);
// Read as the library reads its cache: one plain load, not folded away.
volatile uint64_t cached_size;

template <typename F>
F proc(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The units before the first zero, eight at a time, the last eight
// overlapping; a zero-terminated text ends there.
UWPINFO_INLINE uint32_t text_units(const wchar_t* text, uint32_t length) {
  const __m128i zero = _mm_setzero_si128();
  auto zeros = [&](uint32_t at) {
    return static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at)), zero)));
  };
  if (length < 8) {
    uint32_t at = 0;
    while (at < length && text[at] != 0) {
      ++at;
    }
    return at;
  }
  uint32_t at = 0;
  // Sixteen units a round: one test of both halves' compares.
  for (; at + 16 <= length; at += 16) {
    const __m128i low =
        _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at)), zero);
    const __m128i high =
        _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + 8)), zero);
    if (_mm_movemask_epi8(_mm_or_si128(low, high)) != 0) {
      const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(low)) |
                             static_cast<unsigned>(_mm_movemask_epi8(high)) << 16;
      return at + static_cast<uint32_t>(__builtin_ctz(found)) / 2;
    }
  }
  if (at + 8 <= length) {
    if (const unsigned found = zeros(at)) {
      return at + static_cast<uint32_t>(__builtin_ctz(found)) / 2;
    }
    at += 8;
  }
  if (at < length) {
    if (const unsigned found = zeros(length - 8)) {
      return length - 8 + static_cast<uint32_t>(__builtin_ctz(found)) / 2;
    }
  }
  return length;
}

// Loaded when a report first comes, as the library loads it: a first call
// that never reads one never loads it. Out of line, so that the refusal
// route's code stays as it would be without it.
[[gnu::noinline]] void load_free_string() {
  free_string = proc<decltype(free_string)>(
      LoadLibraryExW(L"oleaut32.dll", nullptr, uwpinfo::runtime::loader::search_system32),
      "SysFreeString");
}

// A report of the package's refusal of IPackage8, which is no failure of the
// call, goes; anything else on the thread stays.
UWPINFO_INLINE void drop_refusal_report() {
  IUnknown* info = nullptr;
  get_error_info(0, &info);
  if (info == nullptr) {
    return;
  }
  IRestrictedErrorInfo* report = nullptr;
  HRESULT code = 0;
  if (info->QueryInterface(iid_IRestrictedErrorInfo, reinterpret_cast<void**>(&report)) >= 0 &&
      report != nullptr) {
    BSTR texts[3] = {};
    if (report->GetErrorDetails(&texts[0], &code, &texts[1], &texts[2]) < 0) {
      code = 0;
    }
    if (free_string == nullptr) [[unlikely]] {
      load_free_string();
    }
    for (BSTR text : texts) {
      free_string(text);
    }
    report->Release();
  }
  if (code != e_nointerface) {
    set_error_info(0, info);
  }
  info->Release();
}

// The install path's string: InstalledPath through IPackage8, or, for a
// package without it, the Path of its InstalledLocation folder.
UWPINFO_INLINE HRESULT read_path(IPackage* package, hstring* path) {
  IPackage8* package8 = nullptr;
  const HRESULT offered =
      package->QueryInterface(iid_IPackage8, reinterpret_cast<void**>(&package8));
  if (offered >= 0 && package8 != nullptr) {
    const HRESULT read = package8->get_InstalledPath(path);
    package8->Release();
    return read;
  }
  if (offered < 0) {
    if (offered != e_nointerface) {
      return offered;
    }
    drop_refusal_report();
  }
  IStorageFolder* folder = nullptr;
  HRESULT read = package->get_InstalledLocation(&folder);
  if (read < 0 || folder == nullptr) {
    return read < 0 ? read : e_pointer;
  }
  IStorageItem* item = nullptr;
  read = folder->QueryInterface(iid_IStorageItem, reinterpret_cast<void**>(&item));
  if (read >= 0 && item != nullptr) {
    read = item->get_Path(path);
    item->Release();
  } else if (read >= 0) {
    read = e_pointer;
  }
  folder->Release();
  return read;
}

// The requests of a path query: true with the package and its path string,
// which the caller releases.
UWPINFO_INLINE bool query_path(IPackage** package, hstring* path) {
  IPackageStatics* statics = package_statics;  // the factory entry, checked at every call
  if (statics == nullptr || statics->get_Current(package) < 0 || *package == nullptr) {
    return false;
  }
  if (read_path(*package, path) < 0) {
    (*package)->Release();
    return false;
  }
  return true;
}

UWPINFO_INLINE int convert_install_path(char* buffer, IPackage** package, hstring* path) {
  if (!query_path(package, path)) {
    return -1;
  }
  uint32_t length = 0;
  const wchar_t* text = raw_buffer(*path, &length);
  // Units past the first 1024 cannot change the answer: without a zero among
  // those the text needs 1024 bytes or more.
  const uint32_t units = text_units(text, length < path_bytes ? length : path_bytes);
  if (units == 0) {
    return 0;
  }
  if (units >= path_bytes) {
    return path_bytes;
  }
  const int used = WideCharToMultiByte(65001, 0, text, static_cast<int>(units), buffer,
                                       path_bytes - 1, nullptr, nullptr);
  return used > 0 ? used : path_bytes;
}

// The name's length when its zero lies within `limit` bytes, else -1, from
// aligned loads: one 16-byte block, one more to reach a 32-byte boundary,
// then aligned 32-byte pairs (which never cross a page).
UWPINFO_INLINE int name_length(const char* name, int limit) {
  const __m128i zero = _mm_setzero_si128();
  auto eq = [&](const char* at) {
    return _mm_cmpeq_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(at)), zero);
  };
  const uintptr_t skip = reinterpret_cast<uintptr_t>(name) & 15;
  const char* block = name - skip;
  int length = -1;
  if (const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(eq(block))) >> skip) {
    length = __builtin_ctz(found);
  } else {
    block += 16;
    int base = static_cast<int>(block - name);
    if ((reinterpret_cast<uintptr_t>(block) & 16) != 0 && base < limit) {
      if (const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(eq(block)))) {
        length = base + __builtin_ctz(found);
      }
      block += 16;
      base += 16;
    }
    for (; length < 0 && base < limit; block += 32, base += 32) {
      const __m128i low = eq(block);
      const __m128i high = eq(block + 16);
      if (_mm_movemask_epi8(_mm_or_si128(low, high)) != 0) {
        const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(low)) |
                               static_cast<unsigned>(_mm_movemask_epi8(high)) << 16;
        length = base + __builtin_ctz(found);
      }
    }
  }
  return length >= 0 && length < limit ? length : -1;
}

UWPINFO_INLINE void release_path(hstring path, IPackage* package) {
  delete_string(path);
  package->Release();
}

// Exactly `count` bytes, 32 at a time (`rep movsb` measured three times
// slower here for names of up to a kilobyte), the last pieces overlapping.
UWPINFO_INLINE void copy_exactly(char* to, const char* from, int count) {
  // The first and last `sizeof piece` bytes, both read before either is written.
  auto ends = [&](auto piece) {
    decltype(piece) tail;
    __builtin_memcpy(&piece, from, sizeof piece);
    __builtin_memcpy(&tail, from + count - sizeof piece, sizeof piece);
    __builtin_memcpy(to, &piece, sizeof piece);
    __builtin_memcpy(to + count - sizeof piece, &tail, sizeof tail);
  };
  auto sixteen = [&](int at) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at)));
  };
  if (count >= 32) {
    for (int at = 0; at < count - 32; at += 32) {
      sixteen(at);
      sixteen(at + 16);
    }
    sixteen(count - 32);
    sixteen(count - 16);
  } else if (count >= 16) {
    sixteen(0);
    sixteen(count - 16);
  } else if (count >= 8) {
    ends(uint64_t{});
  } else if (count >= 4) {
    ends(uint32_t{});
  } else {
    to[0] = from[0];
    to[count / 2] = from[count / 2];
    to[count - 1] = from[count - 1];
  }
}

// The host's last-error value, which the runtime's calls and a conversion
// that does not fit may change, put back when the call ends.
template <bool keep>
struct host_last_error {
  DWORD value = GetLastError();
  ~host_last_error() { SetLastError(value); }
};
template <>
struct host_last_error<false> {};

template <bool keep>
void bundle_path(char* buffer) {
  if (buffer == nullptr) {
    return;
  }
  [[maybe_unused]] const host_last_error<keep> kept;
  IPackage* package = nullptr;
  hstring path = nullptr;
  const int used = convert_install_path(buffer, &package, &path);
  if (used < 0) {
    return;
  }
  buffer[used < path_bytes ? used : 0] = '\0';
  release_path(path, package);
}

template <bool keep>
float refresh_rate() {
  [[maybe_unused]] const host_last_error<keep> kept;
  IHdmiDisplayInformation* information = nullptr;
  IHdmiDisplayInformationStatics* statics = display_statics;  // checked at every call
  if (statics == nullptr || statics->GetForCurrentView(&information) < 0 ||
      information == nullptr) {
    return 0.0f;
  }
  IHdmiDisplayMode* mode = nullptr;
  double rate = 0.0;
  HRESULT read = information->GetCurrentDisplayMode(&mode);
  if (read >= 0 && mode != nullptr) {
    read = mode->get_RefreshRate(&rate);
    mode->Release();
  }
  information->Release();
  if (read < 0) {
    return 0.0f;
  }
  // The conversion with every floating-point exception masked, the host's
  // control word restored after it: the one form there is, the library's.
  return uwpinfo::runtime::to_float_masked(rate);
}

// The fill of an empty screen-size cache, out of line so that the cached
// path stays a load and two stores: the display information, its current
// mode for the width, and again for the height; stored whole when the width
// is not zero.
[[gnu::noinline]] void fill_screen_size(uint32_t* width, uint32_t* height) {
  const host_last_error<true> kept;
  IHdmiDisplayInformationStatics* statics = display_statics;
  IHdmiDisplayInformation* information = nullptr;
  if (statics == nullptr || statics->GetForCurrentView(&information) < 0 ||
      information == nullptr) {
    return;
  }
  uint32_t values[2] = {};
  for (int which = 0; which < 2; ++which) {
    IHdmiDisplayMode* mode = nullptr;
    HRESULT read = information->GetCurrentDisplayMode(&mode);
    if (read >= 0 && mode != nullptr) {
      read = which == 0 ? mode->get_ResolutionWidthInRawPixels(&values[0])
                        : mode->get_ResolutionHeightInRawPixels(&values[1]);
      mode->Release();
    }
    if (read < 0 || mode == nullptr) {
      information->Release();
      return;
    }
  }
  information->Release();
  if (values[0] != 0) {
    cached_size = uint64_t{values[0]} << 32 | values[1];
  }
  *width = values[0];
  *height = values[1];
}

}  // namespace

extern "C" {

// Takes both factories once, as the library stores them.
// Activates one class, as a first call must: the multithreaded apartment
// joined when the runtime refuses a thread without one (a fresh process has
// none), floating-point exceptions masked and the thread's error information
// kept around the runtime's work. 0: the package
// class, 1: the display class. Returns 0 when no factory came.
__declspec(dllexport) int reference_activate(int display) {
  HMODULE combase =
      LoadLibraryExW(L"combase.dll", nullptr, uwpinfo::runtime::loader::search_system32);
  auto get_factory =
      proc<HRESULT(WINAPI*)(hstring, const GUID&, void**)>(combase, "RoGetActivationFactory");
  auto reference = proc<HRESULT(WINAPI*)(const wchar_t*, uint32_t, hstring_header*, hstring*)>(
      combase, "WindowsCreateStringReference");
  auto mta = proc<HRESULT(WINAPI*)(void**)>(combase, "CoIncrementMTAUsage");
  raw_buffer = proc<decltype(raw_buffer)>(combase, "WindowsGetStringRawBuffer");
  get_error_info = proc<decltype(get_error_info)>(combase, "GetErrorInfo");
  set_error_info = proc<decltype(set_error_info)>(combase, "SetErrorInfo");
  delete_string = proc<decltype(delete_string)>(combase, "WindowsDeleteString");
  const uwpinfo::runtime::masked_floating_point host_environment;
  IUnknown* host_info = nullptr;
  get_error_info(0, &host_info);
  hstring_header header;
  hstring name = nullptr;
  static const wchar_t package_class[] = L"Windows.ApplicationModel.Package";
  static const wchar_t display_class[] = L"Windows.Graphics.Display.Core.HdmiDisplayInformation";
  if (display == 0) {
    reference(package_class, sizeof package_class / 2 - 1, &header, &name);
  } else {
    reference(display_class, sizeof display_class / 2 - 1, &header, &name);
  }
  const GUID& iid = display == 0 ? iid_IPackageStatics : iid_IHdmiDisplayInformationStatics;
  void** factory = display == 0 ? reinterpret_cast<void**>(&package_statics)
                                : reinterpret_cast<void**>(&display_statics);
  HRESULT got = get_factory(name, iid, factory);
  // The apartment is joined only when the runtime asks for one.
  if (got == static_cast<HRESULT>(0x800401F0)) {
    void* cookie = nullptr;
    mta(&cookie);
    got = get_factory(name, iid, factory);
  }
  set_error_info(0, host_info);
  if (host_info != nullptr) {
    host_info->Release();
  }
  return got >= 0 ? 1 : 0;
}

// Both factories, for the timed rows, as the library stores them.
__declspec(dllexport) int reference_init(void) {
  return reference_activate(0) && reference_activate(1) ? 1 : 0;
}

__declspec(dllexport) void reference_bundle_path(char* buffer) { bundle_path<true>(buffer); }

// The same without keeping the last-error value, to show what keeping it costs.
__declspec(dllexport) void reference_bundle_path_unkept(char* buffer) {
  bundle_path<false>(buffer);
}

__declspec(dllexport) void reference_bundle_file_path(char* buffer, const char* file_name) {
  if (buffer == nullptr) {
    return;  // (the benchmark passes none)
  }
  const host_last_error<true> kept;
  IPackage* package = nullptr;
  hstring path = nullptr;
  if (file_name == nullptr) {  // names no file: the query, and an empty answer
    if (query_path(&package, &path)) {
      buffer[0] = '\0';
      release_path(path, package);
    }
    return;
  }
  const int used = convert_install_path(buffer, &package, &path);
  if (used < 0) {
    return;
  }
  const int length = used + 1 < path_bytes ? name_length(file_name, path_bytes - used - 1) : -1;
  if (length < 0) {
    buffer[0] = '\0';
  } else {
    buffer[used] = '\\';
    copy_exactly(buffer + used + 1, file_name, length + 1);
  }
  release_path(path, package);
}

__declspec(dllexport) float reference_refresh_rate(void) { return refresh_rate<true>(); }
__declspec(dllexport) float reference_refresh_rate_unkept(void) { return refresh_rate<false>(); }

// Null pointers crash nothing, which the behaviour requires of each export:
// the checks are part of the least work.
// One 32-byte fetch window holds the cached path, as the library's does.
[[gnu::aligned(32)]] __declspec(dllexport) void reference_screen_size(uint32_t* width,
                                                                      uint32_t* height) {
  // Two tests, each its own branch: merged into one, they cost MSVC-mode code
  // two more instructions.
  if (width == nullptr) [[unlikely]] {
    return;  // (the benchmark passes none)
  }
  if (height == nullptr) [[unlikely]] {
    return;
  }
  const uint64_t size = cached_size;
  const uint32_t cached_width = static_cast<uint32_t>(size >> 32);
  if (cached_width == 0) [[unlikely]] {
    fill_screen_size(width, height);
    return;
  }
  *width = cached_width;
  *height = static_cast<uint32_t>(size);
}

// The floor: an exported function that does nothing.
__declspec(dllexport) void empty_export(uint32_t*, uint32_t*) {}

}  // extern "C"
