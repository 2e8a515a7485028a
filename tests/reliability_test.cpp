// The library lives in someone else's process: whatever the platform does, it
// must not crash it, write where it was not asked to, raise into it or leak.
#include <oleauto.h>
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/abi.h"
#include "sim_control.h"
#include "support/child_process.h"
#include "support/library.h"
#include "support/originate_recorder.h"
#include "support/path_buffer.h"
#include "support/process_memory.h"
#include "support/scenario.h"
#include "support/threads.h"

namespace {

const std::string install_path = default_install_path;
constexpr float rate = 59.940059661865234f;
constexpr uint32_t untouched = 0xDEADBEEF;

// Exceptions raised anywhere in the process while a call runs.
volatile LONG exceptions_seen = 0;
volatile DWORD last_exception_code = 0;
LONG CALLBACK count_exception(EXCEPTION_POINTERS* exception) {
  InterlockedIncrement(&exceptions_seen);
  last_exception_code = exception->ExceptionRecord->ExceptionCode;
  return EXCEPTION_CONTINUE_SEARCH;
}

// --- Failure matrix ---------------------------------------------------------

enum class which { bundle_path, bundle_file_path, refresh_rate, screen_size };

struct request {
  sim_step step;
  uint32_t successes;  // requests of the step that succeed first
  bool gives_object;   // whether "success and no object" applies
  const char* name;
};

struct export_under_test {
  which call;
  const char* name;
  std::vector<request> requests;
  bool package8_offered = true;
};

const std::vector<export_under_test> exports_under_test = [] {
  // An IPackage8 request that succeeds with no object is a package without
  // it, which the fallback below covers.
  const std::vector<request> package = {
      {SIM_STEP_PACKAGE_FACTORY, 0, true, "factory"},
      {SIM_STEP_CURRENT, 0, true, "Current"},
      {SIM_STEP_PACKAGE8, 0, false, "IPackage8"},
      {SIM_STEP_INSTALLED_PATH, 0, false, "InstalledPath"},
  };
  const std::vector<request> without_package8 = {
      {SIM_STEP_CURRENT, 0, true, "Current"},
      {SIM_STEP_INSTALLED_LOCATION, 0, true, "InstalledLocation"},
      {SIM_STEP_STORAGE_ITEM, 0, true, "IStorageItem"},
      {SIM_STEP_ITEM_PATH, 0, false, "Path"},
  };
  return std::vector<export_under_test>{
      {which::bundle_path, "uwp_GetBundlePath", package},
      {which::bundle_file_path, "uwp_GetBundleFilePath", package},
      {which::refresh_rate,
       "uwp_GetRefreshRate",
       {{SIM_STEP_DISPLAY_FACTORY, 0, true, "factory"},
        {SIM_STEP_FOR_CURRENT_VIEW, 0, true, "GetForCurrentView"},
        {SIM_STEP_CURRENT_DISPLAY_MODE, 0, true, "GetCurrentDisplayMode"},
        {SIM_STEP_REFRESH_RATE, 0, false, "RefreshRate"}}},
      {which::screen_size,
       "uwp_GetScreenSize",
       {{SIM_STEP_DISPLAY_FACTORY, 0, true, "factory"},
        {SIM_STEP_FOR_CURRENT_VIEW, 0, true, "GetForCurrentView"},
        {SIM_STEP_CURRENT_DISPLAY_MODE, 0, true, "first GetCurrentDisplayMode"},
        {SIM_STEP_CURRENT_DISPLAY_MODE, 1, true, "second GetCurrentDisplayMode"},
        {SIM_STEP_WIDTH, 0, false, "ResolutionWidthInRawPixels"},
        {SIM_STEP_HEIGHT, 0, false, "ResolutionHeightInRawPixels"}}},
      // After the four exports, which other tests take in that order.
      {which::bundle_path, "uwp_GetBundlePath without IPackage8", without_package8, false},
      {which::bundle_file_path, "uwp_GetBundleFilePath without IPackage8", without_package8, false},
  };
}();

// Makes one call and tells whether the host's memory shows an answer; `right`
// says whether that answer is the healthy platform's. Unanswered calls must
// leave every byte as it was.
struct outcome {
  bool answered;
  bool right;
  bool untouched;
};

outcome call(library& lib, which export_call) {
  switch (export_call) {
    case which::bundle_path:
    case which::bundle_file_path: {
      path_buffer buffer(0x3C);
      const path_buffer::contents before = buffer.snapshot();
      if (export_call == which::bundle_path) {
        lib.bundle_path(buffer.data());
      } else {
        lib.bundle_file_path(buffer.data(), "f");
      }
      const std::string expected =
          export_call == which::bundle_path ? install_path : install_path + "\\f";
      const bool same = buffer.unchanged_since(before);
      return {!same, buffer.text() == expected, same};
    }
    case which::refresh_rate: {
      const float got = lib.refresh_rate();
      return {got != 0.0f, got == rate, got == 0.0f};
    }
    case which::screen_size: {
      uint32_t width = untouched;
      uint32_t height = untouched;
      lib.screen_size(&width, &height);
      const bool same = width == untouched && height == untouched;
      return {!same, width == 3840 && height == 2160, same};
    }
  }
  return {};
}

void heal(sim_step step) { sim_fail(step, 0); }

// An error information object of the host's own, to put on the thread.
IErrorInfo* host_error_info() {
  ICreateErrorInfo* create = nullptr;
  CreateErrorInfo(&create);
  create->SetDescription(const_cast<LPOLESTR>(L"the host's own"));
  IErrorInfo* info = nullptr;
  create->QueryInterface(__uuidof(IErrorInfo), reinterpret_cast<void**>(&info));
  create->Release();
  return info;
}

// The result code of `info` when it is a report of the runtime's richer kind
// (the simulated runtime's, or the restricted recorder's), else 0.
HRESULT report_code(IErrorInfo* info) {
  uwpinfo::abi::IRestrictedErrorInfo* restricted = nullptr;
  if (info == nullptr || info->QueryInterface(uwpinfo::abi::iid_IRestrictedErrorInfo,
                                              reinterpret_cast<void**>(&restricted)) < 0) {
    return 0;
  }
  BSTR description = nullptr;
  BSTR restricted_description = nullptr;
  BSTR capability_sid = nullptr;
  HRESULT code = 0;
  if (restricted->GetErrorDetails(&description, &code, &restricted_description, &capability_sid) <
      0) {
    code = 0;
  }
  SysFreeString(description);
  SysFreeString(restricted_description);
  SysFreeString(capability_sid);
  restricted->Release();
  return code;
}

bool has_description(IErrorInfo* info, const wchar_t* expected) {
  BSTR description = nullptr;
  const bool same = info != nullptr && info->GetDescription(&description) >= 0 &&
                    description != nullptr && wcscmp(description, expected) == 0;
  SysFreeString(description);
  return same;
}

constexpr HRESULT other_code = static_cast<HRESULT>(0x80070057);  // E_INVALIDARG

// What the host left on the thread before the call, and which report the
// library's RoOriginateLanguageException leaves (the suite's plain one, or a
// restricted one as Windows does).
enum class host_state {
  plain_report,           // the host's IErrorInfo
  restricted_other_code,  // the host's unread runtime report of another failure
  restricted_same_code,   // the same, of a failure with the cell's code
  library_earlier_report  // the report of this library's earlier failure, unread
};
struct host_state_case {
  const char* name;
  host_state state;
  bool restricted_recorder;
};
const host_state_case host_states[] = {
    {"host's plain report", host_state::plain_report, false},
    {"host's runtime report of another code", host_state::restricted_other_code, true},
    {"host's runtime report of the same code", host_state::restricted_same_code, true},
    {"library's earlier report unread", host_state::library_earlier_report, true},
};

TEST(Reliability, FailureMatrix) {
  PVOID handler = AddVectoredExceptionHandler(1, count_exception);
  struct fault {
    const char* name;
    int32_t result;  // 0: success and no object; > 0: a success code and the object
  };
  const fault faults[] = {{"failing result", static_cast<int32_t>(0x80070005)},
                          {"success and no object", 0},
                          {"out of memory", static_cast<int32_t>(0x8007000E)},
                          {"S_FALSE and the object", 1}};
  // With the runtime's own reports (every failing request leaves one) and
  // without (the library reports through RoOriginateLanguageException, here
  // to the recorder).
  originate_recorder::install();
  const DWORD host_last_error = 0x0BADF00D;
  int cells = 0;
  int held = 0;
  int32_t factories_stored = 0;
  std::vector<std::string> broken;
  for (const host_state_case& h : host_states) {
    originate_recorder::leave_restricted = h.restricted_recorder;
    for (bool runtime_reports : {true, false}) {
      for (const export_under_test& e : exports_under_test) {
        for (const request& r : e.requests) {
          for (const fault& f : faults) {
            if (f.result == 0 && !r.gives_object) {
              continue;
            }
            for (bool factory_stored : {false, true}) {
              if (factory_stored &&
                  (r.step == SIM_STEP_PACKAGE_FACTORY || r.step == SIM_STEP_DISPLAY_FACTORY)) {
                continue;  // a stored factory is not asked for again
              }
              const std::string cell =
                  std::string(e.name) + " / " + r.name + " / " + f.name +
                  (factory_stored ? " / factory stored" : " / first call") +
                  (runtime_reports ? " / runtime reports" : " / no runtime report") + " / " +
                  h.name;
              SCOPED_TRACE(cell);
              ++cells;
              sim_set_failure_reports(runtime_reports);
              sim_set_package8_offered(e.package8_offered);
              library lib;  // a fresh load: empty factory entries, empty cache
              const bool package =
                  e.call == which::bundle_path || e.call == which::bundle_file_path;
              if (factory_stored) {
                // The sibling export stores the factory and leaves the cache empty.
                call(lib, package ? which::bundle_path : which::refresh_rate);
                ++factories_stored;
              }
              const bool succeeds = f.result > 0;
              const HRESULT code = f.result < 0 ? f.result : E_POINTER;
              // The host's own thread state, which a success keeps and a
              // failure replaces only with the report of that very failure.
              IErrorInfo* host_info = nullptr;
              switch (h.state) {
                case host_state::plain_report:
                  host_info = host_error_info();
                  SetErrorInfo(0, host_info);
                  break;
                case host_state::restricted_other_code:
                case host_state::restricted_same_code:
                  sim_leave_report(h.state == host_state::restricted_same_code ? code : other_code,
                                   L"the host's own");
                  break;
                case host_state::library_earlier_report:
                  // A failure of the other class's export, so that this
                  // class's factory entry stays as the cell wants it; that
                  // export's factory is stored.
                  sim_fail_next_on_this_thread(
                      package ? SIM_STEP_FOR_CURRENT_VIEW : SIM_STEP_CURRENT, other_code);
                  call(lib, package ? which::refresh_rate : which::bundle_path);
                  ++factories_stored;
                  break;
              }
              if (host_info == nullptr) {
                GetErrorInfo(0, &host_info);
                SetErrorInfo(0, host_info);
              }
              if (f.result != 0) {
                sim_fail_after(r.step, f.result, r.successes);
              } else {
                sim_no_object_after(r.step, r.successes);
              }
              SetLastError(host_last_error);
              const LONG reports_before = originate_recorder::reports;
              const LONG exceptions_before = exceptions_seen;
              const outcome failed = call(lib, e.call);
              const bool raised = exceptions_seen != exceptions_before;
              const bool last_error_kept = GetLastError() == host_last_error;
              heal(r.step);
              IErrorInfo* thread_info = nullptr;
              GetErrorInfo(0, &thread_info);
              const LONG reported = originate_recorder::reports - reports_before;
              // The recorder's report, of the failing code.
              const bool recorders = reported == 1 && originate_recorder::last_code == code &&
                                     originate_recorder::is_recorders(thread_info) &&
                                     (!h.restricted_recorder || report_code(thread_info) == code);
              // The package's refusal of IPackage8, once Current has
              // answered, leaves a report in place of the host's, on the path
              // where nothing was saved.
              const bool host_report_lost = runtime_reports && !e.package8_offered &&
                                            (succeeds || r.step != SIM_STEP_CURRENT);
              const bool host_report_stays = reported == 0 && thread_info == host_info;
              bool thread_as_due;
              if (succeeds) {
                thread_as_due =
                    host_report_lost ? reported == 0 && thread_info == nullptr : host_report_stays;
              } else if (runtime_reports && f.result != 0) {
                thread_as_due = reported == 0 && report_code(thread_info) == code &&
                                has_description(thread_info, L"the simulated runtime's report");
              } else if (f.result == static_cast<int32_t>(0x8007000E)) {
                thread_as_due = host_report_stays;
              } else if (h.state == host_state::restricted_same_code && !host_report_lost) {
                // An unread earlier report of the same code cannot be told
                // from the failing request's own.
                thread_as_due = host_report_stays;
              } else {
                thread_as_due = recorders;
              }
              if (thread_info != nullptr) {
                thread_info->Release();
              }
              if (host_info != nullptr) {
                host_info->Release();
              }
              const bool stored_now =
                  !factory_stored && (succeeds || (r.step != SIM_STEP_PACKAGE_FACTORY &&
                                                   r.step != SIM_STEP_DISPLAY_FACTORY));
              factories_stored += stored_now ? 1 : 0;
              const bool released = sim_live_references(SIM_OBJECT_PACKAGE) == 0 &&
                                    sim_live_references(SIM_OBJECT_STORAGE_FOLDER) == 0 &&
                                    sim_live_references(SIM_OBJECT_DISPLAY_INFORMATION) == 0 &&
                                    sim_live_references(SIM_OBJECT_DISPLAY_MODE) == 0 &&
                                    sim_live_references(SIM_OBJECT_ERROR_REPORT) == 0 &&
                                    sim_live_references(SIM_OBJECT_PACKAGE_FACTORY) +
                                            sim_live_references(SIM_OBJECT_DISPLAY_FACTORY) ==
                                        factories_stored;
              SetLastError(host_last_error);
              const outcome healthy = call(lib, e.call);
              const bool healthy_kept_last_error = GetLastError() == host_last_error;
              SetErrorInfo(0, nullptr);
              factories_stored += stored_now || factory_stored ? 0 : 1;  // stored by this call
              const bool answered_as_due =
                  succeeds ? failed.answered && failed.right : failed.untouched;
              const bool ok = answered_as_due && !raised && released && thread_as_due &&
                              last_error_kept && healthy.answered && healthy.right &&
                              healthy_kept_last_error;
              EXPECT_TRUE(answered_as_due)
                  << (succeeds ? "a success was not answered" : "the host's memory changed");
              EXPECT_TRUE(thread_as_due) << "the thread's error information is not the due one ("
                                         << reported << " reports made)";
              EXPECT_TRUE(last_error_kept) << "the last-error value changed";
              EXPECT_FALSE(raised)
                  << "an exception was raised: " << std::hex << last_exception_code;
              EXPECT_TRUE(released) << "a reference was kept";
              EXPECT_TRUE(healthy.right) << "the next healthy call was wrong";
              EXPECT_TRUE(healthy_kept_last_error)
                  << "the next healthy call changed the last-error value";
              held += ok ? 1 : 0;
              if (!ok) {
                broken.push_back(cell);
              }
            }
          }
        }
      }
    }
  }
  originate_recorder::leave_restricted = false;
  RemoveVectoredExceptionHandler(handler);
  printf("failure matrix: %d of %d cells held\n", held, cells);
  for (const std::string& cell : broken) {
    printf("  broken: %s\n", cell.c_str());
  }
  EXPECT_EQ(held, cells);
}

// --- Random paths against an independent model --------------------------------

// UTF-8 as the platform's converter should produce it: U+FFFD for each
// unpaired surrogate.
std::string model_utf8(const std::u16string& units) {
  std::string out;
  auto put = [&](uint32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  };
  for (size_t i = 0; i < units.size(); ++i) {
    const uint32_t u = units[i];
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] < 0xE000) {
      put(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u < 0xE000) {
      put(0xFFFD);
    } else {
      put(u);
    }
  }
  return out;
}

// What the buffer must read: the text up to its first zero (the formatter
// takes zero-terminated strings), or nothing when it needs 1024 bytes or more.
struct expectation {
  bool delivered;
  std::string text;
};

expectation model_output(const std::string& utf8, const std::string* file_name) {
  std::string text(utf8.c_str());
  if (file_name != nullptr) {
    text += '\\';
    text += *file_name;
  }
  return {text.size() <= 1023, text};
}

std::u16string random_install_path(std::mt19937& rng) {
  std::u16string units;
  auto any_unit = [&] { return static_cast<char16_t>(rng() & 0xFFFF); };
  auto multi_byte = [&]() -> std::u16string {
    switch (rng() % 5) {
      case 0:
        return {static_cast<char16_t>(0x80 + rng() % 0x780)};  // two bytes
      case 1:
        return {static_cast<char16_t>(0x800 + rng() % 0xD000)};  // three bytes (or a lone
                                                                 // surrogate)
      case 2: {
        const uint32_t c = 0x10000 + rng() % 0x100000;  // four bytes, as a pair
        return {static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)),
                static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF))};
      }
      case 3:
        return {static_cast<char16_t>(0xD800 + rng() % 0x800)};  // a lone surrogate
      default:
        return {static_cast<char16_t>(0xE000 + rng() % 0x2000)};
    }
  };
  if (rng() % 3 == 0) {
    // Any units at all, up to 1100 of them.
    const size_t length = rng() % 1101;
    for (size_t i = 0; i < length; ++i) {
      units += rng() % 4 == 0 ? any_unit() : static_cast<char16_t>(0x20 + rng() % 0x5F);
    }
    return units;
  }
  // ASCII up to somewhere near the bound, then a run of multi-byte characters
  // across it.
  const size_t ascii = 900 + rng() % 124;
  for (size_t i = 0; i < ascii; ++i) {
    units += static_cast<char16_t>(0x21 + rng() % 0x5E);
  }
  const size_t run = rng() % 60;
  for (size_t i = 0; i < run && units.size() < 1100; ++i) {
    units += multi_byte();
  }
  if (units.size() > 1100) {
    units.resize(1100);
  }
  return units;
}

std::string random_file_name(std::mt19937& rng) {
  std::string name;
  const size_t length = rng() % 8 == 0 ? rng() % 601 : rng() % 40;
  for (size_t i = 0; i < length; ++i) {
    const uint32_t pick = rng() % 10;
    name += pick == 0 ? '%' : pick == 1 ? '\\' : static_cast<char>(1 + rng() % 255);
  }
  return name;
}

TEST(Reliability, RandomPathsMatchAnIndependentModel) {
  uint32_t seed = 20261222;
  if (const char* given = getenv("UWPINFO_RANDOM_SEED")) {
    seed = static_cast<uint32_t>(strtoul(given, nullptr, 10));
  }
  constexpr int cases = 100000;
  std::mt19937 rng(seed);
  library lib;
  path_buffer after(0x77, guard_side::after);
  path_buffer before(0x77, guard_side::before);
  int delivered = 0;
  for (int i = 0; i < cases; ++i) {
    const std::u16string path = random_install_path(rng);
    const std::string file_name = random_file_name(rng);
    set_install_path(path);
    // Every fourth case on a package without IPackage8, as before Windows 10
    // version 2004: the same path through InstalledLocation.
    sim_set_package8_offered(i % 4 != 3);
    const std::string utf8 = model_utf8(path);
    path_buffer& buffer = i % 2 == 0 ? after : before;

    const expectation bundle = model_output(utf8, nullptr);
    lib.bundle_path(buffer.data());
    const bool bundle_right = bundle.delivered ? buffer.text() == bundle.text : buffer[0] == 0;

    const expectation file = model_output(utf8, &file_name);
    lib.bundle_file_path(buffer.data(), file_name.c_str());
    const bool file_right = file.delivered ? buffer.text() == file.text : buffer[0] == 0;

    if (!bundle_right || !file_right) {
      FAIL() << "case " << i << " of seed " << seed << " (rerun with UWPINFO_RANDOM_SEED=" << seed
             << "): " << path.size() << " units, file name of " << file_name.size() << " bytes, "
             << (bundle_right ? "file path" : "install path") << " wrong";
    }
    delivered += (bundle.delivered ? 1 : 0) + (file.delivered ? 1 : 0);
  }
  printf("random paths: %d cases (seed %u), %d of %d answers within the bound\n", cases, seed,
         delivered, 2 * cases);
  EXPECT_EQ(sim_live_references(SIM_OBJECT_PACKAGE), 0);
  EXPECT_EQ(sim_live_references(SIM_OBJECT_STORAGE_FOLDER), 0);
}

// --- Stress -------------------------------------------------------------------

TEST(Reliability, SixteenThreadsMixingExportsWithInjectedFailures) {
  constexpr int threads = 16;
  constexpr int calls = 20000;
  library lib;
  volatile LONG wrong = 0;
  volatile LONG injected = 0;
  volatile LONG answered_despite_failure = 0;
  run_on_threads(threads, [&](int index) {
    std::mt19937 rng(1000 + index);
    for (int i = 0; i < calls; ++i) {
      const export_under_test& e = exports_under_test[rng() % exports_under_test.size()];
      bool armed = false;
      bool may_recover = false;
      if (rng() % 5 == 0) {
        const request& r = e.requests[rng() % e.requests.size()];
        // A refused first activation is asked again of the namespace DLL,
        // which may then supply the factory.
        may_recover = r.step == SIM_STEP_PACKAGE_FACTORY || r.step == SIM_STEP_DISPLAY_FACTORY;
        // One-shot: a second mode request of one fill cannot be aimed at.
        const int32_t codes[] = {static_cast<int32_t>(0x80070005), static_cast<int32_t>(0x8007000E),
                                 0};
        int32_t code = codes[rng() % 3];
        if (code == 0 && !r.gives_object) {
          code = static_cast<int32_t>(0x80004005);
        }
        sim_fail_next_on_this_thread(r.step, code);
        armed = true;
        InterlockedIncrement(&injected);
      }
      const outcome result = call(lib, e.call);
      const bool consumed = armed && sim_armed_on_this_thread() == 0;
      sim_disarm_this_thread();
      if (result.answered && !result.right) {
        InterlockedIncrement(&wrong);
      }
      if (consumed && !may_recover && !result.untouched) {
        InterlockedIncrement(&answered_despite_failure);
      }
      if (!armed && !result.answered) {
        InterlockedIncrement(&wrong);
      }
    }
  });
  printf("stress: %d calls on %d threads, %ld failures injected, %ld wrong answers\n",
         threads * calls, threads, static_cast<long>(injected), static_cast<long>(wrong));
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(answered_despite_failure, 0);
  EXPECT_EQ(sim_live_references(SIM_OBJECT_PACKAGE), 0);
  EXPECT_EQ(sim_live_references(SIM_OBJECT_DISPLAY_INFORMATION), 0);
  EXPECT_EQ(sim_live_references(SIM_OBJECT_DISPLAY_MODE), 0);
  EXPECT_EQ(sim_live_references(SIM_OBJECT_PACKAGE_FACTORY), 1);
  EXPECT_EQ(sim_live_references(SIM_OBJECT_DISPLAY_FACTORY), 1);
}

// Each conversion buffer and runtime string must go back: thousands of calls
// with a long path leave the process's memory where it was.
// Whatever a call obtains it gives back: the converted texts of the path
// queries, and the texts of each report on the thread that a failure reads.
TEST(Reliability, CallsGiveBackTheirMemory) {
  struct memory_case {
    const char* what;
    std::function<void(library&, path_buffer&)> call;  // two calls' worth
    const char* leak;                                  // what a leak would be
  };
  constexpr HRESULT denied = static_cast<HRESULT>(0x80070005);
  const memory_case cases[] = {
      {"path queries",
       [](library& lib, path_buffer& buffer) {
         lib.bundle_path(buffer.data());
         lib.bundle_file_path(buffer.data(), "x");
       },
       "one 900-byte text a call: 90 MB"},
      {"failures reading a report of their own code",
       [](library& lib, path_buffer& buffer) {
         for (int i = 0; i < 2; ++i) {
           sim_leave_report(denied, L"a report whose two texts the library reads and frees");
           sim_fail_next_on_this_thread(SIM_STEP_CURRENT, denied);
           lib.bundle_path(buffer.data());
           SetErrorInfo(0, nullptr);
         }
       },
       "two 100-byte texts a call: 20 MB"},
  };
  set_install_path(repeat(u"\u20AC", 300));
  for (const memory_case& c : cases) {
    SCOPED_TRACE(c.what);
    library lib;
    path_buffer buffer;
    for (int i = 0; i < 500; ++i) {
      c.call(lib, buffer);
    }
    const uint64_t before = private_committed_bytes();
    for (int i = 0; i < 50000; ++i) {
      c.call(lib, buffer);
    }
    const uint64_t after = private_committed_bytes();
    printf("%s: %llu bytes before, %llu after 100000 calls\n", c.what,
           static_cast<unsigned long long>(before), static_cast<unsigned long long>(after));
    EXPECT_LT(after, before + 1024 * 1024) << "a leak of " << c.leak;
    EXPECT_EQ(sim_live_references(SIM_OBJECT_ERROR_REPORT), 0);
  }
}

// --- First activation races, each in a fresh process --------------------------

TEST(Reliability, FirstActivationRaceChild) {
  if (getenv("UWPINFO_RACE_CHILD") == nullptr) {
    GTEST_SKIP() << "runs as a child of FirstActivationRacesInFreshProcesses";
  }
  sim_set_activation_rendezvous(8);
  library lib;
  volatile LONG wrong = 0;
  run_on_threads(8, [&](int index) {
    for (int i = 0; i < 4; ++i) {
      const outcome result = call(lib, exports_under_test[(index + i) % 4].call);
      if (!result.right) {
        InterlockedIncrement(&wrong);
      }
    }
  });
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(sim_live_references(SIM_OBJECT_PACKAGE_FACTORY), 1);
  EXPECT_EQ(sim_live_references(SIM_OBJECT_DISPLAY_FACTORY), 1);
  EXPECT_GE(sim_activations(SIM_PATH_REGISTERED), 8u);
}

TEST(Reliability, FirstActivationRacesInFreshProcesses) {
  constexpr int processes = 50;
  constexpr int at_once = 5;
  int passed = 0;
  for (int started = 0; started < processes; started += at_once) {
    std::vector<std::unique_ptr<child_process>> children;
    for (int i = 0; i < at_once; ++i) {
      children.push_back(std::make_unique<child_process>(
          L"Reliability.FirstActivationRaceChild", L"UWPINFO_RACE_CHILD", INVALID_HANDLE_VALUE));
    }
    for (auto& child : children) {
      const DWORD code = child->exit_code();
      passed += code == 0 ? 1 : 0;
      if (code != 0) {
        printf("a race child ended with 0x%lx\n", static_cast<unsigned long>(code));
      }
    }
  }
  printf(
      "first-activation races: %d of %d fresh processes ended with one stored factory per "
      "class and every answer right\n",
      passed, processes);
  EXPECT_EQ(passed, processes);
}

// --- A small stack ------------------------------------------------------------

// A host thread with a small stack (64 KB reserved) makes every export's
// first call, and later ones, without overflowing it.
TEST(Reliability, SmallStackThreadMakesEveryCall) {
  library lib;
  struct context {
    library* lib;
    int right;
  } run = {&lib, 0};
  HANDLE thread = CreateThread(
      nullptr, 64 * 1024,
      [](void* p) -> DWORD {
        auto* c = static_cast<context*>(p);
        for (int round = 0; round < 2; ++round) {
          for (which export_call : {which::bundle_path, which::bundle_file_path,
                                    which::refresh_rate, which::screen_size}) {
            c->right += call(*c->lib, export_call).right ? 1 : 0;
          }
        }
        return 0;
      },
      &run, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  ASSERT_NE(thread, nullptr);
  WaitForSingleObject(thread, INFINITE);
  DWORD code = 1;
  GetExitCodeThread(thread, &code);
  CloseHandle(thread);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(run.right, 8);
}

// --- Load and unload ------------------------------------------------------------

TEST(Reliability, ThousandLoadCyclesLeaveNothingBehind) {
  // Real hosts keep the C runtime loaded; the library's image must not leave
  // anything in its heap at each unload.
  LoadLibraryW(L"ucrtbase.dll");
  auto cycle = [] {
    library lib;
    call(lib, which::bundle_path);
    call(lib, which::bundle_file_path);
    call(lib, which::refresh_rate);
    call(lib, which::screen_size);
  };
  for (int i = 0; i < 20; ++i) {
    cycle();
  }
  const uint64_t bytes_before = private_committed_bytes();
  const uintptr_t handle_before = next_handle_value();
  const int32_t factories_before = sim_live_references(SIM_OBJECT_PACKAGE_FACTORY);
  constexpr int cycles = 1000;
  for (int i = 0; i < cycles; ++i) {
    cycle();
  }
  const uint64_t bytes_after = private_committed_bytes();
  const uintptr_t handle_after = next_handle_value();
  printf("load cycles: %d; private committed bytes %llu -> %llu; next handle %#llx -> %#llx\n",
         cycles, static_cast<unsigned long long>(bytes_before),
         static_cast<unsigned long long>(bytes_after),
         static_cast<unsigned long long>(handle_before),
         static_cast<unsigned long long>(handle_after));
  // Each load stores one factory per class, which is never released: that,
  // and nothing else, may stay. 256 KB covers 2000 of them many times over; a
  // C++ runtime's exception pool would leave 73 KB at every cycle.
  EXPECT_EQ(sim_live_references(SIM_OBJECT_PACKAGE_FACTORY), factories_before + cycles);
  EXPECT_LT(bytes_after, bytes_before + 256 * 1024);
  EXPECT_LE(handle_after, handle_before + 16);

  // The factory stored by the last load outlives the library: call it.
  auto* factory = static_cast<::IUnknown*>(sim_newest_factory(SIM_OBJECT_PACKAGE_FACTORY));
  ASSERT_NE(factory, nullptr);
  uwpinfo::abi::IPackageStatics* statics = nullptr;
  ASSERT_EQ(factory->QueryInterface(uwpinfo::abi::iid_IPackageStatics,
                                    reinterpret_cast<void**>(&statics)),
            S_OK);
  uwpinfo::abi::IPackage* package = nullptr;
  EXPECT_EQ(statics->get_Current(&package), S_OK);
  ASSERT_NE(package, nullptr);
  package->Release();
  statics->Release();
}

}  // namespace
