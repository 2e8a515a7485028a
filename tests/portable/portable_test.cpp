// The library's portable code, case by case, on the stand-in platform: the
// same table on every architecture. Each case is checked against its
// expected answer here; each prints one line of what the library gave, for
// the architectures' results to be compared with each other (lines tagged
// "ftz-edge" differ between them by design and are compared with the host's
// own conversion only). Prints FAIL lines and exits 1 on a wrong answer.
#include <fenv.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform.h"
#include "uwpinfo.h"

namespace {

using platform::step;

int failures = 0;
int cases = 0;

void fail(const std::string& what) {
  ++failures;
  if (failures <= 20) {
    fprintf(stderr, "FAIL: %s\n", what.c_str());
  }
}

// A 64-bit digest of a C string, for the architectures' comparison.
std::string digest(const char* text) {
  uint64_t hash = 14695981039346656037ull;
  size_t length = 0;
  for (; text[length] != '\0'; ++length) {
    hash = (hash ^ static_cast<unsigned char>(text[length])) * 1099511628211ull;
  }
  char line[48];
  snprintf(line, sizeof line, "%zu:%016llx", length, static_cast<unsigned long long>(hash));
  return line;
}

// The platform's UTF-8 of `units`, which the library must deliver.
std::string utf8(const std::u16string& units) {
  if (units.empty()) {
    return "";
  }
  const auto* text = reinterpret_cast<const wchar_t*>(units.data());
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(units.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(units.size()), bytes.data(), size, nullptr,
                      nullptr);
  return bytes;
}

// The caller's buffer: its 1024 bytes end right before a no-access page, so
// a write past them faults.
char* const buffer = platform::guarded(UWPINFO_PATH_BUFFER_SIZE, 0);
constexpr unsigned char marker = 0xA5;

bool untouched(const char* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (static_cast<unsigned char>(bytes[i]) != marker) {
      return false;
    }
  }
  return true;
}

// What a path query must have written for `expected` (empty when over-long).
void check_text(const std::string& what, const std::string& expected) {
  const bool fits = expected.size() < UWPINFO_PATH_BUFFER_SIZE;
  if (fits ? memcmp(buffer, expected.c_str(), expected.size() + 1) != 0 : buffer[0] != '\0') {
    fail(what + ": wrong text");
  }
}

// The invariants of every call that reaches the runtime: the host's
// last-error value back; every object and string released but the stored
// factories (one a class) and the report the thread holds (one at most).
// The host's floating-point status flags are back too: the stand-in's
// activation raises every one (as activation on Windows sets some), so a
// call that activates shows the scope's restore of FPSR (AArch64) or MXCSR
// (x86-64). qemu-user models no floating-point traps and reads FPCR's trap
// enables back as zero, so that the scope turns the host's traps off and
// back on is shown on x86-64 only (by the Wine test); here only the flags.
template <typename Call>
void call_kept(const std::string& what, Call call) {
  constexpr DWORD host_value = 0x0BADF00D;
  ++cases;
  platform::clear_thread_report();
  SetLastError(host_value);
  feclearexcept(FE_ALL_EXCEPT);
  feraiseexcept(FE_DIVBYZERO);
  call();
  if (GetLastError() != host_value) {
    fail(what + ": the last-error value changed");
  }
  if (fetestexcept(FE_ALL_EXCEPT) != FE_DIVBYZERO) {
    fail(what + ": the floating-point status flags changed");
  }
  feclearexcept(FE_ALL_EXCEPT);
  if (platform::live_objects() != 0 || platform::live_factories() > 2 ||
      platform::live_reports() > 1) {
    fail(what + ": " + std::to_string(platform::live_objects()) + " objects, " +
         std::to_string(platform::live_factories()) + " factories and " +
         std::to_string(platform::live_reports()) + " reports left alive");
  }
}

uint32_t bits(float value) {
  uint32_t b;
  memcpy(&b, &value, sizeof b);
  return b;
}

const char* step_name(step which) {
  static const char* const names[] = {
      "activate_package", "activate_display",   "current",      "package8",
      "installed_path",   "installed_location", "storage_item", "path",
      "for_current_view", "current_mode",       "width",        "height",
      "refresh_rate"};
  return names[static_cast<int>(which)];
}

// Every step of both package routes and of the display, failing with a code
// or giving no object, before anything is stored; then the answers that
// store the factories.
void failure_cases() {
  constexpr HRESULT denied = static_cast<HRESULT>(0x80070005);
  const std::string path_text = utf8(platform::now().install_path);
  struct row {
    step which;
    bool package8;
  };
  const row package_rows[] = {
      {step::activate_package, true}, {step::current, true},  {step::package8, true},
      {step::installed_path, true},   {step::current, false}, {step::installed_location, false},
      {step::storage_item, false},    {step::path, false},
  };
  for (const row& r : package_rows) {
    for (HRESULT code : {denied, static_cast<HRESULT>(0x80004002), 0}) {
      platform::now().package8 = r.package8;
      platform::now().failing = r.which;
      platform::now().fail_with = code;
      memset(buffer, marker, UWPINFO_PATH_BUFFER_SIZE);
      const std::string what = std::string("failing ") + step_name(r.which) +
                               (r.package8 ? "" : " (without IPackage8)") + " code " +
                               std::to_string(code);
      platform::take_libraries_asked();
      call_kept(what, [] { uwp_GetBundlePath(buffer); });
      // Before any factory is stored, a refused activation asks the
      // namespace DLLs, longest name first, from the application's and the
      // system folder only.
      const std::string asked = platform::take_libraries_asked();
      if (r.which == step::activate_package &&
          asked.find("Windows.ApplicationModel.dll 2560\n"
                     "Windows.dll 2560\n") == std::string::npos) {
        fail(what + ": the namespace DLLs asked were:\n" + asked);
      }
      // What each must give: IPackage8 refused or missing leads to the other
      // route; a missing string reads as empty; everything else fails and
      // leaves the buffer and the failure's report.
      const bool falls_back = r.which == step::package8 && code != denied;
      const bool empty = (r.which == step::installed_path || r.which == step::path) && code == 0;
      // The folder's IStorageItem is asked for by QueryInterface, whose
      // refusal is E_NOINTERFACE.
      const HRESULT reported = r.which == step::storage_item ? E_NOINTERFACE
                               : code != 0                   ? code
                                                             : E_POINTER;
      if (falls_back) {
        check_text(what, path_text);
      } else if (empty) {
        check_text(what, "");
      } else if (!untouched(buffer, UWPINFO_PATH_BUFFER_SIZE)) {
        fail(what + ": the buffer was written");
      } else if (platform::thread_report() != reported) {
        fail(what + ": the thread's report is not of the failure");
      }
      printf("failure %s %d %d -> %s %d\n", step_name(r.which), r.package8, code,
             untouched(buffer, UWPINFO_PATH_BUFFER_SIZE) ? "untouched" : digest(buffer).c_str(),
             platform::thread_report());
    }
  }
  platform::now() = platform::script{};
  call_kept("the first answer", [] { uwp_GetBundlePath(buffer); });
  check_text("the first answer", path_text);

  // The display's steps, before any size is kept: the integers stay as they
  // were, the rate is 0, and the report is the failure's. A getter has no
  // object to leave out, so it only fails with a code.
  const step display_rows[] = {step::activate_display, step::for_current_view,
                               step::current_mode,     step::width,
                               step::height,           step::refresh_rate};
  for (step which : display_rows) {
    for (HRESULT code : {denied, 0}) {
      const bool getter =
          which == step::width || which == step::height || which == step::refresh_rate;
      if (getter && code == 0) {
        continue;
      }
      platform::now().failing = which;
      platform::now().fail_with = code;
      const HRESULT reported = code != 0 ? code : E_POINTER;
      const std::string what = std::string("failing ") + step_name(which);
      uint32_t size[2] = {0xA5A5A5A5, 0xA5A5A5A5};
      if (which != step::refresh_rate) {
        call_kept(what, [&] { uwp_GetScreenSize(&size[0], &size[1]); });
        if (size[0] != 0xA5A5A5A5 || size[1] != 0xA5A5A5A5 ||
            platform::thread_report() != reported) {
          fail(what + ": the integers were written, or the report is not the failure's");
        }
      }
      float rate = -1.0f;
      if (!getter || which == step::refresh_rate) {
        call_kept(what, [&] { rate = uwp_GetRefreshRate(); });
        if (rate != 0.0f || platform::thread_report() != reported) {
          fail(what + ": a rate after a failure, or the report is not the failure's");
        }
      }
      printf("display-failure %s %d -> %u %u %08x\n", step_name(which), code, size[0], size[1],
             bits(rate));
    }
  }
  platform::now() = platform::script{};
}

// What a call does with the error information it finds on the thread, as
// the header says, and with objects that break COM's rules; and the classes
// whose factories are not agile, which every row here has. First in the
// table: before any factory is stored, and before oleaut32 is loaded.
void report_cases() {
  constexpr HRESULT denied = static_cast<HRESULT>(0x80070005);
  constexpr HRESULT out_of_memory = static_cast<HRESULT>(0x8007000E);
  constexpr HRESULT other = static_cast<HRESULT>(0x8000FFFF);
  const std::string path_text = utf8(platform::now().install_path);
  // What the thread holds before the call.
  enum class left { nothing, host, report_of_failure, other_report, report_of_refusal };
  struct row {
    const char* name;
    left before;
    step failing;
    HRESULT code;
    bool package8 = true;
    bool runtime_reports = false;
    bool oleaut32 = true;
    bool breaks_rules = false;
  };
  const row rows[] = {
      // Factories that are not agile, as in every row here, serve one call
      // each and are released.
      {"not agile", left::nothing, step::count, 0},
      // Without oleaut32 a runtime report cannot be read, so it is not taken
      // for the failure's: the library makes its own.
      {"oleaut32 refused", left::nothing, step::current, denied, true, true, false},
      {"the runtime's report", left::nothing, step::current, denied, true, true},
      {"a report of the failure's code", left::report_of_failure, step::current, denied},
      {"another report", left::other_report, step::current, denied},
      {"the host's object, answered", left::host, step::count, 0},
      {"the host's object, failed", left::host, step::current, denied},
      {"the host's object, out of memory", left::host, step::current, out_of_memory},
      {"the host's object, no IPackage8", left::host, step::count, 0, false},
      {"a host object breaking the rules, failed", left::host, step::current, denied, true, false,
       true, true},
      {"a host object breaking the rules, no IPackage8", left::host, step::count, 0, false, false,
       true, true},
      {"a report of E_NOINTERFACE, no IPackage8", left::report_of_refusal, step::count, 0, false},
      {"another report, no IPackage8", left::other_report, step::count, 0, false},
      {"a package breaking the rules", left::nothing, step::count, 0, false, false, true, true},
  };
  for (const row& r : rows) {
    platform::host_error_object host;
    platform::now() = platform::script{};
    platform::now().failing = r.failing;
    platform::now().fail_with = r.code;
    platform::now().package8 = r.package8;
    platform::now().failure_reports = r.runtime_reports;
    platform::now().oleaut32 = r.oleaut32;
    platform::now().breaks_rules = r.breaks_rules;
    platform::now().agile = false;
    host.breaks_rules = r.breaks_rules;
    platform::clear_thread_report();
    if (r.before == left::host) {
      platform::set_thread_info(&host);
    } else if (r.before != left::nothing) {
      platform::leave_runtime_report(r.before == left::report_of_failure ? r.code
                                     : r.before == left::other_report    ? other
                                                                         : E_NOINTERFACE);
    }
    IUnknown* const info_before = platform::thread_info();
    const uint32_t originated_before = platform::reports_originated();
    memset(buffer, marker, UWPINFO_PATH_BUFFER_SIZE);
    const std::string what = std::string("report row: ") + r.name;
    ++cases;
    constexpr DWORD host_value = 0x0BADF00D;
    SetLastError(host_value);
    uwp_GetBundlePath(buffer);
    const float rate = uwp_GetRefreshRate();
    const bool originated = platform::reports_originated() != originated_before;
    const bool failed = r.failing != step::count;
    bool right = GetLastError() == host_value;
    if (failed) {
      right = right && untouched(buffer, UWPINFO_PATH_BUFFER_SIZE);
      if (r.code == out_of_memory) {
        right = right && !originated && platform::thread_info() == info_before;
      } else {
        // The runtime's own report of the failure stands where it can be read.
        const bool stands =
            r.oleaut32 && (r.runtime_reports || r.before == left::report_of_failure);
        right = right && platform::thread_report() == r.code && originated != stands;
      }
    } else {
      check_text(what, path_text);
      // An answer leaves the thread as it was, but for a report of the
      // refused IPackage8's code, which goes.
      right =
          right && !originated &&
          platform::thread_info() == (r.before == left::report_of_refusal ? nullptr : info_before);
    }
    right = right && rate == static_cast<float>(60000.0 / 1001) && platform::live_factories() == 0;
    platform::clear_thread_report();
    // Nothing of the host's was released but the thread's own reference.
    right =
        right && host.count == 1 && platform::live_objects() == 0 && platform::live_reports() == 0;
    if (!right) {
      fail(what + ": not as the header says (host references " + std::to_string(host.count) + ", " +
           std::to_string(platform::live_objects()) + " objects left)");
    }
    printf("report %s -> %s %d %d\n", r.name,
           untouched(buffer, UWPINFO_PATH_BUFFER_SIZE) ? "untouched" : digest(buffer).c_str(),
           originated, host.count);
  }
  // A null buffer is no call: nothing is asked.
  platform::now() = platform::script{};
  const uint32_t asked = platform::requests(step::current);
  uwp_GetBundlePath(nullptr);
  uwp_GetBundleFilePath(nullptr, "name");
  if (platform::requests(step::current) != asked) {
    fail("a null buffer asked the platform");
  }
  platform::now() = platform::script{};
}

// The screen-size cache: asked until a non-zero width, then kept.
void screen_size_cases() {
  uwp_GetScreenSize(nullptr, nullptr);
  const uint32_t asked_before = platform::requests(step::for_current_view);
  uwp_GetScreenSize(nullptr, nullptr);
  if (platform::requests(step::for_current_view) != asked_before) {
    fail("two null pointers asked the platform");
  }
  platform::now().width = 0;
  uint32_t width = 1;
  uint32_t height = 1;
  call_kept("zero width", [&] { uwp_GetScreenSize(&width, &height); });
  call_kept("zero width again", [&] { uwp_GetScreenSize(&width, &height); });
  if (width != 0 || height != 2160 ||
      platform::requests(step::for_current_view) != asked_before + 2) {
    fail("a zero width is not written and asked again");
  }
  // One null pointer while the cache is empty: the fill writes the other.
  uint32_t only_width = 1;
  uint32_t only_height_read = 1;
  call_kept("fill with a null height", [&] { uwp_GetScreenSize(&only_width, nullptr); });
  call_kept("fill with a null width", [&] { uwp_GetScreenSize(nullptr, &only_height_read); });
  if (only_width != 0 || only_height_read != 2160 ||
      platform::requests(step::for_current_view) != asked_before + 4) {
    fail("a fill with one null pointer does not write the other");
  }
  platform::now().width = 3840;
  call_kept("fill", [&] { uwp_GetScreenSize(&width, &height); });
  const uint32_t asked_filled = platform::requests(step::for_current_view);
  platform::now().width = 1920;
  platform::now().height = 1080;
  uint32_t same = 0;
  uwp_GetScreenSize(&width, &height);
  uint32_t only_height = 7;
  uwp_GetScreenSize(nullptr, &only_height);
  uwp_GetScreenSize(&same, &same);
  if (width != 3840 || height != 2160 || only_height != 2160 || same != 2160 ||
      platform::requests(step::for_current_view) != asked_filled) {
    fail("the cached size is not answered without a request");
  }
  printf("screen-size %u %u %u %u\n", width, height, only_height, same);
  platform::now() = platform::script{};
}

// Install paths of every kind and length, ending right before a no-access
// page at every alignment of their end.
void install_path_cases() {
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 72; ++n) {
    lengths.push_back(n);
  }
  for (size_t n :
       {127, 128, 129, 255, 256, 340, 341, 342, 511, 512, 513, 1022, 1023, 1024, 1025, 1100}) {
    lengths.push_back(n);
  }
  struct kind {
    const char* name;
    char16_t (*unit)(size_t at);
  };
  const kind kinds[] = {
      {"ascii", [](size_t at) { return static_cast<char16_t>(u'a' + at % 26); }},
      {"two-byte", [](size_t at) { return static_cast<char16_t>(0xE9 + at % 7); }},
      {"three-byte", [](size_t at) { return static_cast<char16_t>(0x20AC + at % 5); }},
      {"pairs", [](size_t at) { return static_cast<char16_t>(at % 2 == 0 ? 0xD83D : 0xDE00); }},
      {"lone-surrogates",
       [](size_t at) { return static_cast<char16_t>(at % 3 == 1 ? 0xDC01 : u'x'); }},
      {"mixed",
       [](size_t at) {
         const char16_t units[] = {u'C', 0xE9, 0x20AC, 0xD83D, 0xDE00, u'\\', 0xD800};
         return units[at % 7];
       }},
  };
  for (const kind& k : kinds) {
    for (size_t length : lengths) {
      std::u16string path(length, u' ');
      for (size_t at = 0; at < length; ++at) {
        path[at] = k.unit(at);
      }
      // Without a zero, and with one at the start, in the middle and last.
      std::vector<size_t> zeros = {SIZE_MAX};
      if (length > 0) {
        zeros.insert(zeros.end(), {0, length / 2, length - 1});
      }
      for (size_t zero : zeros) {
        std::u16string text = path;
        if (zero != SIZE_MAX) {
          text[zero] = 0;
        }
        const std::string expected = utf8(text.substr(0, text.find(u'\0')));
        for (size_t shift = 0; shift < 16; shift += 2) {
          platform::now().install_path = text;
          memset(buffer, marker, UWPINFO_PATH_BUFFER_SIZE);
          const std::string what =
              std::string("install path ") + k.name + " " + std::to_string(length) + " zero " +
              std::to_string(static_cast<long long>(zero)) + " shift " + std::to_string(shift);
          // The runtime's string ends `shift` bytes before the page.
          platform::now().string_shift = shift;
          call_kept(what, [] { uwp_GetBundlePath(buffer); });
          check_text(what, expected);
          if (shift == 0) {
            printf("path %s %zu %lld -> %s\n", k.name, length, static_cast<long long>(zero),
                   digest(buffer).c_str());
          }
        }
      }
    }
  }
  platform::now() = platform::script{};
}

// File names of every length, ending right before a no-access page at
// every alignment, after install paths of three sizes; and names inside the
// buffer at every offset.
void file_name_cases() {
  // The last two leave room for the backslash alone, and for nothing.
  const std::u16string paths[] = {u"C:\\Apps\\Game", std::u16string(68, u'p'),
                                  std::u16string(300, u'\u20AC'), std::u16string(1022, u'p'),
                                  std::u16string(1023, u'p')};
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 80; ++n) {
    lengths.push_back(n);
  }
  for (size_t n : {255, 256, 900, 953, 954, 955, 1000, 1010, 1011, 1012, 1030, 1100}) {
    lengths.push_back(n);
  }
  for (const std::u16string& path : paths) {
    platform::now().install_path = path;
    const std::string folder = utf8(path);
    for (size_t length : lengths) {
      std::string name(length, 'n');
      for (size_t at = 0; at < length; ++at) {
        name[at] = static_cast<char>(at % 3 == 2 ? 0xC3 : 'a' + at % 26);
      }
      const std::string expected = folder + "\\" + name;
      for (size_t shift = 0; shift < 16; ++shift) {
        char* placed = platform::guarded(length + 1, shift);
        memcpy(placed, name.c_str(), length + 1);
        memset(buffer, marker, UWPINFO_PATH_BUFFER_SIZE);
        const std::string what = "file name " + std::to_string(length) + " after " +
                                 std::to_string(path.size()) + " units, shift " +
                                 std::to_string(shift);
        call_kept(what, [placed] { uwp_GetBundleFilePath(buffer, placed); });
        check_text(what, expected);
        platform::release(placed);
        if (shift == 0) {
          printf("file %zu %zu -> %s\n", path.size(), length, digest(buffer).c_str());
        }
      }
    }
    memset(buffer, marker, UWPINFO_PATH_BUFFER_SIZE);
    uwp_GetBundleFilePath(buffer, nullptr);
    if (buffer[0] != '\0') {
      fail("a null name does not empty the buffer");
    }
  }
  // Inside the buffer: past the path and its backslash a name is copied
  // whole; within them it is overwritten, and the buffer still holds a C
  // string of at most 1023 bytes.
  platform::now().install_path = paths[0];
  const std::string folder = utf8(paths[0]);
  // On the heap, exactly sized: under AddressSanitizer the scan's reads of
  // whole aligned blocks around it are marked as such, and its bytes are
  // still checked.
  for (size_t length : {0, 1, 7, 15, 16, 17, 31, 32, 33, 100, 1000}) {
    char* heap_name = new char[length + 1];
    memset(heap_name, 'h', length);
    heap_name[length] = '\0';
    memset(buffer, marker, UWPINFO_PATH_BUFFER_SIZE);
    const std::string what = "heap name " + std::to_string(length);
    call_kept(what, [heap_name] { uwp_GetBundleFilePath(buffer, heap_name); });
    check_text(what, folder + "\\" + std::string(length, 'h'));
    printf("heap %zu -> %s\n", length, digest(buffer).c_str());
    delete[] heap_name;
  }
  for (size_t length : {0, 1, 5, 31, 32, 200}) {
    const std::string name(length, 'q');
    for (size_t offset = 0; offset + length < UWPINFO_PATH_BUFFER_SIZE; ++offset) {
      memset(buffer, marker, UWPINFO_PATH_BUFFER_SIZE);
      memcpy(buffer + offset, name.c_str(), length + 1);
      const std::string what =
          "name inside the buffer at " + std::to_string(offset) + ", " + std::to_string(length);
      ++cases;
      uwp_GetBundleFilePath(buffer, buffer + offset);
      if (offset > folder.size()) {
        check_text(what, folder + "\\" + name);
      } else if (memchr(buffer, '\0', UWPINFO_PATH_BUFFER_SIZE) == nullptr) {
        fail(what + ": no C string");
      }
      printf("inside %zu %zu -> %s\n", length, offset,
             memchr(buffer, '\0', UWPINFO_PATH_BUFFER_SIZE) ? digest(buffer).c_str() : "none");
    }
  }
  platform::now() = platform::script{};
}

// The floating-point control and status as one value each: MXCSR on
// x86-64; FPCR and FPSR on AArch64.
struct fp_state {
  uint64_t control;
  uint64_t status;
  bool operator==(const fp_state&) const = default;
};

enum class rounding { nearest, up, down, zero };

#if defined(__x86_64__)
fp_state read_fp() {
  uint32_t mxcsr;
  __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
  return {mxcsr & ~0x3Fu, mxcsr & 0x3Fu};
}
void write_fp(const fp_state& state) {
  uint32_t mxcsr = static_cast<uint32_t>(state.control | state.status);
  __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
}
fp_state settings(rounding mode, bool flush, bool raised, bool traps) {
  static const uint64_t modes[] = {0x0000, 0x4000, 0x2000, 0x6000};
  return {(traps ? 0 : 0x1F80u) | modes[static_cast<int>(mode)] | (flush ? 0x8000u : 0),
          raised ? 0x3Fu : 0};
}
fp_state without_traps(fp_state state) { return {state.control | 0x1F80u, state.status}; }
#elif defined(__aarch64__)
fp_state read_fp() {
  uint64_t control;
  uint64_t status;
  __asm__ volatile("mrs %0, fpcr\n\tmrs %1, fpsr" : "=r"(control), "=r"(status));
  return {control, status};
}
void write_fp(const fp_state& state) {
  __asm__ volatile("msr fpcr, %0\n\tmsr fpsr, %1" : : "r"(state.control), "r"(state.status));
}
fp_state settings(rounding mode, bool flush, bool raised, bool traps) {
  static const uint64_t modes[] = {0u << 22, 1u << 22, 2u << 22, 3u << 22};
  return {(traps ? 0x9F00u : 0) | modes[static_cast<int>(mode)] | (flush ? 1u << 24 : 0),
          raised ? 0x9Fu : 0};
}
fp_state without_traps(fp_state state) { return {state.control & ~uint64_t{0x9F00}, state.status}; }
#endif

// The host's own conversion under `state`, traps off.
[[gnu::noinline]] float host_conversion(double value, fp_state state) {
  const fp_state saved = read_fp();
  write_fp(without_traps(state));
  volatile double given = value;
  volatile float converted = static_cast<float>(given);
  write_fp(saved);
  return converted;
}

// The refresh rate over a table of rates, every rounding mode, flush-to-zero
// off and on, status flags clear and raised, traps off and on.
void refresh_rate_cases() {
  const float flt_min = 1.17549435e-38f;
  std::vector<double> rates = {0.0,
                               -0.0,
                               1.0,
                               60000.0 / 1001,
                               60.0,
                               120.0,
                               24000.0 / 1001,
                               59.999999999,
                               -59.94,
                               1e-40,
                               -1e-40,
                               1e-45,
                               7e-46,
                               1e-310,
                               3.4028234e38,
                               3.4028235677973366e38,
                               3.5e38,
                               1e39,
                               -1e39,
                               1e300,
                               __builtin_inf(),
                               -__builtin_inf(),
                               __builtin_nan(""),
                               static_cast<double>(flt_min)};
  // Just below FLT_MIN: tiny before rounding, FLT_MIN after it in some modes.
  for (int k = 1; k <= 12; ++k) {
    const double below = static_cast<double>(flt_min) * (1.0 - k * 0x1p-27);
    rates.push_back(below);
    rates.push_back(-below);
  }
  const fp_state default_state = read_fp();
  for (double rate : rates) {
    platform::now().refresh_rate = rate;
    for (rounding mode : {rounding::nearest, rounding::up, rounding::down, rounding::zero}) {
      for (bool flush : {false, true}) {
        for (bool raised : {false, true}) {
          for (bool traps : {false, true}) {
            const fp_state host = settings(mode, flush, raised, traps);
            const float expected = host_conversion(rate, host);
            const float unflushed = host_conversion(rate, settings(mode, false, false, false));
            write_fp(host);
            const fp_state before = read_fp();
            ++cases;
            const float got = uwp_GetRefreshRate();
            const fp_state after = read_fp();
            write_fp(default_state);
            char what[160];
            snprintf(what, sizeof what, "rate %a, rounding %d, flush %d, raised %d, traps %d", rate,
                     static_cast<int>(mode), flush, raised, traps);
            if (bits(got) != bits(expected) && !(got != got && expected != expected)) {
              fail(std::string(what) + ": not the host's conversion");
            }
            if (!(after == before)) {
              fail(std::string(what) + ": the floating-point state changed");
            }
            // Tiny before rounding, FLT_MIN after it: where the two
            // architectures' flush-to-zero differ by design.
            const bool edge = flush && rate != 0 && __builtin_fabs(rate) < flt_min &&
                              __builtin_fabs(unflushed) == flt_min;
            printf("%s %a %d %d %d %d -> %08x\n", edge ? "ftz-edge" : "rate", rate,
                   static_cast<int>(mode), flush, raised, traps, bits(got));
          }
        }
      }
    }
  }
  platform::now() = platform::script{};
}

}  // namespace

int main() {
  report_cases();
  failure_cases();
  screen_size_cases();
  install_path_cases();
  file_name_cases();
  refresh_rate_cases();
  if (platform::reports_originated() == 0) {
    fail("no failure was reported");
  }
  fprintf(stderr, "%d cases, %d failed\n", cases, failures);
  return failures == 0 ? 0 : 1;
}
