// Each export against the bare cost of the runtime work it must do, on the
// simulated runtime in its cheapest form. Prints a Markdown report; asserts
// nothing about timing.
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "sim_control.h"
#include "uwpinfo.h"

namespace {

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

struct timing {
  double median, min, max;
};

// How long the benchmark measures; --quick shrinks it for the smoke test.
struct effort {
  int repetitions = 11;
  int calls = 200000;
  int throughput_ms = 200;
  int load_cycles = 41;
};
effort run;

// ns per call of one batch of `body` calls; `body` makes one call, its
// argument picks the caller's own slot.
template <typename Body>
double batch(const Body& body) {
  const double start = now_ns();
  for (int i = 0; i < run.calls; ++i) {
    body(0);
  }
  return (now_ns() - start) / run.calls;
}

timing summary(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples.front(), samples.back()};
}

// Batches of the two alternate, so that drift of the machine falls on both.
template <typename A, typename B>
std::pair<timing, timing> time_pair(const A& a, const B& b) {
  batch(a);
  batch(b);
  std::vector<double> as;
  std::vector<double> bs;
  for (int r = 0; r < run.repetitions; ++r) {
    as.push_back(batch(a));
    bs.push_back(batch(b));
  }
  return {summary(as), summary(bs)};
}

// Calls per second of `threads` threads calling for `duration_ms`.
template <typename Body>
double throughput(const Body& body, int threads, int duration_ms) {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  const int processors = static_cast<int>(system.dwNumberOfProcessors);
  const int stride = processors >= 2 * threads ? 2 : 1;
  const int first = processors >= 2 * threads + 1 ? 1 : 0;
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
    // One thread a processor, every other one where there are enough: on
    // this kind of virtual machine neighbouring processors can share a core.
    // Processor 0, which takes most of the machine's own work, only when
    // every other processor is taken.
    SetThreadAffinityMask(thread, DWORD_PTR{1} << ((first + t * stride) % processors));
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

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "--quick") == 0) {
    run = {7, 5000, 20, 5};
  }
  sim_set_cheap();
  HMODULE library = LoadLibraryW(L"uwpinfo.dll");
  HMODULE bare_module = LoadLibraryW(L"uwpbench_bare.dll");
  if (library == nullptr || bare_module == nullptr) {
    fprintf(stderr, "bench: cannot load uwpinfo.dll or uwpbench_bare.dll\n");
    return 2;
  }
  const exports lib = library_exports(library);
  if (find<int (*)()>(bare_module, "bare_init")() == 0) {
    fprintf(stderr, "bench: the simulated runtime gave no factory\n");
    return 2;
  }
  auto bare_bundle_path = find<void (*)(char*)>(bare_module, "bare_bundle_path");
  auto bare_bundle_file_path =
      find<void (*)(char*, const char*)>(bare_module, "bare_bundle_file_path");
  auto bare_refresh_rate = find<float (*)()>(bare_module, "bare_refresh_rate");
  auto bare_screen_size = find<void (*)(uint32_t*, uint32_t*)>(bare_module, "bare_screen_size");
  auto empty_export = find<void (*)(uint32_t*, uint32_t*)>(bare_module, "empty_export");
  auto heap_round_trip = find<void (*)(size_t)>(bare_module, "heap_round_trip");

  // Each thread writes only its own slot, a cache line apart from the others.
  struct alignas(128) slot {
    char buffer[UWPINFO_PATH_BUFFER_SIZE];
    uint32_t width;
    uint32_t height;
    volatile float rate;
  };
  static slot slots[64];
  const char* file_name = "Assets\\logo.png";

  // Warm-up: stores both factories and fills the screen-size cache.
  lib.bundle_path(slots[0].buffer);
  lib.screen_size(&slots[0].width, &slots[0].height);
  slots[0].rate = lib.refresh_rate();
  std::string check_library = slots[0].buffer;
  bare_bundle_path(slots[1].buffer);
  if (check_library != slots[1].buffer || check_library.empty() || slots[0].width == 0 ||
      slots[0].rate == 0.0f) {
    fprintf(stderr, "bench: library and bare work disagree\n");
    return 2;
  }
  const size_t utf8_size = check_library.size() + 1;

  auto library_path = [&](int i) { lib.bundle_path(slots[i].buffer); };
  auto bare_path = [&](int i) { bare_bundle_path(slots[i].buffer); };
  auto library_file_path = [&](int i) { lib.bundle_file_path(slots[i].buffer, file_name); };
  auto bare_file_path = [&](int i) { bare_bundle_file_path(slots[i].buffer, file_name); };
  auto library_rate = [&](int i) { slots[i].rate = lib.refresh_rate(); };
  auto bare_rate = [&](int i) { slots[i].rate = bare_refresh_rate(); };
  auto library_size = [&](int i) { lib.screen_size(&slots[i].width, &slots[i].height); };
  auto bare_size = [&](int i) { bare_screen_size(&slots[i].width, &slots[i].height); };
  auto empty = [&](int i) { empty_export(&slots[i].width, &slots[i].height); };
  auto heap = [&](int) { heap_round_trip(utf8_size); };

  SYSTEM_INFO system;
  GetSystemInfo(&system);
  const int cores = static_cast<int>(system.dwNumberOfProcessors);
  std::vector<int> thread_counts;
  for (int n : {1, 2, 4, 8}) {
    if (n <= cores) {
      thread_counts.push_back(n);
    }
  }

  printf("## Single-thread cost (ns per call, median of %d repetitions after a warm-up)\n\n",
         run.repetitions);
  printf("| export | library median | min | max | bare median | min | max | library / bare |\n");
  printf("|---|---|---|---|---|---|---|---|\n");
  auto compare = [&](const char* name, const auto& library_call, const auto& bare_call) {
    const auto [l, b] = time_pair(library_call, bare_call);
    printf("| %s | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f | %.2f |\n", name, l.median, l.min,
           l.max, b.median, b.min, b.max, l.median / b.median);
    return l;
  };
  compare("uwp_GetBundlePath", library_path, bare_path);
  compare("uwp_GetBundleFilePath", library_file_path, bare_file_path);
  compare("uwp_GetRefreshRate", library_rate, bare_rate);
  compare("uwp_GetScreenSize (cache filled)", library_size, bare_size);

  const auto [cached, e] = time_pair(library_size, empty);
  printf("\n## Cached uwp_GetScreenSize against an empty exported function\n\n");
  printf("| call | median ns | min | max |\n|---|---|---|---|\n");
  printf("| empty exported function | %.2f | %.2f | %.2f |\n", e.median, e.min, e.max);
  printf("| uwp_GetScreenSize, cache filled | %.2f | %.2f | %.2f |\n", cached.median, cached.min,
         cached.max);
  printf("\nratio uwp_GetScreenSize / empty: %.2f\n", cached.median / e.median);

  printf("\n## Throughput (calls per second, all threads together; %d cores)\n\n", cores);
  printf("| export |");
  for (int n : thread_counts) {
    printf(" %d thread%s |", n, n == 1 ? "" : "s");
  }
  printf(" efficiency at %d |\n|---|", thread_counts.back());
  for (size_t i = 0; i <= thread_counts.size(); ++i) {
    printf("---|");
  }
  printf("\n");
  auto scaling = [&](const char* name, const auto& body) {
    // Rounds that visit every thread count in turn, so that the machine's
    // drift falls on all counts alike; the best round of each count, since
    // interference from the rest of the machine only ever lowers a figure.
    std::vector<std::vector<double>> rates(thread_counts.size());
    for (int round = 0; round < 5; ++round) {
      for (size_t i = 0; i < thread_counts.size(); ++i) {
        rates[i].push_back(throughput(body, thread_counts[i], run.throughput_ms));
      }
    }
    printf("| %s |", name);
    std::vector<double> best;
    for (auto& samples : rates) {
      best.push_back(summary(samples).max);
      printf(" %.3g |", best.back());
    }
    printf(" %.2f |\n", best.back() / (thread_counts.back() * best.front()));
  };
  scaling("empty exported function (the machine's own scaling)", empty);
  scaling("uwp_GetBundlePath", library_path);
  scaling("uwp_GetBundleFilePath", library_file_path);
  scaling("uwp_GetRefreshRate", library_rate);
  scaling("uwp_GetScreenSize (cache filled)", library_size);
  scaling("bare uwp_GetBundlePath work", bare_path);
  scaling("bare uwp_GetRefreshRate work", bare_rate);
  scaling("heap: malloc + free of the UTF-8 buffer's size", heap);

  printf("\n## Image and load cost\n\n");
  FreeLibrary(library);
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  GetFileAttributesExW(L"uwpinfo.dll", GetFileExInfoStandard, &attributes);
  printf("uwpinfo.dll: %lu bytes\n\n", static_cast<unsigned long>(attributes.nFileSizeLow));
  printf("| LoadLibrary + first call + FreeLibrary | median us | min | max |\n|---|---|---|---|\n");
  const struct {
    const char* name;
    std::function<void(const exports&)> call;
  } first_calls[] = {
      {"uwp_GetBundlePath", [&](const exports& x) { x.bundle_path(slots[0].buffer); }},
      {"uwp_GetBundleFilePath",
       [&](const exports& x) { x.bundle_file_path(slots[0].buffer, file_name); }},
      {"uwp_GetRefreshRate", [&](const exports& x) { slots[0].rate = x.refresh_rate(); }},
      {"uwp_GetScreenSize",
       [&](const exports& x) { x.screen_size(&slots[0].width, &slots[0].height); }},
  };
  for (const auto& first : first_calls) {
    std::vector<double> samples;
    for (int i = 0; i < run.load_cycles; ++i) {
      const double start = now_ns();
      HMODULE loaded = LoadLibraryW(L"uwpinfo.dll");
      first.call(library_exports(loaded));
      FreeLibrary(loaded);
      samples.push_back((now_ns() - start) / 1000.0);
    }
    std::sort(samples.begin(), samples.end());
    printf("| %s | %.1f | %.1f | %.1f |\n", first.name, samples[samples.size() / 2],
           samples.front(), samples.back());
  }
  return 0;
}
