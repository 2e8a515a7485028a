// Each export against the least work its behaviour allows, on the simulated
// runtime in its uncounted form (shared objects, new strings). Prints a Markdown report; asserts
// nothing about timing.
#include <windows.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "sim_control.h"
#include "uwpinfo.h"

namespace {

// The install path from now on, on the uncounted platform.
void use_install_path(const std::u16string& path) {
  sim_set_install_path(reinterpret_cast<const wchar_t*>(path.data()),
                       static_cast<uint32_t>(path.size()));
  sim_set_uncounted();
}

// The install paths both checks run: short and long, over the bound in
// units and in bytes, and 200-unit paths with a zero at each of `zeros`.
std::vector<std::u16string> checked_install_paths(std::initializer_list<size_t> zeros) {
  std::vector<std::u16string> paths = {u"C",
                                       u"C:\\Apps\\Game",
                                       std::u16string(16, u'a'),
                                       std::u16string(64, u'b'),
                                       std::u16string(341, u'\u20AC'),
                                       std::u16string(342, u'\u20AC'),
                                       std::u16string(1023, u'c'),
                                       std::u16string(1024, u'c'),
                                       std::u16string(5000, u'd')};
  for (size_t zero_at : zeros) {
    std::u16string with_zero(200, u'e');
    with_zero[zero_at] = 0;
    paths.push_back(with_zero);
  }
  return paths;
}

template <typename F>
F find(HMODULE module, const char* name) {
  auto address = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  if (address == nullptr) {
    fprintf(stderr, "bench: %s not found\n", name);
    ExitProcess(2);
  }
  return address;
}

struct exports {
  decltype(&uwp_GetBundlePath) bundle_path;
  decltype(&uwp_GetBundleFilePath) bundle_file_path;
  decltype(&uwp_GetRefreshRate) refresh_rate;
  decltype(&uwp_GetScreenSize) screen_size;
};

exports library_exports(HMODULE library) {
  return {find<decltype(&uwp_GetBundlePath)>(library, "uwp_GetBundlePath"),
          find<decltype(&uwp_GetBundleFilePath)>(library, "uwp_GetBundleFilePath"),
          find<decltype(&uwp_GetRefreshRate)>(library, "uwp_GetRefreshRate"),
          find<decltype(&uwp_GetScreenSize)>(library, "uwp_GetScreenSize")};
}

double now_ns() {
  static const double ns_per_tick = [] {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return 1e9 / static_cast<double>(frequency.QuadPart);
  }();
  LARGE_INTEGER ticks;
  QueryPerformanceCounter(&ticks);
  return static_cast<double>(ticks.QuadPart) * ns_per_tick;
}

// How long the benchmark measures; --quick shrinks it for the smoke test.
struct effort {
  int rounds = 41;
  int calls = 100000;
  double batch_ns = 4e6;
  int throughput_rounds = 5;
  int throughput_ms = 200;
  int load_cycles = 201;
};
effort run;

// ns per call of one batch of `calls` calls of `body`, which makes one call;
// its argument picks the caller's own slot.
template <typename Body>
double batch(const Body& body, int calls) {
  const double start = now_ns();
  for (int i = 0; i < calls; ++i) {
    body(0);
  }
  return (now_ns() - start) / calls;
}

double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

struct paired {
  double ratio_median, ratio_min, ratio_max;
  double a_min, b_min;
};

// `a` and `b` measured in alternating rounds, each round's ratio a / b taken
// on its own, so that the machine's drift falls on both sides of each ratio.
template <typename A, typename B>
paired compare_paired(const A& a, const B& b) {
  // Batches of about the same time whatever a call costs.
  const double warm = std::max(batch(a, run.calls / 10), 0.1);
  batch(b, run.calls / 10);
  const int calls = std::max(10, static_cast<int>(run.batch_ns / warm));
  std::vector<double> ratios;
  double a_min = 1e300;
  double b_min = 1e300;
  for (int r = 0; r < run.rounds; ++r) {
    double ta;
    double tb;
    if (r % 2 == 0) {
      ta = batch(a, calls);
      tb = batch(b, calls);
    } else {
      tb = batch(b, calls);
      ta = batch(a, calls);
    }
    ratios.push_back(ta / tb);
    a_min = std::min(a_min, ta);
    b_min = std::min(b_min, tb);
  }
  const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
  return {median(ratios), *lo, *hi, a_min, b_min};
}

// The processors a row of `threads` threads runs on, one thread each: every
// other one from processor 1 where there are enough (on this kind of virtual
// machine neighbouring processors can be one core's two threads), else one
// after another from processor 1, so that processor 0, which takes most of the
// machine's own work, is left alone; all of them when a row needs every one;
// none (the row is left out) when it needs more than there are.
// `shift` moves the first processor on, so that runs of one table land on
// different processors.
std::vector<int> processors_for(int threads, int shift) {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  const int processors = static_cast<int>(system.dwNumberOfProcessors);
  std::vector<int> chosen;
  if (threads > processors) {
    return chosen;
  }
  for (int first : {1 + shift, 1, 0}) {
    for (int stride : {2, 1}) {
      if (first + stride * (threads - 1) < processors) {
        for (int t = 0; t < threads; ++t) {
          chosen.push_back(first + t * stride);
        }
        return chosen;
      }
    }
  }
  return chosen;
}

// The processors of the single-thread runs, one run each, away from
// processor 0 and from each other's neighbours.
std::vector<int> single_thread_processors() {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  const int processors = static_cast<int>(system.dwNumberOfProcessors);
  std::vector<int> chosen;
  for (int processor : {2, 6, 10}) {
    if (processor < processors) {
      chosen.push_back(processor);
    }
  }
  if (chosen.empty()) {
    chosen.push_back(0);
  }
  return chosen;
}

// Calls per second of one thread on each of `processors`, calling for
// `duration_ms`.
template <typename Body>
double throughput(const Body& body, const std::vector<int>& processors, int duration_ms) {
  const int threads = static_cast<int>(processors.size());
  struct alignas(128) context {
    const Body* body;
    int index;
    volatile LONG* go;
    volatile LONG* stop;
    uint64_t calls;
  };
  volatile LONG go = 0;
  volatile LONG stop = 0;
  std::vector<context> contexts(threads);
  std::vector<HANDLE> handles;
  for (int t = 0; t < threads; ++t) {
    contexts[t] = {&body, t, &go, &stop, 0};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
          auto* c = static_cast<context*>(p);
          while (*c->go == 0) {
          }
          uint64_t calls = 0;
          while (*c->stop == 0) {
            for (int i = 0; i < 64; ++i) {
              (*c->body)(c->index);
            }
            calls += 64;
          }
          c->calls = calls;
          return 0;
        },
        &contexts[t], CREATE_SUSPENDED, nullptr);
    SetThreadAffinityMask(thread, DWORD_PTR{1} << processors[t]);
    ResumeThread(thread);
    handles.push_back(thread);
  }
  Sleep(20);
  const double start = now_ns();
  InterlockedExchange(&go, 1);
  Sleep(static_cast<DWORD>(duration_ms));
  InterlockedExchange(&stop, 1);
  WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), TRUE, INFINITE);
  const double seconds = (now_ns() - start) / 1e9;
  uint64_t total = 0;
  for (int t = 0; t < threads; ++t) {
    total += contexts[t].calls;
    CloseHandle(handles[t]);
  }
  return static_cast<double>(total) / seconds;
}

// The exit code a first-call child reports its time under: the tag, which no
// exception code and no failed start carries, and the microseconds.
constexpr DWORD child_tag = 0x10000000;

// In a fresh process, on the runtime as a real one behaves (counted objects,
// an apartment to join): the time from loading the DLL to the first call's
// answer, of the library (`reference` false) or of its reference, for export
// `which` (0 to 3: uwp_GetBundlePath, uwp_GetBundleFilePath,
// uwp_GetRefreshRate, uwp_GetScreenSize). Its exit code is the tag and the
// microseconds, or a small number when the answer was wrong.
int first_call_child(const std::wstring& dir, bool reference, int which) {
  static char buffer[UWPINFO_PATH_BUFFER_SIZE];
  uint32_t width = 0;
  uint32_t height = 0;
  float rate = 0.0f;
  const double start = now_ns();
  exports x;
  if (reference) {
    HMODULE module = LoadLibraryW((dir + L"uwpbench_minimum_work.dll").c_str());
    if (module == nullptr ||
        find<int (*)(int)>(module, "reference_activate")(which >= 2 ? 1 : 0) == 0) {
      return 3;
    }
    x = {find<decltype(&uwp_GetBundlePath)>(module, "reference_bundle_path"),
         find<decltype(&uwp_GetBundleFilePath)>(module, "reference_bundle_file_path"),
         find<decltype(&uwp_GetRefreshRate)>(module, "reference_refresh_rate"),
         find<decltype(&uwp_GetScreenSize)>(module, "reference_screen_size")};
  } else {
    HMODULE module = LoadLibraryW((dir + L"uwpinfo.dll").c_str());
    if (module == nullptr) {
      return 3;
    }
    x = library_exports(module);
  }
  switch (which) {
    case 0:
      x.bundle_path(buffer);
      break;
    case 1:
      x.bundle_file_path(buffer, "Assets\\logo.png");
      break;
    case 2:
      rate = x.refresh_rate();
      break;
    default:
      x.screen_size(&width, &height);
      break;
  }
  const double microseconds = (now_ns() - start) / 1000.0;
  const bool answered = which < 2 ? buffer[0] != '\0' : which == 2 ? rate != 0.0f : width != 0;
  if (!answered) {
    return 4;
  }
  return static_cast<int>(child_tag | static_cast<DWORD>(std::min(microseconds, 0x0FFFFFFF * 1.0)));
}

// Starts this program as a first-call child and gives its microseconds, or
// a negative number when it answered wrongly. A start that fails, or that
// Wine ends before the child's own code ran (no tag), is made once more, up
// to three times, and is not counted.
double run_first_call_child(const std::wstring& dir, bool reference, int which) {
  wchar_t program[MAX_PATH];
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(program) + L"\" --first-call-child " +
                         (reference ? L"reference " : L"library ") + std::to_wstring(which);
  if (!dir.empty()) {
    command += L" --dir \"" + dir.substr(0, dir.size() - 1) + L"\"";
  }
  for (int attempt = 0; attempt < 3; ++attempt) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(L'\0');
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
      continue;
    }
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if ((code & 0xF0000000) == child_tag) {
      return static_cast<double>(code & 0x0FFFFFFF);
    }
    if (code == 3 || code == 4) {
      return -1.0;
    }
  }
  return -1.0;
}

// Before the projection is timed: its answers against the library's, on the
// same cases. Where they differ, each difference must be one of those the
// report names, and the projection's whole text must be the platform's own
// UTF-8 conversion of the install path. False, with a message, otherwise.
bool check_projection(const exports& lib, const exports& peer,
                      size_t (*whole_text)(char*, size_t)) {
  std::vector<std::u16string> paths = checked_install_paths({0, 1, 100});
  // Unpaired surrogates and a pair, which the library and the projection
  // convert alike.
  for (const char16_t* text : {u"ab\xD800"
                               u"cd",
                               u"\xDC00", u"\xD83D\xDE00\xD83D\xDE00"}) {
    paths.push_back(text);
  }
  // An embedded zero early in a path whose whole text does not fit.
  std::u16string long_tail(3000, u'f');
  long_tail[10] = 0;
  paths.push_back(long_tail);
  std::vector<std::string> names;
  for (size_t length : {0, 1, 255, 900, 1030}) {
    names.push_back(std::string(length, 'n'));
  }
  static std::vector<char> whole(32768);
  static char buffers[2][UWPINFO_PATH_BUFFER_SIZE];
  int same = 0;
  int without_package8 = 0;
  int embedded_zero = 0;
  for (bool package8 : {true, false}) {
    sim_set_package8_offered(package8 ? 1 : 0);
    for (const std::u16string& install_path : paths) {
      use_install_path(install_path);
      std::string converted(install_path.size() * 3, '\0');
      converted.resize(static_cast<size_t>(
          WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<const wchar_t*>(install_path.data()),
                              static_cast<int>(install_path.size()), converted.data(),
                              static_cast<int>(converted.size()), nullptr, nullptr)));
      const size_t length = whole_text(whole.data(), whole.size());
      if (package8 && (length != converted.size() ||
                       memcmp(whole.data(), converted.data(), converted.size()) != 0)) {
        fprintf(stderr, "bench: the projection's text of %zu units is not the path's UTF-8\n",
                install_path.size());
        return false;
      }
      const size_t zero = converted.find('\0');
      for (size_t n = 0; n <= names.size(); ++n) {
        const char* name = n < names.size() ? names[n].c_str() : nullptr;
        for (int file : {0, 1}) {
          if (!file && n > 0) {
            continue;
          }
          memset(buffers, 0xA5, sizeof buffers);
          for (int side : {0, 1}) {
            const exports& x = side == 0 ? lib : peer;
            if (file) {
              x.bundle_file_path(buffers[side], name);
            } else {
              x.bundle_path(buffers[side]);
            }
          }
          const char* ours = buffers[0];
          const char* theirs = buffers[1];
          const bool answered = static_cast<unsigned char>(theirs[0]) != 0xA5;
          if (answered && strnlen(theirs, UWPINFO_PATH_BUFFER_SIZE) < UWPINFO_PATH_BUFFER_SIZE &&
              strcmp(ours, theirs) == 0) {
            ++same;
            continue;
          }
          if (!package8 && !answered) {
            ++without_package8;
            continue;
          }
          if (package8 && zero != std::string::npos) {
            // The projection's text holds the zero and all after it: it is
            // emptied when the whole does not fit, and it ends at the zero
            // otherwise, the file name after it lost.
            const std::string tail = file && name ? std::string("\\") + name : "";
            const bool fits = converted.size() + tail.size() < UWPINFO_PATH_BUFFER_SIZE;
            const std::string expected = fits ? converted.substr(0, zero) : "";
            const std::string ours_expected =
                zero + tail.size() < UWPINFO_PATH_BUFFER_SIZE && (!file || name)
                    ? converted.substr(0, zero) + tail
                    : "";
            if (expected == theirs && ours_expected == ours) {
              ++embedded_zero;
              continue;
            }
          }
          fprintf(stderr,
                  "bench: library and projection differ (install path of %zu units, name of %zu "
                  "bytes, %s, %s)\n",
                  install_path.size(), name ? strlen(name) : 0, file ? "file path" : "bundle path",
                  package8 ? "IPackage8" : "InstalledLocation");
          return false;
        }
      }
    }
  }
  sim_set_package8_offered(1);
  // The refresh rate over a table of rates, bit for bit, under the thread's
  // default floating-point settings.
  const double rates[] = {60000.0 / 1001, 120.0,  50.0,  24000.0 / 1001, 0.0, -60.0,
                          1e300,          -1e300, 1e-40, 1e-50,          NAN, 59.999999999};
  for (double given : rates) {
    const sim_display_mode mode = {3840, 2160, given};
    sim_set_display_modes(&mode, 1);
    sim_set_uncounted();
    const float ours = lib.refresh_rate();
    const float theirs = peer.refresh_rate();
    if (memcmp(&ours, &theirs, sizeof ours) != 0) {
      fprintf(stderr, "bench: library and projection give different rates for %.17g Hz\n", given);
      return false;
    }
  }
  const sim_display_mode default_mode = {3840, 2160, 60000.0 / 1001};
  sim_set_display_modes(&default_mode, 1);
  sim_set_uncounted();
  uint32_t size[2][2] = {};
  lib.screen_size(&size[0][0], &size[0][1]);
  peer.screen_size(&size[1][0], &size[1][1]);
  if (size[0][0] != size[1][0] || size[0][1] != size[1][1] || size[0][0] == 0) {
    fprintf(stderr, "bench: library and projection give different sizes\n");
    return false;
  }
  printf(
      "The projection gave the library's text in %d of the %d path cases checked; in the other "
      "%d it differed in the two ways named here: %d without IPackage8 (the "
      "projection's InstalledPath needs it and answers nothing), %d with a zero inside the "
      "install path (the projection's text keeps the zero and all after it, so it ends at the "
      "zero with the file name lost after it, and is emptied where the whole does not fit). Its "
      "whole text, over-long ones included, was the platform's UTF-8 of the path in every case "
      "with IPackage8. It gave the library's refresh rate, bit for bit, for all %zu rates, and "
      "its size.\n\n",
      same, same + without_package8 + embedded_zero, without_package8 + embedded_zero,
      without_package8, embedded_zero, sizeof rates / sizeof rates[0]);
  return true;
}

}  // namespace

// --quick: a short run for the smoke test. --dir DIR: the folder (a Windows
// path) of the image under test and of its two reference DLLs, built by one
// toolchain; the program's own folder by default.
int main(int argc, char** argv) {
  std::wstring dir;
  int child_export = -1;
  bool child_reference = false;
  bool quick = false;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--quick") == 0) {
      run = {5, 5000, 2e5, 2, 20, 11};
      quick = true;
    } else if (strcmp(argv[i], "--dir") == 0 && i + 1 < argc) {
      const std::string given = argv[++i];
      dir.assign(given.begin(), given.end());
      dir += L"\\";
    } else if (strcmp(argv[i], "--first-call-child") == 0 && i + 2 < argc) {
      child_reference = strcmp(argv[++i], "reference") == 0;
      child_export = atoi(argv[++i]);
    }
  }
  if (child_export >= 0) {
    return first_call_child(dir, child_reference, child_export);
  }
  const std::wstring library_file = dir + L"uwpinfo.dll";
  const std::wstring reference_file = dir + L"uwpbench_minimum_work.dll";
  const std::wstring empty_file = dir + L"uwpbench_empty_dll.dll";
  const std::wstring projection_file = dir + L"uwpbench_projection.dll";
  printf("Image: %ls\n\n", library_file.c_str());
  sim_set_uncounted();
  // The single-thread rounds on one processor, away from processor 0, which
  // takes most of the machine's own work.
  SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR{1} << 2);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
  HMODULE library = LoadLibraryW(library_file.c_str());
  HMODULE reference_module = LoadLibraryW(reference_file.c_str());
  if (library == nullptr || reference_module == nullptr) {
    fprintf(stderr, "bench: cannot load uwpinfo.dll or uwpbench_minimum_work.dll\n");
    return 2;
  }
  const exports lib = library_exports(library);
  if (find<int (*)()>(reference_module, "reference_init")() == 0) {
    fprintf(stderr, "bench: the simulated runtime gave no factory\n");
    return 2;
  }
  const exports reference = {
      find<decltype(&uwp_GetBundlePath)>(reference_module, "reference_bundle_path"),
      find<decltype(&uwp_GetBundleFilePath)>(reference_module, "reference_bundle_file_path"),
      find<decltype(&uwp_GetRefreshRate)>(reference_module, "reference_refresh_rate"),
      find<decltype(&uwp_GetScreenSize)>(reference_module, "reference_screen_size")};
  auto empty_export = find<void (*)(uint32_t*, uint32_t*)>(reference_module, "empty_export");

  // Each thread writes only its own slot, a cache line apart from the others.
  struct alignas(128) slot {
    char buffer[UWPINFO_PATH_BUFFER_SIZE];
    uint32_t width;
    uint32_t height;
    volatile float rate;
  };
  static slot slots[64];
  const char* file_name = "Assets\\logo.png";
  const wchar_t* const default_install_path =
      L"C:\\Program Files\\WindowsApps\\Contoso.Game_1.0.0.0_x64__8wekyb3d8bbwe";
  const uint32_t default_install_path_units = 68;

  // Before anything is timed, the reference gives the library's bytes: all
  // 1024 of buffers pre-filled with a marker, for embedded zeros, over-long
  // install paths and names, names of 0 to 1030 bytes and a null name, on
  // both routes (the package with IPackage8, and without).
  {
    const std::vector<std::u16string> paths =
        checked_install_paths({0, 1, 7, 8, 9, 15, 16, 17, 100, 199});
    std::vector<std::string> names;
    for (size_t length : {0, 1, 15, 16, 17, 63, 64, 255, 256, 900, 1000, 1030}) {
      names.push_back(std::string(length, 'n'));
    }
    static char name_space[2048];
    names.push_back("(null)");  // stands for a null name
    int checked = 0;
    for (bool package8 : {true, false}) {
      sim_set_package8_offered(package8 ? 1 : 0);
      for (const std::u16string& install_path : paths) {
        use_install_path(install_path);
        for (const std::string& name : names) {
          for (size_t offset : {0, 5}) {
            char* placed = name_space + offset;
            memcpy(placed, name.c_str(), name.size() + 1);
            if (name == "(null)") {
              placed = nullptr;
            }
            static char ours[2][UWPINFO_PATH_BUFFER_SIZE];
            for (int file : {0, 1}) {
              memset(ours, 0xA5, sizeof ours);
              // Both keep the host's last-error value, also where the text
              // does not fit and the conversion fails.
              constexpr DWORD host_last_error = 0x0BADF00D;
              DWORD kept[2];
              for (int side : {0, 1}) {
                const exports& x = side == 0 ? lib : reference;
                SetLastError(host_last_error);
                if (file) {
                  x.bundle_file_path(ours[side], placed);
                } else {
                  x.bundle_path(ours[side]);
                }
                kept[side] = GetLastError();
              }
              ++checked;
              if (kept[0] != host_last_error || kept[1] != host_last_error) {
                fprintf(stderr, "bench: the %s changed the last-error value\n",
                        kept[0] != host_last_error ? "library" : "reference");
                return 2;
              }
              if (memcmp(ours[0], ours[1], UWPINFO_PATH_BUFFER_SIZE) != 0) {
                fprintf(stderr,
                        "bench: library and reference write different bytes (install path of %zu "
                        "units, name %s of %zu bytes, %s, %s)\n",
                        install_path.size(), placed ? "" : "(null)", name.size(),
                        file ? "file path" : "bundle path",
                        package8 ? "IPackage8" : "InstalledLocation");
                return 2;
              }
            }
          }
        }
      }
    }
    sim_set_package8_offered(1);
    sim_set_install_path(default_install_path, default_install_path_units);
    sim_set_uncounted();
    printf("The reference gave the library's 1024 bytes in all %d cases checked.\n\n", checked);
  }

  // Warm-up: stores both factories and fills the screen-size cache; the two
  // sides must give the same answers.
  lib.bundle_file_path(slots[0].buffer, file_name);
  lib.screen_size(&slots[0].width, &slots[0].height);
  slots[0].rate = lib.refresh_rate();
  reference.bundle_file_path(slots[1].buffer, file_name);
  reference.screen_size(&slots[1].width, &slots[1].height);
  slots[1].rate = reference.refresh_rate();
  if (strcmp(slots[0].buffer, slots[1].buffer) != 0 || slots[0].buffer[0] == '\0' ||
      slots[0].width != slots[1].width || slots[0].height != slots[1].height ||
      slots[0].width == 0 || slots[0].rate != slots[1].rate || slots[0].rate == 0.0f) {
    fprintf(stderr, "bench: library and reference disagree\n");
    return 2;
  }

  auto path = [](const exports& x) { return [&x](int i) { x.bundle_path(slots[i].buffer); }; };
  auto file_path = [&](const exports& x) {
    return [&x, file_name](int i) { x.bundle_file_path(slots[i].buffer, file_name); };
  };
  auto rate = [](const exports& x) { return [&x](int i) { slots[i].rate = x.refresh_rate(); }; };
  auto size = [](const exports& x) {
    return [&x](int i) { x.screen_size(&slots[i].width, &slots[i].height); };
  };
  auto empty = [&](int i) { empty_export(&slots[i].width, &slots[i].height); };

  // Each single-thread row is run once on each of these processors; a row
  // gives the median of the runs' medians and the lowest and highest of them.
  const std::vector<int> single = single_thread_processors();
  std::string single_list;
  for (int processor : single) {
    single_list += (single_list.empty() ? "" : ", ") + std::to_string(processor);
  }
  // The first column's title, then the other side's name twice.
  const char* table_head =
      "| %s | library / %s, median of the runs' medians | lowest run median | highest run "
      "median | library min ns | %s min ns |\n|---|---|---|---|---|---|\n";
  printf(
      "## Single-thread cost against the least work (%zu runs, on processors %s, of %d alternating "
      "rounds of %.0f ms each)\n\n",
      single.size(), single_list.c_str(), run.rounds, run.batch_ns / 1e6);
  printf(table_head, "export", "reference", "reference");
  auto row = [&](const char* name, const auto& a, const auto& b) {
    std::vector<double> medians;
    double a_min = 1e300;
    double b_min = 1e300;
    for (int processor : single) {
      SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR{1} << processor);
      const paired p = compare_paired(a, b);
      medians.push_back(p.ratio_median);
      a_min = std::min(a_min, p.a_min);
      b_min = std::min(b_min, p.b_min);
    }
    const auto [lo, hi] = std::minmax_element(medians.begin(), medians.end());
    printf("| %s | %.2f | %.2f | %.2f | %.1f | %.1f |\n", name, median(medians), *lo, *hi, a_min,
           b_min);
  };
  row("uwp_GetBundlePath", path(lib), path(reference));
  row("uwp_GetBundleFilePath", file_path(lib), file_path(reference));
  // The route of a package without IPackage8 (Windows 10 before 2004): the
  // request refused, then InstalledLocation's folder and its Path.
  sim_set_package8_offered(0);
  row("uwp_GetBundlePath without IPackage8", path(lib), path(reference));
  row("uwp_GetBundleFilePath without IPackage8", file_path(lib), file_path(reference));
  sim_set_package8_offered(1);
  row("uwp_GetRefreshRate", rate(lib), rate(reference));
  row("uwp_GetScreenSize (cache filled)", size(lib), size(reference));
  row("uwp_GetScreenSize (cache filled) against an empty exported function", size(lib), empty);
  // What keeping the host's last-error value costs, on the reference alone.
  {
    auto path_unkept =
        find<decltype(&uwp_GetBundlePath)>(reference_module, "reference_bundle_path_unkept");
    auto rate_unkept =
        find<decltype(&uwp_GetRefreshRate)>(reference_module, "reference_refresh_rate_unkept");
    row("keeping the last-error value: the reference's uwp_GetBundlePath, with / without",
        path(reference), [&](int i) { path_unkept(slots[i].buffer); });
    row("keeping the last-error value: the reference's uwp_GetRefreshRate, with / without",
        rate(reference), [&](int i) { slots[i].rate = rate_unkept(); });
  }

  // How the path queries grow against `other`: with the install path's
  // length, and with the file name's.
  static char long_name[1024];
  auto growth_rows = [&](const exports& other) {
    for (char16_t unit : {u'a', u'\u20AC'}) {
      for (size_t units : {1, 16, 64, 256, 341, 342, 1024, 5000}) {
        if (unit != u'a' && units > 342) {
          continue;
        }
        const std::u16string install_path(units, unit);
        use_install_path(install_path);
        char name[96];
        snprintf(name, sizeof name, "uwp_GetBundlePath, %zu %s units%s", units,
                 unit == u'a' ? "ASCII" : "three-byte",
                 units >= 1024 || (unit != u'a' && units == 342) ? " (over-long: emptied)" : "");
        row(name, path(lib), path(other));
      }
    }
    sim_set_install_path(L"C:\\Apps", 7);
    sim_set_uncounted();
    for (size_t bytes : {0, 16, 64, 256, 900}) {
      memset(long_name, 'n', bytes);
      long_name[bytes] = '\0';
      char name[96];
      snprintf(name, sizeof name, "uwp_GetBundleFilePath, a file name of %zu bytes", bytes);
      row(
          name, [&](int i) { lib.bundle_file_path(slots[i].buffer, long_name); },
          [&](int i) { other.bundle_file_path(slots[i].buffer, long_name); });
    }
    sim_set_install_path(default_install_path, default_install_path_units);
    sim_set_uncounted();
    memset(long_name, 'n', 1000);
    long_name[1000] = '\0';
    row(
        "uwp_GetBundleFilePath, a file name of 1000 bytes after a 68-unit path (over-long: "
        "emptied)",
        [&](int i) { lib.bundle_file_path(slots[i].buffer, long_name); },
        [&](int i) { other.bundle_file_path(slots[i].buffer, long_name); });
  };
  printf("\n## Growth against the least work (runs as above)\n\n");
  printf(table_head, "case", "reference", "reference");
  growth_rows(reference);

  SYSTEM_INFO system;
  GetSystemInfo(&system);
  const int cores = static_cast<int>(system.dwNumberOfProcessors);
  printf("\n## Throughput against the least work (%d processors)\n\n", cores);
  printf(
      "Each round runs the library and the reference on the same processors, one thread\n"
      "each, every other processor from 1 where there are enough (processor 0 only when a\n"
      "row needs every processor), in alternating order; the ratio is the reference's rate over "
      "the library's in that round. Each row is three runs of %d rounds, each run from another\n"
      "first processor (1, 2, 3) where there are enough; the row gives the median of the three\n"
      "runs' medians and the lowest and highest of them.\n\n",
      run.throughput_rounds);
  // The other side's name, twice.
  const char* throughput_head =
      "| export | threads | library calls/s | %s calls/s | library / %s cost, median of the runs' "
      "medians | lowest run median | highest run median |\n|---|---|---|---|---|---|---|\n";
  printf(throughput_head, "reference", "reference");
  // The noise control's run medians, for the verdict below the table.
  std::vector<double> control_medians;
  auto scaling = [&](const char* name, const auto& a, const auto& b, bool control = false) {
    for (int n : {1, 2, 4, 8}) {
      if (processors_for(n, 0).empty()) {
        printf("| %s | %d | (left out: %d threads need %d processors, this machine has %d) |||||\n",
               name, n, n, n, cores);
        continue;
      }
      std::vector<double> ratios;
      std::vector<double> a_rates;
      std::vector<double> b_rates;
      std::vector<double> run_medians;
      // Three runs, each on processors of its own where there are enough.
      for (int shift = 0; shift < 3; ++shift) {
        const std::vector<int> processors = processors_for(n, shift);
        std::vector<double> run_ratios;
        for (int round = 0; round < run.throughput_rounds; ++round) {
          double ra;
          double rb;
          if (round % 2 == 0) {
            ra = throughput(a, processors, run.throughput_ms);
            rb = throughput(b, processors, run.throughput_ms);
          } else {
            rb = throughput(b, processors, run.throughput_ms);
            ra = throughput(a, processors, run.throughput_ms);
          }
          ratios.push_back(rb / ra);
          run_ratios.push_back(rb / ra);
          a_rates.push_back(ra);
          b_rates.push_back(rb);
        }
        run_medians.push_back(median(run_ratios));
      }
      const auto [lo, hi] = std::minmax_element(run_medians.begin(), run_medians.end());
      if (control) {
        control_medians.insert(control_medians.end(), run_medians.begin(), run_medians.end());
      }
      printf("| %s | %d | %.3g | %.3g | %.2f | %.2f | %.2f |\n", name, n, median(a_rates),
             median(b_rates), median(run_medians), *lo, *hi);
    }
  };
  scaling("uwp_GetBundlePath", path(lib), path(reference));
  scaling("uwp_GetBundleFilePath", file_path(lib), file_path(reference));
  scaling("uwp_GetRefreshRate", rate(lib), rate(reference));
  scaling("uwp_GetScreenSize (cache filled)", size(lib), size(reference));
  scaling("empty exported function, against itself (the machine's own noise)", empty, empty, true);
  if (!control_medians.empty()) {
    const auto [lo, hi] = std::minmax_element(control_medians.begin(), control_medians.end());
    if (*lo < 1 / 1.10 || *hi > 1.10) {
      printf(
          "\nNot resolved on this machine: the noise control, which can only be 1.00, gave run "
          "medians of %.2f-%.2f, wider than the bound of 1.10, so a thread row's ratio within "
          "that spread says nothing about the bound.\n",
          *lo, *hi);
    } else {
      printf("\nThe noise control's run medians lie at %.2f-%.2f, within the bound of 1.10.\n", *lo,
             *hi);
    }
  }

  // The same answers through the platform's C++ projection, where this
  // image's toolchain built its peer.
  printf("\n## Against the C++ projection (C++/WinRT)\n\n");
  if (HMODULE peer_module = LoadLibraryW(projection_file.c_str())) {
    const exports peer = {
        find<decltype(&uwp_GetBundlePath)>(peer_module, "projection_bundle_path"),
        find<decltype(&uwp_GetBundleFilePath)>(peer_module, "projection_bundle_file_path"),
        find<decltype(&uwp_GetRefreshRate)>(peer_module, "projection_refresh_rate"),
        find<decltype(&uwp_GetScreenSize)>(peer_module, "projection_screen_size")};
    printf(
        "The peer makes the same calls as a C++ developer would through the Windows SDK's "
        "C++/WinRT headers (Package::Current().InstalledPath(), winrt::to_string, a std::string "
        "for the file path; HdmiDisplayInformation::GetForCurrentView().GetCurrentDisplayMode()), "
        "and copies the text into the caller's buffer, whole or not at all. It keeps neither the "
        "last-error value nor the floating-point state, and has no route without IPackage8. "
        "Built in MSVC mode (clang-cl, libc++'s headers, Wine's vcruntime140 and ucrtbase), run "
        "on the same simulated runtime.\n\n");
    if (!check_projection(
            lib, peer,
            find<size_t (*)(char*, size_t)>(peer_module, "projection_install_path_text"))) {
      return 2;
    }
    sim_set_install_path(default_install_path, default_install_path_units);
    sim_set_uncounted();
    printf(table_head, "export", "projection", "projection");
    row("uwp_GetBundlePath", path(lib), path(peer));
    row("uwp_GetBundleFilePath", file_path(lib), file_path(peer));
    row("uwp_GetRefreshRate", rate(lib), rate(peer));
    row("uwp_GetScreenSize (cache filled)", size(lib), size(peer));
    printf("\n### Growth against the projection (runs as above)\n\n");
    printf(table_head, "case", "projection", "projection");
    growth_rows(peer);
    printf("\n### Throughput against the projection (runs as above)\n\n");
    printf(throughput_head, "projection", "projection");
    scaling("uwp_GetBundlePath", path(lib), path(peer));
    scaling("uwp_GetBundleFilePath", file_path(lib), file_path(peer));
    scaling("uwp_GetRefreshRate", rate(lib), rate(peer));
    scaling("uwp_GetScreenSize (cache filled)", size(lib), size(peer));
  } else {
    printf(
        "(No peer beside this image: it is built in MSVC mode only, against the Windows SDK "
        "package's C++/WinRT headers; see the report of the MSVC-mode image.)\n");
  }

  printf("\n## Image and load cost\n\n");
  FreeLibrary(library);
  for (const wchar_t* name : {library_file.c_str(), empty_file.c_str()}) {
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    GetFileAttributesExW(name, GetFileExInfoStandard, &attributes);
    printf("%ls: %lu bytes\n", name, static_cast<unsigned long>(attributes.nFileSizeLow));
  }
  // Both with the C runtime loaded, as in every real host.
  auto load_cycle = [](const wchar_t* name) {
    return [name](int) { FreeLibrary(LoadLibraryW(name)); };
  };
  printf(
      "\n| LoadLibrary + FreeLibrary, runs as above | library / empty DLL, median of the runs' "
      "medians | lowest run median | highest run median | library min us | empty DLL min us "
      "|\n|---|---|---|---|---|---|\n");
  {
    std::vector<double> medians;
    double a_min = 1e300;
    double b_min = 1e300;
    for (int processor : single) {
      SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR{1} << processor);
      const paired load =
          compare_paired(load_cycle(library_file.c_str()), load_cycle(empty_file.c_str()));
      medians.push_back(load.ratio_median);
      a_min = std::min(a_min, load.a_min);
      b_min = std::min(b_min, load.b_min);
    }
    const auto [lo, hi] = std::minmax_element(medians.begin(), medians.end());
    printf(
        "| uwpinfo.dll against an empty DLL built the same way | %.2f | %.2f | %.2f | %.1f | %.1f "
        "|\n",
        median(medians), *lo, *hi, a_min / 1000, b_min / 1000);
  }

  // The first call of a fresh process, from loading the DLL to the answer:
  // pairs of processes, the library's and the reference's, in alternating
  // order, each pair's ratio taken on its own.
  // Three runs, each with its processes on a processor of its own (a child
  // takes the process's affinity).
  const int pairs = quick ? 1 : 3;
  printf(
      "\n| first call in a fresh process (load, activation, call), %zu runs of %d pairs of "
      "processes on processors %s | library / reference, median of the runs' medians | lowest run "
      "median | highest run median | library median us | reference median us "
      "|\n|---|---|---|---|---|---|\n",
      single.size(), pairs, single_list.c_str());
  const char* first_call_names[] = {"uwp_GetBundlePath", "uwp_GetBundleFilePath",
                                    "uwp_GetRefreshRate", "uwp_GetScreenSize"};
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask);
  for (int which = 0; which < 4; ++which) {
    std::vector<double> run_medians;
    std::vector<double> library_us;
    std::vector<double> reference_us;
    for (int processor : single) {
      SetProcessAffinityMask(GetCurrentProcess(), DWORD_PTR{1} << processor);
      std::vector<double> ratios;
      for (int pair = 0; pair < pairs; ++pair) {
        const bool library_first = pair % 2 == 0;
        const double first = run_first_call_child(dir, !library_first, which);
        const double second = run_first_call_child(dir, library_first, which);
        const double ours = library_first ? first : second;
        const double theirs = library_first ? second : first;
        if (ours <= 0 || theirs <= 0) {
          fprintf(stderr, "bench: a first-call child of %s answered wrongly\n",
                  first_call_names[which]);
          return 2;
        }
        ratios.push_back(ours / theirs);
        library_us.push_back(ours);
        reference_us.push_back(theirs);
      }
      run_medians.push_back(median(ratios));
    }
    const auto [lo, hi] = std::minmax_element(run_medians.begin(), run_medians.end());
    printf("| %s | %.2f | %.2f | %.2f | %.0f | %.0f |\n", first_call_names[which],
           median(run_medians), *lo, *hi, median(library_us), median(reference_us));
  }
  SetProcessAffinityMask(GetCurrentProcess(), process_mask);
  return 0;
}
