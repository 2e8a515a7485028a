// A libFuzzer target over everything a runtime or a host controls: the
// export and its pointers, the failing step and its code, IPackage8 and
// agility, the reports on the thread, the host's last-error value, install
// paths of 0 to 6000 units of any value ending at any distance before a
// no-access page, file names of any bytes and alignment, names inside the
// buffer, and the display's values. Each call is judged by an oracle of its
// own, written from the header's promises, not from the library's code.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "platform.h"
#include "uwpinfo.h"

namespace {

using platform::step;

constexpr HRESULT e_outofmemory = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT e_nointerface = static_cast<HRESULT>(0x80004002);
constexpr HRESULT e_pointer = static_cast<HRESULT>(0x80004003);
constexpr unsigned char marker = 0xA5;

[[noreturn]] void wrong(const char* what) {
  fprintf(stderr, "oracle: %s\n", what);
  abort();
}

// UTF-16 to UTF-8 up to the first zero, each unpaired surrogate as U+FFFD.
std::string expected_utf8(const std::u16string& units) {
  std::string out;
  for (size_t i = 0; i < units.size() && units[i] != 0; ++i) {
    uint32_t point = units[i];
    if (point >= 0xD800 && point < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] < 0xE000) {
      point = 0x10000 + ((point - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (point >= 0xD800 && point < 0xE000) {
      point = 0xFFFD;
    }
    if (point < 0x80) {
      out += static_cast<char>(point);
    } else if (point < 0x800) {
      out += static_cast<char>(0xC0 | point >> 6);
      out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
      out += static_cast<char>(0xE0 | point >> 12);
      out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | point >> 18);
      out += static_cast<char>(0x80 | (point >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (point & 0x3F));
    }
  }
  return out;
}

// The screen-size cache as the header describes it: filled by the first
// answered fill that read a non-zero width, and kept.
struct {
  bool filled = false;
  uint32_t width = 0;
  uint32_t height = 0;
} cache;
// Loaded once, oleaut32 stays loaded.
bool oleaut_loaded = false;

// The buffer: its 1024 bytes end right before a no-access page.
char* const buffer = platform::guarded(UWPINFO_PATH_BUFFER_SIZE, 0);

const step steps[] = {step::activate_package,
                      step::activate_display,
                      step::current,
                      step::package8,
                      step::installed_path,
                      step::installed_location,
                      step::storage_item,
                      step::path,
                      step::for_current_view,
                      step::current_mode,
                      step::width,
                      step::height,
                      step::refresh_rate,
                      step::count};

uint32_t all_requests() {
  uint32_t sum = 0;
  for (int i = 0; i < static_cast<int>(step::count); ++i) {
    sum += platform::requests(static_cast<step>(i));
  }
  return sum;
}

uint32_t bits(float value) {
  uint32_t b;
  memcpy(&b, &value, sizeof b);
  return b;
}

[[gnu::noinline]] float host_conversion(double value) {
  volatile double given = value;
  volatile float converted = static_cast<float>(given);
  return converted;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t length) {
  FuzzedDataProvider input(data, length);
  platform::script& now = platform::now();
  now = platform::script{};
  const int which = input.ConsumeIntegralInRange(0, 3);
  const step failing = input.PickValueInArray(steps);
  const HRESULT codes[] = {static_cast<HRESULT>(0x80070005),
                           e_nointerface,
                           e_outofmemory,
                           e_pointer,
                           0,
                           static_cast<HRESULT>(0x80000000 | input.ConsumeIntegral<uint32_t>())};
  now.failing = failing;
  now.fail_with = input.PickValueInArray(codes);
  now.package8 = input.ConsumeBool();
  now.agile = input.ConsumeBool();
  now.failure_reports = input.ConsumeBool();
  now.oleaut32 = input.ConsumeBool();
  now.breaks_rules = input.ConsumeBool();
  now.width = input.ConsumeIntegral<uint32_t>();
  now.height = input.ConsumeIntegral<uint32_t>();
  now.refresh_rate = input.ConsumeFloatingPoint<double>();
  if (input.ConsumeBool()) {
    uint64_t raw = input.ConsumeIntegral<uint64_t>();
    memcpy(&now.refresh_rate, &raw, sizeof raw);  // any bits, NaNs included
  }
  // What the thread holds before the call: nothing, the host's object, or a
  // runtime report (of the failing code or of another).
  const int held = input.ConsumeIntegralInRange(0, 3);
  platform::host_error_object host;
  host.breaks_rules = input.ConsumeBool();
  platform::clear_thread_report();
  if (held == 1) {
    platform::set_thread_info(&host);
  } else if (held >= 2) {
    platform::leave_runtime_report(
        held == 2 && now.fail_with < 0 ? now.fail_with : static_cast<HRESULT>(0x8000FFFF));
  }
  IUnknown* const info_before = platform::thread_info();
  const HRESULT report_before = platform::thread_report();
  const DWORD host_last_error = input.ConsumeIntegral<uint32_t>();

  // The install path: any units, ending `shift` bytes before the page.
  const size_t path_units = input.ConsumeIntegralInRange<size_t>(0, 6000);
  now.string_shift = 2 * input.ConsumeIntegralInRange<size_t>(0, 20);  // units stay aligned
  std::u16string path;
  const bool ascii_path = input.ConsumeBool();
  for (size_t i = 0; i < path_units; ++i) {
    path += ascii_path ? static_cast<char16_t>(0x20 + i % 90)
                       : static_cast<char16_t>(input.ConsumeIntegral<uint16_t>());
  }
  now.install_path = path;
  // The name: any bytes, on the heap exactly sized at any alignment, or
  // inside the buffer at any offset; or null.
  const int name_place = input.ConsumeIntegralInRange(0, 3);  // heap, heap, inside, null
  const size_t name_length = input.ConsumeIntegralInRange<size_t>(0, 1100);
  const size_t offset = input.ConsumeIntegralInRange<size_t>(0, 15);
  const size_t inside_at =
      input.ConsumeIntegralInRange<size_t>(0, UWPINFO_PATH_BUFFER_SIZE - 1 - (name_length % 1000));
  std::string name = input.ConsumeBytesAsString(name_length);
  name = name.substr(0, strlen(name.c_str()));
  // Which pointers of the screen size are null.
  const int nulls = input.ConsumeIntegralInRange(0, 3);
  const bool null_buffer = input.ConsumeIntegralInRange(0, 15) == 0;

  memset(buffer, marker, UWPINFO_PATH_BUFFER_SIZE);
  char* heap_block = nullptr;
  const char* name_pointer = nullptr;
  if (name_place <= 1) {
    heap_block = static_cast<char*>(malloc(offset + name.size() + 1));
    memcpy(heap_block + offset, name.c_str(), name.size() + 1);
    name_pointer = heap_block + offset;
  } else if (name_place == 2 && inside_at + name.size() < UWPINFO_PATH_BUFFER_SIZE) {
    memcpy(buffer + inside_at, name.c_str(), name.size() + 1);
    name_pointer = buffer + inside_at;
  }
  char before[UWPINFO_PATH_BUFFER_SIZE];
  memcpy(before, buffer, sizeof before);

  platform::take_libraries_asked();
  const uint32_t requests_before = all_requests();
  const uint32_t failing_before = failing != step::count ? platform::requests(failing) : 0;
  const uint32_t originated_before = platform::reports_originated();
  uint32_t size[2] = {0xA5A5A5A5, 0xA5A5A5A5};
  float rate = -1.0f;
  SetLastError(host_last_error);
  switch (which) {
    case 0:
      uwp_GetBundlePath(null_buffer ? nullptr : buffer);
      break;
    case 1:
      uwp_GetBundleFilePath(null_buffer ? nullptr : buffer, name_pointer);
      break;
    case 2:
      uwp_GetScreenSize(nulls & 1 ? nullptr : &size[0], nulls & 2 ? nullptr : &size[1]);
      break;
    default:
      rate = uwp_GetRefreshRate();
      break;
  }

  if (getenv("UWPINFO_FUZZ_SHOW") != nullptr) {
    fprintf(stderr,
            "export %d failing %d code %08x package8 %d agile %d reports %d oleaut32 %d "
            "breaks %d held %d nulls %d null buffer %d\n",
            which, static_cast<int>(failing), static_cast<unsigned>(now.fail_with), now.package8,
            now.agile, now.failure_reports, now.oleaut32, now.breaks_rules, held, nulls,
            null_buffer);
  }
  // The oracle.
  if (GetLastError() != host_last_error) {
    wrong("the host's last-error value changed");
  }
  const bool asked = all_requests() != requests_before;
  // The failing step was reached; whether that ends the call: a refused
  // IPackage8 leads to the other route, a missing string reads as empty.
  const bool reached = failing != step::count && platform::requests(failing) != failing_before;
  const HRESULT code = now.fail_with;
  const bool answered_around =
      (failing == step::package8 && code != 0 && (code == e_nointerface || !now.package8)) ||
      (failing == step::package8 && code == 0) ||
      ((failing == step::installed_path || failing == step::path) && code == 0) ||
      ((failing == step::width || failing == step::height || failing == step::refresh_rate) &&
       code == 0);
  const bool failed = reached && !answered_around;
  // The storage item is asked for by QueryInterface, whose refusal is
  // E_NOINTERFACE; a request that gives no object fails with E_POINTER.
  const HRESULT reported = failing == step::storage_item ? e_nointerface
                           : code != 0                   ? code
                                                         : e_pointer;
  const bool path_call = which <= 1;
  if (path_call && null_buffer) {
    if (asked) {
      wrong("a null buffer asked the platform");
    }
  } else if (path_call) {
    if (failed) {
      if (memcmp(before, buffer, sizeof before) != 0) {
        wrong("a failed path call wrote the buffer");
      }
    } else {
      const std::string folder = expected_utf8(path);
      const bool empty_path =
          (failing == step::installed_path || failing == step::path) && code == 0 && reached;
      std::string expected = empty_path ? std::string() : folder;
      bool known = true;
      if (which == 1) {
        if (name_pointer == nullptr) {
          expected = std::string(UWPINFO_PATH_BUFFER_SIZE, 'x');  // emptied
        } else if (name_place == 2 && inside_at <= expected.size()) {
          known = false;  // overwritten by the path: only a C string
        } else {
          expected += "\\" + name;
        }
      }
      if (memchr(buffer, 0, UWPINFO_PATH_BUFFER_SIZE) == nullptr) {
        wrong("no C string within the buffer");
      }
      if (known && expected.size() < UWPINFO_PATH_BUFFER_SIZE &&
          memcmp(buffer, expected.c_str(), expected.size() + 1) != 0) {
        wrong("not the exact UTF-8 text");
      }
      if (known && expected.size() >= UWPINFO_PATH_BUFFER_SIZE && buffer[0] != '\0') {
        wrong("an over-long text was not emptied");
      }
    }
  } else if (which == 2) {
    const uint32_t wrote[2] = {size[0], size[1]};
    if (nulls == 3) {
      if (asked) {
        wrong("two null pointers asked the platform");
      }
    } else if (!asked) {
      if (!cache.filled) {
        wrong("an empty cache answered without asking");
      }
      if ((!(nulls & 1) && wrote[0] != cache.width) || (!(nulls & 2) && wrote[1] != cache.height)) {
        wrong("not the cached size");
      }
    } else if (failed) {
      if (wrote[0] != 0xA5A5A5A5 || wrote[1] != 0xA5A5A5A5) {
        wrong("a failed screen-size call wrote an integer");
      }
    } else {
      if (cache.filled) {
        wrong("a filled cache asked the platform");
      }
      if (now.width != 0) {
        cache = {true, now.width, now.height};
      }
      if ((!(nulls & 1) && wrote[0] != now.width) || (!(nulls & 2) && wrote[1] != now.height)) {
        wrong("not the size read");
      }
    }
  } else {
    if (failed ? bits(rate) != 0 : bits(rate) != bits(host_conversion(now.refresh_rate))) {
      wrong(failed ? "a failed rate call did not give 0.0f"
                   : "the rate is not the host's own conversion");
    }
  }
  // Reports: a failure leaves its own; out of memory leaves the thread as
  // it was; an answer leaves the host's, but for the refused IPackage8's
  // report, which goes.
  // A report of E_NOINTERFACE left before the call cannot be told from a
  // refused IPackage8's own, and goes with it.
  const bool refused_package8 =
      path_call && (!now.package8 || (reached && failing == step::package8));
  const bool dropped = refused_package8 && held == 2 && code == e_nointerface;
  const bool runtime_report_of_code =
      (held == 2 && code < 0 && !dropped) || (now.failure_reports && code < 0);
  if (failed && reported == e_outofmemory) {
    const bool runtime_left = now.failure_reports;
    if (platform::reports_originated() != originated_before ||
        (!runtime_left && platform::thread_info() != info_before)) {
      wrong("out of memory made a report, or changed the thread's error information");
    }
  } else if (failed) {
    if (platform::thread_report() != reported) {
      wrong("the thread's report is not the failure's");
    }
    // Without oleaut32 a report cannot be read, so it is not the failure's.
    const bool readable = oleaut_loaded || now.oleaut32;
    const bool stands = runtime_report_of_code && reported == code;
    if (stands && readable && platform::reports_originated() != originated_before) {
      wrong("the runtime's own report of the failure was replaced");
    }
    if (stands && !readable && platform::reports_originated() == originated_before) {
      wrong("a report that could not be read was taken for the failure's");
    }
  } else if (reached && failing == step::package8 && now.failure_reports && code < 0) {
    if (platform::thread_report() == e_nointerface) {
      wrong("the refused IPackage8's report stayed");
    }
  } else if (asked && dropped) {
    if (platform::thread_info() != nullptr) {
      wrong("a report of the IPackage8 refusal's code stayed");
    }
  } else if (platform::thread_info() != info_before ||
             (held >= 2 && platform::thread_report() != report_before)) {
    wrong("an answer changed the thread's error information");
  }
  if (now.oleaut32 && platform::take_libraries_asked().find("oleaut32.dll") != std::string::npos) {
    oleaut_loaded = true;
  }
  platform::clear_thread_report();
  if (host.count != 1) {
    wrong("the host's error object is not back at its own reference");
  }
  if (platform::live_objects() != 0 || platform::live_reports() != 0 ||
      platform::live_factories() > 2) {
    wrong("something was left alive");
  }
  free(heap_block);
  return 0;
}
