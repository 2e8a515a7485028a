// Screen size with its cache, and refresh rate.
#include <fenv.h>
#include <float.h>
#include <string.h>
#include <windows.h>
#include <xmmintrin.h>

#include <algorithm>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "sim_control.h"
#include "support/library.h"
#include "support/scenario.h"
#include "support/threads.h"

namespace {

constexpr int32_t access_denied = static_cast<int32_t>(0x80070005);
constexpr int32_t out_of_memory = static_cast<int32_t>(0x8007000E);

uint32_t bits(float value) {
  uint32_t out;
  memcpy(&out, &value, sizeof out);
  return out;
}

void set_modes(std::vector<sim_display_mode> modes) {
  sim_set_display_modes(modes.data(), static_cast<uint32_t>(modes.size()));
}

std::pair<uint32_t, uint32_t> screen_size(library& lib, uint32_t preset = 7) {
  uint32_t width = preset;
  uint32_t height = preset;
  lib.screen_size(&width, &height);
  return {width, height};
}

// What was asked of the display objects, leaving out how activation handled
// the factory.
std::vector<sim_event> display_events() {
  std::vector<sim_event> log = events();
  std::erase(log, SIM_EVENT_RELEASE_DISPLAY_FACTORY);
  return log;
}

TEST(ScreenSize, FirstCallAsksOnceThenTheCacheAnswers) {
  // Width from the first mode, height from the second.
  set_modes({{3840, 1, 59.94}, {2, 2160, 59.94}});
  library lib;
  EXPECT_EQ(screen_size(lib), std::make_pair(3840u, 2160u));
  EXPECT_EQ(sim_count(SIM_EVENT_FOR_CURRENT_VIEW), 1u);
  EXPECT_EQ(sim_count(SIM_EVENT_CURRENT_DISPLAY_MODE), 2u);
  EXPECT_EQ(
      display_events(),
      (std::vector<sim_event>{
          SIM_EVENT_FOR_CURRENT_VIEW, SIM_EVENT_CURRENT_DISPLAY_MODE, SIM_EVENT_READ_WIDTH,
          SIM_EVENT_RELEASE_DISPLAY_MODE, SIM_EVENT_CURRENT_DISPLAY_MODE, SIM_EVENT_READ_HEIGHT,
          SIM_EVENT_RELEASE_DISPLAY_MODE, SIM_EVENT_RELEASE_DISPLAY_INFORMATION}));
  expect_nothing_held();

  // The display switches: the size stays as cached, the rate follows.
  set_modes({{1920, 1080, 50.0}});
  sim_clear_events();
  EXPECT_EQ(screen_size(lib), std::make_pair(3840u, 2160u));
  EXPECT_TRUE(display_events().empty());
  EXPECT_EQ(bits(lib.refresh_rate()), bits(50.0f));
  EXPECT_EQ(display_events(),
            (std::vector<sim_event>{SIM_EVENT_FOR_CURRENT_VIEW, SIM_EVENT_CURRENT_DISPLAY_MODE,
                                    SIM_EVENT_READ_REFRESH_RATE, SIM_EVENT_RELEASE_DISPLAY_MODE,
                                    SIM_EVENT_RELEASE_DISPLAY_INFORMATION}));

  // A new load asks again.
  lib.unload();
  lib.load();
  EXPECT_EQ(screen_size(lib), std::make_pair(1920u, 1080u));
  expect_nothing_held();
}

// The width alone decides the fill: a zero width is written and asked again,
// a zero height with a width is held like any other size.
TEST(ScreenSize, ZeroWidthIsWrittenAndAskedAgain) {
  struct fill_case {
    sim_display_mode first;
    uint32_t requests_for_two_calls;
  };
  for (const fill_case& c : {fill_case{{0, 1080, 60.0}, 2}, fill_case{{2560, 0, 60.0}, 1}}) {
    SCOPED_TRACE(testing::Message() << c.first.width << " x " << c.first.height);
    set_modes({c.first});
    library lib;
    const uint32_t requests_before = sim_count(SIM_EVENT_FOR_CURRENT_VIEW);
    EXPECT_EQ(screen_size(lib), std::make_pair(c.first.width, c.first.height));
    set_modes({{1280, 720, 60.0}});
    const auto second = c.first.width == 0 ? std::make_pair(1280u, 720u)
                                           : std::make_pair(c.first.width, c.first.height);
    EXPECT_EQ(screen_size(lib), second);
    EXPECT_EQ(sim_count(SIM_EVENT_FOR_CURRENT_VIEW) - requests_before, c.requests_for_two_calls);
  }
}

// A first call reads width 0 while another thread's first call fills the
// cache with a good size: the zero must not wipe it.
TEST(ScreenSize, ZeroWidthReadDuringAGoodFillLeavesTheGoodSize) {
  library lib;
  std::pair<uint32_t, uint32_t> answers[2];
  run_on_threads(2, [&](int i) {
    if (i == 0) {
      const sim_display_mode no_width = {0, 1080, 60.0};
      sim_set_display_mode_on_this_thread(&no_width);
      sim_hold_next_on_this_thread(SIM_STEP_HEIGHT);  // after its width is read
      answers[0] = screen_size(lib);
    } else {
      ASSERT_TRUE(sim_wait_until_held());
      answers[1] = screen_size(lib);
      sim_release_held();
    }
  });
  EXPECT_EQ(answers[0], std::make_pair(0u, 1080u));
  EXPECT_EQ(answers[1], std::make_pair(3840u, 2160u));
  sim_clear_events();
  EXPECT_EQ(screen_size(lib), std::make_pair(3840u, 2160u));
  EXPECT_TRUE(display_events().empty());
}

// On a device the display information answers on the view's thread only.
// Elsewhere both queries fail cleanly; a size held from the view's thread
// serves every thread.
TEST(DisplayMode, OnlyTheViewsThreadIsAnswered) {
  sim_set_view_thread(GetCurrentThreadId());
  library lib;
  auto off_the_view = [&](auto query) { run_on_threads(1, [&](int) { query(); }); };
  off_the_view([&] {
    EXPECT_EQ(screen_size(lib, 0xDEADBEEF), std::make_pair(0xDEADBEEFu, 0xDEADBEEFu));
    EXPECT_EQ(bits(lib.refresh_rate()), bits(0.0f));
  });
  expect_nothing_held();
  EXPECT_EQ(screen_size(lib), std::make_pair(3840u, 2160u));
  EXPECT_EQ(bits(lib.refresh_rate()), bits(59.940059661865234f));
  off_the_view([&] {
    EXPECT_EQ(screen_size(lib, 0), std::make_pair(3840u, 2160u));
    EXPECT_EQ(bits(lib.refresh_rate()), bits(0.0f));
  });
  expect_nothing_held();
}

TEST(ScreenSize, SameIntegerForBothEndsHoldingTheHeight) {
  library lib;
  for (int call = 0; call < 2; ++call) {  // filling, then cached
    uint32_t both = 0;
    lib.screen_size(&both, &both);
    EXPECT_EQ(both, 2160u);
  }
}

struct failure_case {
  const char* what;
  sim_step step;
  int32_t result;      // 0: succeeds with no object
  uint32_t successes;  // requests of the step that succeed first
  bool size_fails;     // whether uwp_GetScreenSize meets the failure
  bool rate_fails;     // whether uwp_GetRefreshRate does
};

const std::vector<failure_case> failures = {
    {"factory refused", SIM_STEP_DISPLAY_FACTORY, access_denied, 0, true, true},
    {"factory without object", SIM_STEP_DISPLAY_FACTORY, 0, 0, true, true},
    {"GetForCurrentView fails", SIM_STEP_FOR_CURRENT_VIEW, access_denied, 0, true, true},
    {"desktop PC: no display information", SIM_STEP_FOR_CURRENT_VIEW, 0, 0, true, true},
    {"first mode fails", SIM_STEP_CURRENT_DISPLAY_MODE, out_of_memory, 0, true, true},
    {"first mode missing", SIM_STEP_CURRENT_DISPLAY_MODE, 0, 0, true, true},
    {"second mode fails", SIM_STEP_CURRENT_DISPLAY_MODE, access_denied, 1, true, false},
    {"second mode missing", SIM_STEP_CURRENT_DISPLAY_MODE, 0, 1, true, false},
    {"width fails", SIM_STEP_WIDTH, access_denied, 0, true, false},
    {"height fails", SIM_STEP_HEIGHT, access_denied, 0, true, false},
    {"refresh rate fails", SIM_STEP_REFRESH_RATE, access_denied, 0, false, true},
};

// A non-agile factory is asked for at every call, so every step can fail;
// after each failure a healthy platform is answered correctly, so a failed
// fill left nothing the cache would trust.
TEST(DisplayFailure, EveryStepLeavesTheIntegersAndReleasesEverything) {
  sim_set_agile(0);
  library lib;
  for (const failure_case& c : failures) {
    SCOPED_TRACE(c.what);
    inject(c.step, c.result, c.successes);
    if (c.size_fails) {
      EXPECT_EQ(screen_size(lib, 0xDEADBEEF), std::make_pair(0xDEADBEEFu, 0xDEADBEEFu));
    }
    expect_nothing_held();
    EXPECT_EQ(sim_live_references(SIM_OBJECT_DISPLAY_FACTORY), 0);
    sim_fail(c.step, 0);

    inject(c.step, c.result, c.successes);
    EXPECT_EQ(bits(lib.refresh_rate()), bits(c.rate_fails ? 0.0f : 59.940059661865234f));
    expect_nothing_held();
    sim_fail(c.step, 0);

    set_modes({{1000, 500, 60.0}, {1001, 501, 60.0}});
    EXPECT_EQ(screen_size(lib), std::make_pair(1000u, 501u));
    lib.unload();  // empties the cache for the next case
    lib.load();
    set_modes({{3840, 2160, 60000.0 / 1001.0}});
  }
}

TEST(RefreshRate, ConvertsToTheNearestFloat) {
  const struct {
    double rate;
    uint32_t expected;
  } cases[] = {
      {59.94005994005994, 0x426FC29Fu},  // 59.940059661865234f
      {50.0, 0x42480000u},
      {24000.0 / 1001.0, 0x41BFCEE6u},  // 23.976024627685547f, above the double
      {1.0 + 0x1p-24, 0x3F800000u},     // a tie: to even
  };
  library lib;
  for (const auto& c : cases) {
    set_modes({{1, 1, c.rate}});
    EXPECT_EQ(bits(lib.refresh_rate()), c.expected) << c.rate;
  }
}

TEST(RefreshRate, FollowsTheCallersRoundingModeAndLeavesIt) {
  library lib;
  set_modes({{1, 1, 1.0 + 0x1p-24}});
  ASSERT_EQ(fesetround(FE_UPWARD), 0);
  const unsigned int control = _controlfp(0, 0);
  const float upward = lib.refresh_rate();
  EXPECT_EQ(fegetround(), FE_UPWARD);
  EXPECT_EQ(_controlfp(0, 0), control);
  fesetround(FE_TONEAREST);
  EXPECT_EQ(bits(upward), 0x3F800001u);
}

// Floating-point exceptions that reached the vectored handler. It masks them
// all and lets the instruction run again, so that a fault shows as a count
// instead of ending the test.
volatile LONG fp_exceptions = 0;
LONG CALLBACK count_fp_exception(EXCEPTION_POINTERS* exception) {
  switch (exception->ExceptionRecord->ExceptionCode) {
    case STATUS_FLOAT_DENORMAL_OPERAND:
    case STATUS_FLOAT_DIVIDE_BY_ZERO:
    case STATUS_FLOAT_INEXACT_RESULT:
    case STATUS_FLOAT_INVALID_OPERATION:
    case STATUS_FLOAT_OVERFLOW:
    case STATUS_FLOAT_UNDERFLOW:
    case STATUS_FLOAT_MULTIPLE_FAULTS:
    case STATUS_FLOAT_MULTIPLE_TRAPS:
      InterlockedIncrement(&fp_exceptions);
      exception->ContextRecord->MxCsr |= 0x1F80;
      exception->ContextRecord->FltSave.MxCsr |= 0x1F80;
      return EXCEPTION_CONTINUE_EXECUTION;
    default:
      return EXCEPTION_CONTINUE_SEARCH;
  }
}

// A host that unmasks floating-point exceptions gets none from the library,
// finds the status flags as it left them, and the same float its own masked
// conversion gives.
TEST(RefreshRate, RaisesNoFloatingPointExceptionAndLeavesTheFlags) {
  const uint64_t signalling_nan = 0x7FF0000000000001u;
  double snan;
  memcpy(&snan, &signalling_nan, sizeof snan);
  const double rates[] = {
      59.94005994005994, 50.0,     1e39, -1e39, 1e-40, __builtin_nan(""), snan, __builtin_inf(),
      -__builtin_inf(),  0x1p-1060 /* a denormal */};
  constexpr unsigned all_masks = 0x1F80;
  const unsigned unmasked[] = {0x0080, 0x0100, 0x0200, 0x0400, 0x0800, 0x1000, all_masks};
  const unsigned flag_states[] = {0x00, 0x3F};  // no status flag, every one
  library lib;
  PVOID handler = AddVectoredExceptionHandler(1, count_fp_exception);
  const unsigned host = _mm_getcsr();
  for (double rate : rates) {
    set_modes({{1, 1, rate}});
    volatile double operand = rate;
    const float own = static_cast<float>(operand);  // masked, as the test runs
    for (unsigned unmask : unmasked) {
      for (unsigned flags : flag_states) {
        SCOPED_TRACE(testing::Message()
                     << rate << " unmasked " << std::hex << unmask << " flags " << flags);
        const LONG before = fp_exceptions;
        const unsigned set = ((host | all_masks) & ~unmask & ~0x3Fu) | flags;
        _mm_setcsr(set);
        const float got = lib.refresh_rate();
        const unsigned after = _mm_getcsr();
        _mm_setcsr(host);
        EXPECT_EQ(fp_exceptions, before);
        EXPECT_EQ(after, set);
        EXPECT_EQ(bits(got), bits(own));
      }
    }
  }
  // The first call of each fresh load activates the class, whose runtime
  // work raises invalid-operation, divide-by-zero, inexact, overflow and
  // underflow exceptions of its own.
  for (unsigned unmask : unmasked) {
    SCOPED_TRACE(testing::Message() << "first call, unmasked " << std::hex << unmask);
    lib.unload();
    lib.load();
    const LONG before = fp_exceptions;
    const unsigned set = (host | all_masks) & ~unmask & ~0x3Fu;
    _mm_setcsr(set);
    lib.refresh_rate();
    const unsigned after = _mm_getcsr();
    _mm_setcsr(host);
    EXPECT_EQ(fp_exceptions, before);
    EXPECT_EQ(after, set);
  }
  RemoveVectoredExceptionHandler(handler);
}

TEST(DisplayMode, OneAgileFactoryServesBothExports) {
  library lib;
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(bits(lib.refresh_rate()), bits(59.940059661865234f));
    EXPECT_EQ(screen_size(lib), std::make_pair(3840u, 2160u));
  }
  EXPECT_EQ(sim_activations(SIM_PATH_REGISTERED), 1u);
  EXPECT_EQ(sim_live_references(SIM_OBJECT_DISPLAY_FACTORY), 1);
  expect_nothing_held();
}

// Every caller gets a width and height read within one fill, never a width
// with a zero or foreign height, while the display changes between calls.
TEST(ScreenSize, RacingFillsEachAnswerOneFillsPair) {
  set_modes({{1000, 9000, 60.0}, {7000, 2000, 60.0}});
  sim_set_tagged_modes(1);
  sim_set_activation_rendezvous(8);
  library lib;
  std::pair<uint32_t, uint32_t> answers[8];
  run_on_threads(8, [&](int i) { answers[i] = screen_size(lib, 0); });
  for (const auto& [width, height] : answers) {
    const uint32_t fill = width - 1000;
    EXPECT_GE(fill, 1u);
    EXPECT_LE(fill, 8u);
    EXPECT_EQ(height, 2000 + fill) << width;
  }
  expect_nothing_held();
}

// A thread single-stepped through the library: at each of its instructions
// a reader on another thread makes one call, so every state the stepped
// thread leaves in shared memory between two instructions is read once.
struct stepped_through {
  DWORD thread = 0;
  uintptr_t begin = 0;  // the library's image
  uintptr_t end = 0;
  bool entered = false;
  LONG steps = 0;
  HANDLE step = CreateEventW(nullptr, FALSE, FALSE, nullptr);  // the reader's turn
  HANDLE read = CreateEventW(nullptr, FALSE, FALSE, nullptr);  // the stepped thread's
  HANDLE finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE armed = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // a hold, for the other fill
  ~stepped_through() {
    CloseHandle(armed);
    CloseHandle(step);
    CloseHandle(read);
    CloseHandle(finished);
  }
};
stepped_through* stepping = nullptr;

LONG CALLBACK step_once(EXCEPTION_POINTERS* exception) {
  if (exception->ExceptionRecord->ExceptionCode != EXCEPTION_SINGLE_STEP || stepping == nullptr ||
      GetCurrentThreadId() != stepping->thread) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  const uintptr_t at = exception->ContextRecord->Rip;
  if (at >= stepping->begin && at < stepping->end) {
    stepping->entered = true;
    ++stepping->steps;
    SignalObjectAndWait(stepping->step, stepping->read, INFINITE, FALSE);
  } else if (stepping->entered) {
    // Out of the library again: the stepping ends.
    exception->ContextRecord->EFlags &= ~0x100u;
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  exception->ContextRecord->EFlags |= 0x100u;
  return EXCEPTION_CONTINUE_EXECUTION;
}

// The size a fill stores is read whole by every reader of the filled cache:
// after the display information of its fill is freed, the filling thread is
// stepped through the store, instruction by instruction, with one read by
// another thread at each. A reader sees nothing, the earlier fill's pair or
// this fill's, never a width of one with a height of another (nor a zero).
TEST(ScreenSize, ReadersOfTheCacheNeverPairTwoFills) {
  set_modes({{1000, 9000, 60.0}});
  sim_set_tagged_modes(1);  // each fill's pair: 1000 + n, 9000 + n
  PVOID handler = AddVectoredExceptionHandler(1, step_once);
  for (bool filled_before : {false, true}) {
    for (int load = 0; load < 10; ++load) {
      SCOPED_TRACE(testing::Message()
                   << (filled_before ? "a filled cache filled again" : "an empty cache filled")
                   << ", load " << load);
      library lib;
      stepped_through steps;
      const auto* image = reinterpret_cast<const unsigned char*>(lib.module());
      const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
          image + reinterpret_cast<const IMAGE_DOS_HEADER*>(image)->e_lfanew);
      steps.begin = reinterpret_cast<uintptr_t>(image);
      steps.end = steps.begin + nt->OptionalHeader.SizeOfImage;
      stepping = &steps;
      std::vector<std::pair<uint32_t, uint32_t>> seen;
      std::pair<uint32_t, uint32_t> stepped_answer;
      run_on_threads(2, [&](int role) {
        if (role == 0) {
          steps.thread = GetCurrentThreadId();
          sim_trap_after_freeing_on_this_thread(SIM_OBJECT_DISPLAY_INFORMATION);
          if (filled_before) {
            // Held with its display information asked for, so that the other
            // fill can come and go first.
            sim_hold_next_on_this_thread(SIM_STEP_WIDTH);
            SetEvent(steps.armed);
          }
          stepped_answer = screen_size(lib);
          SetEvent(steps.finished);
          return;
        }
        if (filled_before) {
          WaitForSingleObject(steps.armed, INFINITE);
          EXPECT_TRUE(sim_wait_until_held());
          screen_size(lib);
          sim_release_held();
        }
        const HANDLE wake[] = {steps.step, steps.finished};
        while (WaitForMultipleObjects(2, wake, FALSE, 20000) == WAIT_OBJECT_0) {
          // A read of an empty cache would fill it: that fill fails here.
          sim_fail_next_on_this_thread(SIM_STEP_FOR_CURRENT_VIEW, access_denied);
          seen.push_back(screen_size(lib, 0));
          sim_disarm_this_thread();
          SetEvent(steps.read);
        }
      });
      stepping = nullptr;
      EXPECT_GT(steps.steps, 0) << "the fill was never stepped";
      EXPECT_EQ(stepped_answer.second - 9000, stepped_answer.first - 1000);
      bool earlier = false;
      bool stepped = false;
      for (const auto& [width, height] : seen) {
        if (width == 0 && height == 0) {
          continue;  // the cache was still empty
        }
        EXPECT_EQ(height - 9000, width - 1000) << width << " x " << height;
        earlier = earlier || width != stepped_answer.first;
        stepped = stepped || width == stepped_answer.first;
      }
      // The reads spanned the store.
      EXPECT_TRUE(stepped);
      EXPECT_EQ(earlier, filled_before);
    }
  }
  RemoveVectoredExceptionHandler(handler);
  expect_nothing_held();
}

// Null pointers are outside the contract, and crash nothing: with one null,
// the other is written as it would have been; with both, nothing is asked.
TEST(DisplayMode, NullPointersAreNeverWritten) {
  library lib;
  lib.screen_size(nullptr, nullptr);
  EXPECT_EQ(sim_count(SIM_EVENT_FOR_CURRENT_VIEW), 0u);
  uint32_t width = 7;
  lib.screen_size(&width, nullptr);  // the fill
  EXPECT_EQ(width, 3840u);
  uint32_t height = 7;
  lib.screen_size(nullptr, &height);  // from the cache
  EXPECT_EQ(height, 2160u);
  EXPECT_EQ(sim_count(SIM_EVENT_FOR_CURRENT_VIEW), 1u);
  lib.screen_size(nullptr, nullptr);
  expect_nothing_held();
}

}  // namespace
