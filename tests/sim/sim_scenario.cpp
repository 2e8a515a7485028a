// The simulated runtime's scenario: its state and counters, the control
// functions of sim_control.h, and activation as the runtime and the namespace
// DLLs do it.
#include <string.h>

#include "sim_state.h"

namespace sim {

scenario state;
shared_objects shared;
// Each thread has its own copy, so a hold, a trap or a display mode set here affects only the
// thread that asked for it.
thread_local thread_scenario this_thread_scenario;
volatile LONG display_serial;
volatile LONG live[SIM_OBJECT_COUNT];

namespace {

// Requests of a step that still succeed before its failure or missing object sets in. injected()
// counts it down below zero, so only its sign matters once it is used up.
volatile LONG successes_left[SIM_STEP_COUNT];
// Counts what reached a path, refusals included; activations below counts only the factories
// handed out, so the difference is what was turned away.
volatile LONG requests[SIM_PATH_COUNT];
void* volatile newest_package_factory;
void* volatile newest_display_factory;
volatile LONG activations[SIM_PATH_COUNT];
volatile LONG arrived;
volatile LONG counts[SIM_EVENT_COUNT];
// Goes on counting once event_log is full, so readers must cap it, as copy_log does.
volatile LONG event_total;
sim_event event_log[max_events];

// Static storage starts as zero, which is SIM_LIBRARY_ANSWERS, so a library supplies factories
// until a test gives it another role.
sim_library_role library_roles[SIM_LIBRARY_COUNT];
volatile LONG libraries_asked_count;
sim_library libraries_asked[max_events];

void note_library_asked(sim_library library) {
  // The increment claims a slot of its own for each caller, so two threads never write the same
  // entry. Past max_events the request is still counted but not stored.
  const LONG at = InterlockedIncrement(&libraries_asked_count) - 1;
  if (at < static_cast<LONG>(max_events)) {
    libraries_asked[at] = library;
  }
}

// Copies up to `capacity` entries of a log from the start; how many it holds.
template <typename Entry>
uint32_t copy_log(const Entry* log, volatile LONG& total_entries, Entry* out, uint32_t capacity) {
  const uint32_t total = static_cast<uint32_t>(total_entries);
  // The total may exceed the array, so it is capped before anything is read. The result does not
  // depend on capacity: with 5 entries and a capacity of 2, two are copied and 5 is returned, and
  // a capacity of 0 just asks for the number.
  const uint32_t kept = total < max_events ? total : max_events;
  for (uint32_t i = 0; i < kept && i < capacity; ++i) {
    out[i] = log[i];
  }
  return kept;
}

enum class outcome { proceed, fail, no_object };

struct injection {
  outcome what;
  HRESULT result;  // for outcome::fail
};

// A failure armed by one thread for its own next request of a step.
struct thread_injection {
  bool armed;
  sim_step step;
  HRESULT result;  // 0: no object
};
thread_local thread_injection this_thread;

HANDLE held_event;
HANDLE release_event;

// What the scenario makes of one request of `step`: the calling thread's own
// one-shot failure first, then the process-wide scenario. A thread held at
// this step waits here first.
injection injected(sim_step step) {
  // Disarmed before the wait, so one arming holds one request. The failure checks come after the
  // wait, so what another thread changes in the scenario while this one is held already applies to
  // this request.
  if (this_thread_scenario.hold_armed && this_thread_scenario.hold_step == step) {
    this_thread_scenario.hold_armed = false;
    SetEvent(held_event);
    WaitForSingleObject(release_event, 10000);
  }
  if (this_thread.armed && this_thread.step == step) {
    this_thread.armed = false;
    return {this_thread.result < 0 ? outcome::fail : outcome::no_object, this_thread.result};
  }
  // A positive value is a success code, not a failure: the request proceeds and succeeded()
  // supplies the code.
  if (state.fail[step] >= 0 && !state.no_object[step]) {
    return {outcome::proceed, S_OK};
  }
  // With 2 successes left, the decrements give 1, 0 and -1: two requests proceed and the third
  // gets the injected outcome. Being atomic, it lets exactly that many through even when threads
  // share the step.
  if (InterlockedDecrement(&successes_left[step]) >= 0) {
    return {outcome::proceed, S_OK};
  }
  return {state.no_object[step] ? outcome::no_object : outcome::fail, state.fail[step]};
}

}  // namespace

// Asks the scenario whether a request stops at this step. On true, result holds the code to
// return: a failure, or S_OK for a success without an object. On false it is left untouched and
// the request must do its work.
bool ends_here(sim_step step, HRESULT* result) {
  touch_last_error();
  const injection injected_here = injected(step);
  if (injected_here.what == outcome::proceed) {
    return false;
  }
  *result = injected_here.what == outcome::fail ? injected_here.result : S_OK;
  // The two factory steps leave no report of their own; refused activations are reported in
  // get_activation_factory. A missing object is a success, so it leaves none either.
  if (*result < 0 && state.failure_reports && step != SIM_STEP_PACKAGE_FACTORY &&
      step != SIM_STEP_DISPLAY_FACTORY) {
    leave_report(SIM_PATH_REGISTERED, *result, runtime_report);
  }
  return true;
}

HRESULT succeeded(sim_step step) { return state.fail[step] > 0 ? state.fail[step] : S_OK; }

// Overwrites the thread's last-error value on purpose, as real system calls may. A library that
// promises to keep its caller's value has to save and restore it around each request.
void touch_last_error() {
  if (!state.uncounted) {
    SetLastError(ERROR_INVALID_DATA);
  }
}

void record(sim_event event) {
  if (state.uncounted) {
    return;
  }
  // The per-event count has no limit, while the ordered log keeps just the first max_events
  // entries. A test that checks order must therefore stay within the log or clear it first.
  InterlockedIncrement(&counts[event]);
  const LONG at = InterlockedIncrement(&event_total) - 1;
  if (at < static_cast<LONG>(max_events)) {
    event_log[at] = event;
  }
}

// --- combase ------------------------------------------------------------------

// A string reference whose text ends, with its zero, right before a no-access
// page. Its region stays until it is reused, sixteen strings later: a call
// holds one string at a time, and deleting a reference frees nothing.
HRESULT create_guarded_string(const wchar_t* units, uint32_t count, hstring* out) {
  // Looked up on the first call and kept for the later ones.
  static auto reference = combase<HRESULT(WINAPI*)(const wchar_t*, UINT32, void*, hstring*)>(
      "WindowsCreateStringReference");
  struct region {
    void* base;
  };
  static region ring[16];
  static volatile LONG next = 0;
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  const size_t page = system.dwPageSize;
  const size_t header_bytes = 64;
  // One unit more than count, for the closing zero that WindowsCreateStringReference demands at
  // text[count].
  const size_t text_bytes = (static_cast<size_t>(count) + 1) * sizeof(wchar_t);
  // Rounds header and text up to whole pages. With 4096-byte pages, 10 units need 22 bytes, 86
  // with the header, so one page is readable and the text starts at offset 4074. At 2015 units the
  // page is exactly full; one more unit takes a second page.
  const size_t readable = (header_bytes + text_bytes + page - 1) / page * page;
  // The cast to unsigned keeps the index within 0 to 15 even after the counter wraps to negative
  // values.
  region& slot = ring[static_cast<ULONG>(InterlockedIncrement(&next)) % 16];
  if (slot.base != nullptr) {
    VirtualFree(slot.base, 0, MEM_RELEASE);
  }
  auto* base = static_cast<unsigned char*>(
      VirtualAlloc(nullptr, readable + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  DWORD old_protection;
  VirtualProtect(base + readable, page, PAGE_NOACCESS, &old_protection);
  slot.base = base;
  // Placed from the end backwards, so the closing zero occupies the last two readable bytes and
  // the next unit read would fault. The slack lies between the header and the text.
  auto* text = reinterpret_cast<wchar_t*>(base + readable - text_bytes);
  memcpy(text, units, count * sizeof(wchar_t));
  text[count] = L'\0';
  // The string refers to this memory instead of copying it, and its header lives at base. Both
  // must stay mapped while the string is in use, which is why the region is not freed here.
  return reference(text, count, base, out);
}

HRESULT create_string(const wchar_t* units, uint32_t count, hstring* out) {
  if (state.guarded_strings) {
    return create_guarded_string(units, count, out);
  }
  static auto create =
      combase<HRESULT(WINAPI*)(const wchar_t*, UINT32, hstring*)>("WindowsCreateString");
  return create(units, count, out);
}

// The returned text belongs to the string and lives no longer than it does. A null string is the
// empty string and gives length 0.
const wchar_t* string_text(hstring string, UINT32* length) {
  static auto raw = combase<const wchar_t*(WINAPI*)(hstring, UINT32*)>("WindowsGetStringRawBuffer");
  return raw(string, length);
}

bool has_apartment() {
  static auto apartment_type = combase<HRESULT(WINAPI*)(int*, int*)>("CoGetApartmentType");
  int type = 0;
  int qualifier = 0;
  // Only success matters: the call fails on a thread without an apartment. A thread that never
  // initialised COM still passes while the process has a multithreaded apartment, since it then
  // belongs to that one implicitly.
  return apartment_type(&type, &qualifier) >= 0;
}

void set_error_info(void* info) {
  static auto set = combase<HRESULT(WINAPI*)(ULONG, void*)>("SetErrorInfo");
  set(0, info);
}

namespace {

bool is_class(hstring name, const wchar_t* expected) {
  UINT32 length = 0;
  const wchar_t* text = string_text(name, &length);
  // The lengths are compared first, so a name that merely starts like the expected one does not
  // match and wmemcmp never reads past the shorter text.
  return length == wcslen(expected) && wmemcmp(text, expected, length) == 0;
}

void meet_rendezvous() {
  if (state.rendezvous <= 0) {
    return;
  }
  // With a count of 2, the first thread waits at 1 and the second raises it to 2, which lets both
  // go on. The number is not lowered again, so later activations pass without waiting until the
  // rendezvous is set anew.
  InterlockedIncrement(&arrived);
  const ULONGLONG deadline = GetTickCount64() + 10000;
  while (arrived < state.rendezvous && GetTickCount64() < deadline) {
    Sleep(1);
  }
}

// Windows' activation does floating-point work of its own (loading and
// starting a component, the runtime's own arithmetic): under a host's
// unmasked exceptions it traps unless the caller masked them first.
// It raises every exception a masked stretch must cover.
void floating_point_work() {
  // Volatile operands keep the compiler from working the results out in advance or dropping them;
  // the divisions and products must really run to raise their exceptions.
  volatile double zero = 0.0;
  volatile double huge = 1e308;
  volatile double tiny = 1e-308;
  volatile double three = 3.0;
  volatile double result = zero / zero;  // invalid operation
  result = 1.0 / zero;                   // divide by zero
  result = 1.0 / three;                  // inexact
  result = huge * huge;                  // overflow
  result = tiny * tiny;                  // underflow
  (void)result;
}

HRESULT get_activation_factory(hstring name, void** factory, sim_path path) {
  *factory = nullptr;
  // Leaves before any counter, check or floating-point work. Every name other than the package
  // class gets the display factory here, so unknown classes are not refused in this mode.
  if (state.uncounted) {
    *factory = is_class(name, L"Windows.ApplicationModel.Package") ? shared.package_factory
                                                                   : shared.display_factory;
    return S_OK;
  }
  // Counted before any check, so a request refused for its apartment, its path or its class name
  // still shows in sim_activation_requests.
  InterlockedIncrement(&requests[path]);
  touch_last_error();
  floating_point_work();
  // The platform refuses a thread without an apartment before it even looks
  // the class up.
  if (state.require_apartment && !has_apartment()) {
    return not_initialised;
  }
  if (!state.answers[path]) {
    if (state.failure_reports) {
      leave_report(path, class_not_registered, runtime_report);
    }
    return class_not_registered;
  }
  const bool package_class = is_class(name, L"Windows.ApplicationModel.Package");
  if (!package_class && !is_class(name, L"Windows.Graphics.Display.Core.HdmiDisplayInformation")) {
    return class_not_available;
  }
  // Comes after all refusals, so only requests that will get a factory take part and a refused one
  // cannot complete the count.
  meet_rendezvous();
  if (!package_class) {
    InterlockedIncrement(&activations[path]);
    *factory = make_display_factory(path);
    // A plain pointer without a reference of its own: it does not keep the factory alive for
    // whoever reads it through sim_newest_factory.
    newest_display_factory = *factory;
    return S_OK;
  }
  InterlockedIncrement(&activations[path]);
  *factory = make_package_factory(path);
  newest_package_factory = *factory;
  return S_OK;
}

// Devices as a person would meet them, chosen by name in UWPSIM_SCENARIO for
// programs that only know the library's own header (the probe, the demo).
void apply_named_scenario() {
  wchar_t name[64] = L"";
  const DWORD length = GetEnvironmentVariableW(L"UWPSIM_SCENARIO", name, 64);
  // Zero means the variable is unset or empty. When the value does not fit, the call returns the
  // size it needs and the buffer cannot be relied on. Either way the default scenario stays.
  if (length == 0 || length >= 64) {
    return;
  }
  static const wchar_t console_path[] =
      L"C:\\Program Files\\WindowsApps\\Contoso.Jeu-\u00C9t\u00E9_1.2.0.0_x64__8wekyb3d8bbwe";
  if (wcscmp(name, L"console") == 0) {
    sim_set_install_path(console_path, static_cast<uint32_t>(wcslen(console_path)));
  } else if (wcscmp(name, L"desktop") == 0) {
    sim_no_object(SIM_STEP_FOR_CURRENT_VIEW);
  } else if (wcscmp(name, L"no-identity") == 0) {
    sim_fail(SIM_STEP_CURRENT, static_cast<int32_t>(0x80073D54));
  } else if (wcscmp(name, L"long-path") == 0) {
    static wchar_t long_path[1100];
    wcscpy(long_path, L"C:\\Program Files\\WindowsApps\\Contoso.Game_1.0.0.0_x64__8wekyb3d8bbwe\\");
    // Fills up to index 1098 and leaves the last element zero. The letters follow the index, so
    // index 78 holds an a and 79 a b, and a shifted copy would differ from the original.
    for (size_t i = wcslen(long_path); i < 1099; ++i) {
      long_path[i] = L'a' + static_cast<wchar_t>(i % 26);
    }
    sim_set_install_path(long_path, 1099);
  } else if (wcscmp(name, L"build-17763") == 0) {
    // Windows 10 version 1809 (LTSC 2019): its packages have no IPackage8.
    sim_set_install_path(console_path, static_cast<uint32_t>(wcslen(console_path)));
    sim_set_package8_offered(0);
  } else if (wcscmp(name, L"uhd-120") == 0) {
    // A 4K television at the 120 Hz family's rate.
    const sim_display_mode uhd_120 = {3840, 2160, 120000.0 / 1001.0};
    sim_set_display_modes(&uhd_120, 1);
  } else if (wcscmp(name, L"mode-switch") == 0) {
    // 1080p at 60 Hz for the first two display information objects (a first
    // screen size and a first refresh rate), 4K at 119.88 Hz from then on.
    const sim_display_mode hd_60 = {1920, 1080, 60.0};
    sim_set_display_modes(&hd_60, 1);
    state.switched_mode = {3840, 2160, 120000.0 / 1001.0};
    state.switch_from_view = 3;
  }
}

}  // namespace
}  // namespace sim

using namespace sim;

// The named scenario is applied while the library loads, before a program can call any control
// function, so later calls override it.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    // Both events are manual-reset: once set they stay set, so a thread that starts waiting after
    // the signal still sees it. Only sim_hold_next_on_this_thread resets them.
    held_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    release_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    apply_named_scenario();
  }
  return TRUE;
}

// The registered path: combase calls this by the class's DllPath.
extern "C" __declspec(dllexport) HRESULT WINAPI
    DllGetActivationFactory(hstring name, void** factory) {
  return get_activation_factory(name, factory, SIM_PATH_REGISTERED);
}

extern "C" {

// Zero makes the namespace library's DllMain return FALSE, which makes its loading fail. The
// attempt is noted here because a library that fails to load never gets a factory request; one
// that loads is noted when it is asked for a factory.
int sim_library_attach(sim_library library) {
  if (library_roles[library] != SIM_LIBRARY_ABSENT) {
    return 1;
  }
  note_library_asked(library);
  return 0;
}
int32_t __stdcall sim_library_get_activation_factory(sim_library library, void* name,
                                                     void** factory) {
  note_library_asked(library);
  if (library_roles[library] == SIM_LIBRARY_REFUSES) {
    *factory = nullptr;
    return class_not_registered;
  }
  return get_activation_factory(name, factory, SIM_PATH_NAMESPACE_DLL);
}
// Attaching reads the role once, at load time, so SIM_LIBRARY_ABSENT has to be set before the
// library is first loaded.
void sim_set_library_role(sim_library library, sim_library_role role) {
  library_roles[library] = role;
}
uint32_t sim_libraries_asked(sim_library* asked, uint32_t capacity) {
  return copy_log(libraries_asked, libraries_asked_count, asked, capacity);
}

// Copies the units, so the caller's buffer may go away afterwards. A longer path is cut to
// max_path_units, and an earlier request for the null string is undone.
void sim_set_install_path(const wchar_t* units, uint32_t count) {
  if (count > max_path_units) {
    count = max_path_units;
  }
  memcpy(state.path, units, count * sizeof(wchar_t));
  state.path_units = count;
  state.null_path = false;
}
void sim_set_null_install_path(void) { state.null_path = true; }
void sim_set_package8_offered(int offered) { state.package8_offered = offered != 0; }
void sim_set_guarded_strings(int guarded) { state.guarded_strings = guarded != 0; }
void sim_fail(sim_step step, int32_t result) {
  state.fail[step] = result;
  // A negative result leaves the count alone, because sim_fail_after sets it just before calling
  // here; clearing it would make the first request fail already.
  if (result >= 0) {
    successes_left[step] = 0;
  }
  state.no_object[step] = false;
}
void sim_no_object(sim_step step) { sim_no_object_after(step, 0); }
void sim_no_object_after(sim_step step, uint32_t successes) {
  // Drops any earlier failure or success code, so the step's requests that still give an object
  // return plain S_OK.
  state.fail[step] = 0;
  successes_left[step] = static_cast<LONG>(successes);
  state.no_object[step] = true;
}
void sim_fail_after(sim_step step, int32_t result, uint32_t successes) {
  successes_left[step] = static_cast<LONG>(successes);
  sim_fail(step, result);
}
void sim_set_display_modes(const sim_display_mode* modes, uint32_t count) {
  if (count > 64) {
    count = 64;
  }
  memcpy(state.modes, modes, count * sizeof(sim_display_mode));
  state.mode_count = count;
}
void sim_set_display_mode_on_this_thread(const sim_display_mode* mode) {
  this_thread_scenario.own_mode = mode != nullptr;
  if (mode != nullptr) {
    this_thread_scenario.mode = *mode;
  }
}
void sim_hold_next_on_this_thread(sim_step step) {
  // The signals of an earlier hold would still be set and let the thread through at once. One pair
  // of events serves the whole process, so only one hold can be in use at a time.
  ResetEvent(held_event);
  ResetEvent(release_event);
  this_thread_scenario.hold_armed = true;
  this_thread_scenario.hold_step = step;
}
void sim_trap_after_freeing_on_this_thread(sim_object object) {
  this_thread_scenario.trap_armed = true;
  this_thread_scenario.trap_object = object;
}
// Gives 0 when no thread reached its held step within 10 seconds.
int sim_wait_until_held(void) { return WaitForSingleObject(held_event, 10000) == WAIT_OBJECT_0; }
void sim_release_held(void) { SetEvent(release_event); }
void sim_set_tagged_modes(int tagged) { state.tagged_modes = tagged != 0; }
void sim_fail_next_on_this_thread(sim_step step, int32_t result) {
  // A thread has room for one such failure, so arming another replaces one still waiting.
  this_thread = {true, step, result};
}
int sim_armed_on_this_thread(void) { return this_thread.armed ? 1 : 0; }
void sim_disarm_this_thread(void) { this_thread.armed = false; }
void* sim_newest_factory(sim_object object) {
  return object == SIM_OBJECT_PACKAGE_FACTORY ? newest_package_factory : newest_display_factory;
}

void sim_set_uncounted(void) {
  // The shared objects must exist before the flag is set, since activation hands them out as soon
  // as it sees the flag.
  make_shared_objects();
  state.uncounted = true;
}
void sim_set_view_thread(uint32_t thread_id) { state.view_thread = thread_id; }
void sim_set_agile(int agile) { state.agile = agile != 0; }
void sim_set_require_apartment(int required) { state.require_apartment = required != 0; }
void sim_set_answers(sim_path path, int answers) { state.answers[path] = answers != 0; }
void sim_set_failure_reports(int reports) { state.failure_reports = reports != 0; }
void sim_leave_report(int32_t code, const wchar_t* description) {
  // SIM_PATH_COUNT stands for neither path, so the report is not attributed to a registered or a
  // namespace activation.
  leave_report(SIM_PATH_COUNT, code, description);
}
void sim_set_activation_rendezvous(int32_t count) {
  // Starts the count afresh, so activations from before this call do not help to fill the new
  // rendezvous.
  arrived = 0;
  state.rendezvous = count;
}

uint32_t sim_activation_requests(sim_path path) { return static_cast<uint32_t>(requests[path]); }
uint32_t sim_activations(sim_path path) { return static_cast<uint32_t>(activations[path]); }
uint32_t sim_count(sim_event event) { return static_cast<uint32_t>(counts[event]); }
int32_t sim_live_references(sim_object object) { return live[object]; }
uint32_t sim_events(sim_event* events, uint32_t capacity) {
  return copy_log(event_log, event_total, events, capacity);
}
// Only the log starts over, with the next event in its first slot; the totals that sim_count
// returns go on.
void sim_clear_events(void) { event_total = 0; }

}  // extern "C"
