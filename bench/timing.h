// How a row is timed: both sides as one kind of `call`, run by one loop
// instance with the function held in a local, in alternating rounds on one
// thread, or side by side on several threads; and the committed memory each
// row leaves, which must not grow with its calls.
#pragma once

#include <stdint.h>

#include <vector>

#include "uwpinfo.h"

// How long the benchmark measures; --quick shrinks it for the smoke test.
struct effort {
  int rounds = 41;
  int calls = 100000;
  double batch_ns = 4e6;
  int throughput_rounds = 5;
  int throughput_ms = 200;
  int load_cycles = 201;
};
extern effort run;

double now_ns();
double median(std::vector<double> samples);

// Each thread writes only its own slot, a cache line apart from the others.
struct alignas(128) slot {
  char buffer[UWPINFO_PATH_BUFFER_SIZE];
  uint32_t width;
  uint32_t height;
  volatile float rate;
};
extern slot slots[64];

// One call as a row makes it: which export's form, the function, and the
// argument the form takes beside the caller's slot. Both sides of every row
// are of this one type, so the same loop runs them.
struct call {
  enum form {
    bundle_path,       // function(slot buffer)
    bundle_file_path,  // function(slot buffer, argument: the file name)
    refresh_rate,      // slot rate = function()
    screen_size,       // function(&slot width, &slot height)
    load_cycle,        // FreeLibrary(LoadLibraryW(argument: the DLL's file name))
  } form;
  void (*function)();
  const void* argument = nullptr;
};

call path_call(decltype(&uwp_GetBundlePath) function);
call file_path_call(decltype(&uwp_GetBundleFilePath) function, const char* name);
call rate_call(decltype(&uwp_GetRefreshRate) function);
call size_call(decltype(&uwp_GetScreenSize) function);
call load_call(const wchar_t* dll);

struct paired {
  double ratio_median, ratio_min, ratio_max;
  double a_min, b_min;
};

// `a` and `b` measured in alternating rounds, each round's ratio a / b taken
// on its own, so that the machine's drift falls on both sides of each ratio.
paired compare_paired(const call& a, const call& b);

// Calls per second of one thread on each of `processors`, calling for
// `duration_ms`.
double throughput(const call& c, const std::vector<int>& processors, int duration_ms);

// The processors a row of `threads` threads runs on (none when the machine
// has too few), the first moved on by `shift`; and those of the
// single-thread runs.
std::vector<int> processors_for(int threads, int shift);
std::vector<int> single_thread_processors();

// The committed memory of the process, watched over one row: a row whose
// memory grows with its calls ends the benchmark, naming the row.
class memory_watch {
 public:
  memory_watch();
  // Checks the row named `row` of the tables `tables`; exits the process
  // when its memory grew.
  void check(const char* row, const char* tables) const;
  // The most committed at any row's end so far, in bytes.
  static uint64_t peak();

 private:
  uint64_t committed_;
  uint64_t calls_;
};
