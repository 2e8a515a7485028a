// The simulated runtime's insides, shared by its two halves: the scenario
// (sim_scenario.cpp: state, counters, control and activation) and the objects
// it hands out (sim_objects.cpp).
#pragma once

#include <windows.h>

#include <stdint.h>

#include "sim_control.h"

namespace sim {

using hstring = void*;
using method = void*;

constexpr HRESULT class_not_registered = static_cast<HRESULT>(0x80040154);
constexpr HRESULT class_not_available = static_cast<HRESULT>(0x80040111);
constexpr HRESULT not_initialised = static_cast<HRESULT>(0x800401F0);
constexpr HRESULT element_not_found = static_cast<HRESULT>(0x80070490);

constexpr uint32_t max_path_units = 1 << 16;
constexpr uint32_t max_events = 1 << 16;

struct scenario {
  wchar_t path[max_path_units] =
      L"C:\\Program Files\\WindowsApps\\Contoso.Game_1.0.0.0_x64__8wekyb3d8bbwe";
  uint32_t path_units = 68;
  bool null_path = false;
  bool package8_offered = true;
  bool guarded_strings = false;
  HRESULT fail[SIM_STEP_COUNT] = {};
  bool no_object[SIM_STEP_COUNT] = {};
  bool agile = true;
  bool require_apartment = true;
  bool answers[SIM_PATH_COUNT] = {true, true};
  bool failure_reports = false;
  LONG rendezvous = 0;
  sim_display_mode modes[64] = {{3840, 2160, 60000.0 / 1001.0}};
  uint32_t mode_count = 1;
  bool tagged_modes = false;
  // From the display information object with this serial on, every mode is
  // switched_mode: the display switched modes while the app ran (0: never).
  LONG switch_from_view = 0;
  sim_display_mode switched_mode = {};
  bool uncounted = false;
  DWORD view_thread = 0;  // 0: every thread has the view
};
extern scenario state;

// The uncounted platform, for benchmarks: these objects are handed out again
// and again and never counted, and nothing is written to shared memory.
struct shared_objects {
  void* package_factory;  // IActivationFactory
  void* package;          // IPackage
  void* folder;           // IStorageFolder
  void* display_factory;
  void* display_information;
  void* display_mode;
};
extern shared_objects shared;

// A thread's display mode of its own, a request at which it waits, and the
// kind of object whose freeing starts single-stepping it.
struct thread_scenario {
  bool own_mode;
  sim_display_mode mode;
  bool hold_armed;
  sim_step hold_step;
  bool trap_armed;
  sim_object trap_object;
};
extern thread_local thread_scenario this_thread_scenario;

extern volatile LONG display_serial;
extern volatile LONG live[SIM_OBJECT_COUNT];

// Windows' own requests may change the thread's last-error value, on success
// as on failure: every simulated request does (not on the uncounted platform).
void touch_last_error();
// Counts `event` and logs it in order (not on the uncounted platform).
void record(sim_event event);
// True when the scenario ends this request of `step` here (the request's
// last-error value is set first); `*result` is then
// its failure, or S_OK for a success that gives no object. A failure of a
// request past the factories leaves a report of its own on the thread when
// the scenario says so; the factories' failures leave theirs where they arise.
bool ends_here(sim_step step, HRESULT* result);
// The result of a request that succeeds: S_OK, or the positive success code
// the scenario gave the step.
HRESULT succeeded(sim_step step);

// combase, from the system folder only.
template <typename F>
F combase(const char* name) {
  static HMODULE module = LoadLibraryExW(L"combase.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}
HRESULT create_string(const wchar_t* units, uint32_t count, hstring* out);
const wchar_t* string_text(hstring string, UINT32* length);
bool has_apartment();
void set_error_info(void* info);

// The objects (sim_objects.cpp). Each factory comes with one reference,
// handed out.
// Leaves on the calling thread a report of the runtime's richer kind, made by
// `path` (SIM_PATH_COUNT: on request), of a failure with `code`.
void leave_report(sim_path path, HRESULT code, const wchar_t* description);
inline constexpr wchar_t runtime_report[] = L"the simulated runtime's report";
void* make_package_factory(sim_path path);  // as IActivationFactory
void* make_display_factory(sim_path path);  // as IActivationFactory
// Fills `shared` with objects that are never counted or freed.
void make_shared_objects();

}  // namespace sim
