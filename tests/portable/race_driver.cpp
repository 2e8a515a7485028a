// The library's portable code on many threads at once, for ThreadSanitizer:
// threads released together make their first calls at the same moment, so
// that they race to fill both factory cache entries, combase's table of
// entry points and the screen-size cache; readers of the cache race its
// fillers, and path queries run side by side. Every answer is checked. One
// scenario a process, since what the library keeps lasts for the process:
//   race_driver SCENARIO    (first-calls, non-agile, latecomer, failing-first,
//                            no-package8, readers-and-fillers, paths,
//                            single-step)
// single-step (x86-64, uninstrumented) steps a reader of the filled cache
// one instruction at a time and lets a held fill store its pair between any
// two of them: the pair the reader writes must be one fill's.
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform.h"
#include "uwpinfo.h"

namespace {

using platform::step;

constexpr int thread_count = 8;
constexpr uint32_t base_width = 3840;
constexpr uint32_t base_height = 2160;
constexpr HRESULT denied = static_cast<HRESULT>(0x80070005);
const char folder[] = "C:\\Apps\\Game";

std::atomic<int> wrong{0};

void wrong_answer(const std::string& what) {
  if (wrong.fetch_add(1, std::memory_order_relaxed) < 20) {
    fprintf(stderr, "FAIL: %s\n", what.c_str());
  }
}

// Spins until `go`; relaxed, so that the start orders nothing between the
// racing threads (their creation already orders the set-up before them).
std::atomic<bool> go{false};
void wait_for_start() {
  while (!go.load(std::memory_order_relaxed)) {
    std::this_thread::yield();
  }
}

// The threads that activate a class wait at that request until all have
// made it (half of them a class), so that they all hold a fresh factory
// before any stores one: the compare-and-swap then has losers.
std::atomic<int> met[2];
void meet(step which) {
  if (which != step::activate_package && which != step::activate_display) {
    return;
  }
  std::atomic<int>& here = met[which == step::activate_package ? 0 : 1];
  here.fetch_add(1, std::memory_order_relaxed);
  for (int spins = 0; here.load(std::memory_order_relaxed) < thread_count / 2 && spins < 100000;
       ++spins) {
    std::this_thread::yield();
  }
}

// One call of the thread's kind, checked answer by answer. `may_fail`: the
// scenario lets this call fail, which it must do cleanly.
struct racer {
  int index;
  char* buffer;
  int failed_calls = 0;

  void bundle_path(bool may_fail) {
    memset(buffer, 0xA5, UWPINFO_PATH_BUFFER_SIZE);
    platform::clear_thread_report();
    uwp_GetBundlePath(buffer);
    check_path(folder, may_fail);
  }
  void bundle_file_path(bool may_fail, bool inside) {
    const std::string name = "file-" + std::to_string(index) + ".dat";
    memset(buffer, 0xA5, UWPINFO_PATH_BUFFER_SIZE);
    platform::clear_thread_report();
    // A name inside the buffer, past where the path and its backslash go.
    char* placed = inside ? buffer + 512 : platform::guarded(name.size() + 1, 0);
    memcpy(placed, name.c_str(), name.size() + 1);
    uwp_GetBundleFilePath(buffer, placed);
    if (!inside) {
      platform::release(placed);
    }
    check_path(std::string(folder) + "\\" + name, may_fail);
  }
  void check_path(const std::string& expected, bool may_fail) {
    if (memcmp(buffer, expected.c_str(), expected.size() + 1) == 0) {
      return;
    }
    const bool untouched = static_cast<unsigned char>(buffer[0]) == 0xA5;
    if (may_fail && untouched && platform::thread_report() == denied) {
      ++failed_calls;
      return;
    }
    wrong_answer("thread " + std::to_string(index) + ": not the path " + expected);
  }
  void screen_size() {
    uint32_t width = 1;
    uint32_t height = 1;
    uwp_GetScreenSize(&width, &height);
    // Each fill reads its thread's tagged pair: a pair from two fills, or
    // anything else, is wrong.
    if (height - width != base_height - base_width || width - base_width > thread_count) {
      wrong_answer("thread " + std::to_string(index) + ": the size " + std::to_string(width) +
                   " x " + std::to_string(height));
    }
  }
  void refresh_rate() {
    const float rate = uwp_GetRefreshRate();
    if (rate != static_cast<float>(60000.0 / 1001)) {
      wrong_answer("thread " + std::to_string(index) + ": the rate " + std::to_string(rate));
    }
  }
};

// Runs `work` on every thread, all released together, then checks what is
// left alive.
// And a latecomer, which starts once the others are done: it finds every
// table filled, and only the library's own orders make what the others
// stored there visible to it (the loader's lock orders nothing for a thread
// that never loads).
template <typename Work>
void race(Work work, int count = thread_count) {
  std::vector<std::thread> threads;
  std::vector<racer> racers;
  std::atomic<int> done{0};
  for (int i = 0; i <= count; ++i) {
    racers.push_back({i, platform::guarded(UWPINFO_PATH_BUFFER_SIZE, 0)});
  }
  for (int i = 0; i <= count; ++i) {
    threads.emplace_back([&work, &racers, &done, count, i] {
      platform::set_display_tag(static_cast<uint32_t>(i));
      wait_for_start();
      while (i == count && done.load(std::memory_order_relaxed) < count) {
        std::this_thread::yield();
      }
      work(racers[i]);
      platform::clear_thread_report();
      done.fetch_add(1, std::memory_order_relaxed);
    });
  }
  go.store(true, std::memory_order_relaxed);
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (racer& r : racers) {
    platform::release(r.buffer);
  }
  if (platform::live_objects() != 0 || platform::live_reports() != 0) {
    wrong_answer(std::to_string(platform::live_objects()) + " objects and " +
                 std::to_string(platform::live_reports()) + " reports left alive");
  }
}

// Every kind of call from every thread, each thread starting with another:
// the even ones with a path, the odd ones with the display.
void mixed_calls(racer& r, bool may_fail) {
  for (int round = 0; round < 4; ++round) {
    switch ((r.index + round) % 4) {
      case 0:
        r.bundle_path(may_fail);
        break;
      case 1:
        r.screen_size();
        break;
      case 2:
        r.bundle_file_path(may_fail, round % 2 == 0);
        break;
      default:
        r.refresh_rate();
        break;
    }
  }
}

int first_calls() {
  platform::now().before = meet;
  race([](racer& r) { mixed_calls(r, false); });
  // One factory a class stays stored; the losers' went.
  if (platform::live_factories() != 2) {
    wrong_answer(std::to_string(platform::live_factories()) + " factories kept, not 2");
  }
  return 0;
}

int non_agile() {
  platform::now().agile = false;
  race([](racer& r) { mixed_calls(r, false); });
  if (platform::live_factories() != 0) {
    wrong_answer("a factory that is not agile was kept");
  }
  return 0;
}

// One thread, then the latecomer, with no factory stored: only combase's
// table of entry points publishes combase's start to the latecomer (among
// many threads, ThreadSanitizer's history of that start is soon gone).
int latecomer() {
  platform::now().agile = false;
  race([](racer& r) { r.bundle_path(false); }, 1);
  return 0;
}

// The first three activations of the package fail: three path calls fail
// cleanly, every other call answers.
int failing_first() {
  platform::now().failing = step::activate_package;
  platform::now().fail_with = denied;
  platform::now().fail_times = 3;
  platform::now().failure_reports = true;
  std::atomic<int> failed{0};
  race([&failed](racer& r) {
    mixed_calls(r, true);
    failed.fetch_add(r.failed_calls, std::memory_order_relaxed);
  });
  if (failed.load() != 3) {
    wrong_answer(std::to_string(failed.load()) + " path calls failed, not 3");
  }
  return 0;
}

int no_package8() {
  platform::now().package8 = false;
  race([](racer& r) { mixed_calls(r, false); });
  return 0;
}

// Each thread's fill reads its own tagged pair; half the threads keep
// reading while the others fill.
int readers_and_fillers() {
  race([](racer& r) {
    for (int round = 0; round < 6; ++round) {
      r.screen_size();
      if (r.index % 2 == 0) {
        r.refresh_rate();
      }
    }
  });
  return 0;
}

int paths() {
  race([](racer& r) {
    for (int round = 0; round < 6; ++round) {
      if (round % 3 == 0) {
        r.bundle_path(false);
      } else {
        r.bundle_file_path(false, round % 3 == 2);
      }
    }
  });
  return 0;
}

#if defined(__x86_64__)

// Fills held in their height request, each released at one step of the
// reader, and waited for until its call returned.
constexpr int held_fills = 32;
struct held_fill {
  std::atomic<bool> release{false};
  std::atomic<bool> done{false};
};
held_fill holds[held_fills];
std::atomic<int> arrived{0};
thread_local int held_index = -1;
volatile int next_release = 0;

void hold_height(step which) {
  if (which != step::height || held_index < 0) {
    return;
  }
  arrived.fetch_add(1);
  while (!holds[held_index].release.load()) {
    std::this_thread::yield();
  }
}

void on_step(int, siginfo_t*, void*) {
  if (next_release < held_fills) {
    held_fill& fill = holds[next_release];
    next_release = next_release + 1;
    fill.release.store(true);
    while (!fill.done.load()) {
    }
  }
}

[[gnu::noinline]] void stepped_read(uint32_t* width, uint32_t* height) {
  // Below the red zone, the trap flag set, the read, the flag cleared.
  __asm__ volatile(
      "lea -128(%%rsp), %%rsp\n\tpushfq\n\torq $0x100, (%%rsp)\n\tpopfq\n\t"
      "lea 128(%%rsp), %%rsp" ::
          : "memory", "cc");
  uwp_GetScreenSize(width, height);
  __asm__ volatile(
      "lea -128(%%rsp), %%rsp\n\tpushfq\n\tandq $-257, (%%rsp)\n\tpopfq\n\t"
      "lea 128(%%rsp), %%rsp" ::
          : "memory", "cc");
}

int single_step() {
  platform::now().before = hold_height;
  std::vector<std::thread> fills;
  for (int i = 0; i < held_fills; ++i) {
    fills.emplace_back([i] {
      held_index = i;
      platform::set_display_tag(static_cast<uint32_t>(i + 1));
      uint32_t width;
      uint32_t height;
      uwp_GetScreenSize(&width, &height);
      holds[i].done.store(true);
    });
  }
  while (arrived.load() < held_fills) {
    std::this_thread::yield();
  }
  // The cache filled with the untagged pair, then read step by step.
  uint32_t width = 0;
  uint32_t height = 0;
  uwp_GetScreenSize(&width, &height);
  struct sigaction action = {};
  action.sa_sigaction = on_step;
  action.sa_flags = SA_SIGINFO;
  sigaction(SIGTRAP, &action, nullptr);
  stepped_read(&width, &height);
  const int steps = next_release;
  for (held_fill& fill : holds) {
    fill.release.store(true);
  }
  for (std::thread& fill : fills) {
    fill.join();
  }
  if (height - width != base_height - base_width) {
    wrong_answer("a stepped reader wrote " + std::to_string(width) + " x " +
                 std::to_string(height) + ", a pair of two fills");
  }
  if (steps < 4 || steps >= held_fills) {
    wrong_answer("the reader took " + std::to_string(steps) + " steps; " +
                 std::to_string(held_fills) + " fills are held for it");
  }
  printf("single-step: %d instructions stepped, a fill stored between each two\n", steps);
  return 0;
}

#endif

}  // namespace

int main(int argc, char** argv) {
  const std::string scenario = argc > 1 ? argv[1] : "";
  struct named {
    const char* name;
    int (*run)();
  };
  const named scenarios[] = {
    {"first-calls", first_calls},
    {"non-agile", non_agile},
    {"latecomer", latecomer},
    {"failing-first", failing_first},
    {"no-package8", no_package8},
    {"readers-and-fillers", readers_and_fillers},
    {"paths", paths},
#if defined(__x86_64__)
    {"single-step", single_step},
#endif
  };
  for (const named& s : scenarios) {
    if (scenario == s.name) {
      s.run();
      return wrong.load() == 0 ? 0 : 1;
    }
  }
  fprintf(stderr, "race_driver: no scenario %s\n", scenario.c_str());
  return 2;
}
