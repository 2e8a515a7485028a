#include "timing.h"

#include <windows.h>

#include <stdio.h>

#include <algorithm>

#include "support/process_memory.h"

effort run;
slot slots[64];

namespace {

// Calls made by every row so far, for the memory check.
volatile LONG64 calls_made = 0;
uint64_t peak_committed = 0;

using path_function = decltype(&uwp_GetBundlePath);
using file_path_function = decltype(&uwp_GetBundleFilePath);
using rate_function = decltype(&uwp_GetRefreshRate);
using size_function = decltype(&uwp_GetScreenSize);

// `count` calls of `c` from slot `index`, or until `*stop` is set, looked at
// every 64 calls (stop null: exactly `count`). Each form has one loop, which
// every side of every row runs, the function held in a local.
template <bool until_stopped>
uint64_t calls(const call& c, int index, uint64_t count, volatile LONG* stop) {
  slot& s = slots[index];
  uint64_t made = 0;
  auto loop = [&](auto&& one) {
    if constexpr (until_stopped) {
      while (*stop == 0) {
        for (int i = 0; i < 64; ++i) {
          one();
        }
        made += 64;
      }
    } else {
      for (uint64_t i = 0; i < count; ++i) {
        one();
      }
      made = count;
    }
  };
  switch (c.form) {
    case call::bundle_path: {
      const auto function = reinterpret_cast<path_function>(c.function);
      char* const buffer = s.buffer;
      loop([&] { function(buffer); });
      break;
    }
    case call::bundle_file_path: {
      const auto function = reinterpret_cast<file_path_function>(c.function);
      char* const buffer = s.buffer;
      const char* const name = static_cast<const char*>(c.argument);
      loop([&] { function(buffer, name); });
      break;
    }
    case call::refresh_rate: {
      const auto function = reinterpret_cast<rate_function>(c.function);
      loop([&] { s.rate = function(); });
      break;
    }
    case call::screen_size: {
      const auto function = reinterpret_cast<size_function>(c.function);
      uint32_t* const width = &s.width;
      uint32_t* const height = &s.height;
      loop([&] { function(width, height); });
      break;
    }
    case call::load_cycle: {
      const auto* const dll = static_cast<const wchar_t*>(c.argument);
      loop([&] { FreeLibrary(LoadLibraryW(dll)); });
      break;
    }
  }
  InterlockedAdd64(&calls_made, static_cast<LONG64>(made));
  return made;
}

// ns per call of one batch of `count` calls.
[[gnu::noinline]] double batch(const call& c, int count) {
  const double start = now_ns();
  calls<false>(c, 0, static_cast<uint64_t>(count), nullptr);
  return (now_ns() - start) / count;
}

}  // namespace

call path_call(path_function function) {
  return {call::bundle_path, reinterpret_cast<void (*)()>(function)};
}
call file_path_call(file_path_function function, const char* name) {
  return {call::bundle_file_path, reinterpret_cast<void (*)()>(function), name};
}
call rate_call(rate_function function) {
  return {call::refresh_rate, reinterpret_cast<void (*)()>(function)};
}
call size_call(size_function function) {
  return {call::screen_size, reinterpret_cast<void (*)()>(function)};
}
call load_call(const wchar_t* dll) { return {call::load_cycle, nullptr, dll}; }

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

double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

paired compare_paired(const call& a, const call& b) {
  // Batches of about the same time whatever a call costs.
  const double warm = std::max(batch(a, run.calls / 10), 0.1);
  batch(b, run.calls / 10);
  const int count = std::max(10, static_cast<int>(run.batch_ns / warm));
  std::vector<double> ratios;
  double a_min = 1e300;
  double b_min = 1e300;
  for (int r = 0; r < run.rounds; ++r) {
    double ta;
    double tb;
    if (r % 2 == 0) {
      ta = batch(a, count);
      tb = batch(b, count);
    } else {
      tb = batch(b, count);
      ta = batch(a, count);
    }
    ratios.push_back(ta / tb);
    a_min = std::min(a_min, ta);
    b_min = std::min(b_min, tb);
  }
  const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
  return {median(ratios), *lo, *hi, a_min, b_min};
}

// Every other processor from processor 1 where there are enough (on this
// kind of virtual machine neighbouring processors can be one core's two
// threads), else one after another from processor 1, so that processor 0,
// which takes most of the machine's own work, is left alone; all of them when
// a row needs every one; none (the row is left out) when it needs more than
// there are.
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

// Away from processor 0 and from each other's neighbours.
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

double throughput(const call& c, const std::vector<int>& processors, int duration_ms) {
  const int threads = static_cast<int>(processors.size());
  struct alignas(128) context {
    const call* c;
    int index;
    volatile LONG* go;
    volatile LONG* stop;
    uint64_t made;
  };
  volatile LONG go = 0;
  volatile LONG stop = 0;
  std::vector<context> contexts(threads);
  std::vector<HANDLE> handles;
  for (int t = 0; t < threads; ++t) {
    contexts[t] = {&c, t, &go, &stop, 0};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
          auto* context = static_cast<struct context*>(p);
          while (*context->go == 0) {
          }
          context->made = calls<true>(*context->c, context->index, 0, context->stop);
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
  // A call that never returns shows here, by name, not as a hang.
  constexpr DWORD stop_limit_ms = 60000;
  if (WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), TRUE,
                             stop_limit_ms) != WAIT_OBJECT_0) {
    fprintf(stderr, "bench: %d calling threads did not stop within %lu s of being told to\n",
            threads, stop_limit_ms / 1000);
    ExitProcess(3);
  }
  const double seconds = (now_ns() - start) / 1e9;
  uint64_t total = 0;
  for (int t = 0; t < threads; ++t) {
    total += contexts[t].made;
    CloseHandle(handles[t]);
  }
  return static_cast<double>(total) / seconds;
}

memory_watch::memory_watch() : committed_(private_committed_bytes()), calls_(calls_made) {}

// Growth that is no leak stays under a megabyte: the heap's and the
// threads' own bookkeeping. A string or a block kept at each call costs
// at least 16 bytes of it.
void memory_watch::check(const char* row, const char* tables) const {
  const uint64_t now = private_committed_bytes();
  peak_committed = std::max(peak_committed, now);
  const uint64_t made = static_cast<uint64_t>(calls_made) - calls_;
  constexpr uint64_t allowed = 1 << 20;
  if (now > committed_ + allowed && now - committed_ >= made) {
    fprintf(stderr,
            "bench: the committed memory grew by %llu KB over the %llu calls of the row \"%s\" "
            "(%s), from %llu KB to %llu KB: something is kept at every call\n",
            static_cast<unsigned long long>((now - committed_) / 1024),
            static_cast<unsigned long long>(made), row, tables,
            static_cast<unsigned long long>(committed_ / 1024),
            static_cast<unsigned long long>(now / 1024));
    ExitProcess(2);
  }
}

uint64_t memory_watch::peak() { return peak_committed; }
