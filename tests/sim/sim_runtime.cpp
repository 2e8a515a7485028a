// The simulated platform: Windows.ApplicationModel.Package and
// Windows.Graphics.Display.Core.HdmiDisplayInformation as the runtime would
// hand them out, with every request counted and every step able to fail.
// Interfaces are laid out here from their published slot order, independently
// of the library's own declarations.
#include <windows.h>

#include <stddef.h>
#include <string.h>

#include "sim_control.h"

namespace {

using hstring = void*;
using method = void*;

// The cast makes these values negative, as the signed 32-bit HRESULT needs: the `< 0` tests here
// and in callers treat them as failures.
constexpr HRESULT class_not_registered = static_cast<HRESULT>(0x80040154);
constexpr HRESULT class_not_available = static_cast<HRESULT>(0x80040111);
constexpr HRESULT not_initialised = static_cast<HRESULT>(0x800401F0);
constexpr HRESULT element_not_found = static_cast<HRESULT>(0x80070490);

constexpr GUID iid_unknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID iid_inspectable = {
    0xAF86E2E0, 0xB12D, 0x4C6A, {0x9C, 0x5A, 0xD7, 0xAA, 0x65, 0x10, 0x1E, 0x90}};
constexpr GUID iid_agile = {
    0x94EA2B94, 0xE9CC, 0x49E0, {0xC0, 0xFF, 0xEE, 0x64, 0xCA, 0x8F, 0x5B, 0x90}};
constexpr GUID iid_activation_factory = {
    0x00000035, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID iid_package_statics = {
    0x4E534BDF, 0x2960, 0x4878, {0x97, 0xA4, 0x96, 0x24, 0xDE, 0xB7, 0x2F, 0x2D}};
constexpr GUID iid_package = {
    0x163C792F, 0xBD75, 0x413C, {0xBF, 0x23, 0xB1, 0xFE, 0x7B, 0x95, 0xD8, 0x25}};
constexpr GUID iid_package8 = {
    0x2C584F7B, 0xCE2A, 0x4BE6, {0xA0, 0x93, 0x77, 0xCF, 0xBB, 0x2A, 0x7E, 0xA1}};
constexpr GUID iid_error_info = {
    0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
constexpr GUID iid_restricted_error_info = {
    0x82BA7092, 0x4C88, 0x427D, {0xA7, 0xBC, 0x16, 0xDD, 0x93, 0xFE, 0xB6, 0x7E}};

// Compares all sixteen bytes; a GUID has no padding, so a bytewise comparison is exact.
bool same(REFGUID a, const GUID& b) { return memcmp(&a, &b, sizeof(GUID)) == 0; }

// --- Scenario and counters -------------------------------------------------

constexpr uint32_t max_path_units = 1 << 16;
// Bounds what the logs keep, not what is counted: later entries still raise the totals but are not
// stored.
constexpr uint32_t max_events = 1 << 16;

// The process-wide script that the sim_* setters write and the simulated objects read. The fields
// are plain memory without a lock, so set them up before other threads start making requests.
struct scenario {
  wchar_t path[max_path_units] =
      L"C:\\Program Files\\WindowsApps\\Contoso.Game_1.0.0.0_x64__8wekyb3d8bbwe";
  // Length in UTF-16 units without the terminator: 29 for the folder with its last backslash and
  // 39 for the package name make 68.
  uint32_t path_units = 68;
  bool null_path = false;
  // Per step, a negative value is the failure to return, a positive one is a success code handed
  // back instead of S_OK, and 0 is plain success.
  HRESULT fail[SIM_STEP_COUNT] = {};
  // Per step, the request reports success but hands out null or a zero value. It takes precedence
  // over `fail` in injected().
  bool no_object[SIM_STEP_COUNT] = {};
  bool agile = true;
  bool require_apartment = true;
  bool answers[SIM_PATH_COUNT] = {true, true};
  bool failure_reports = false;
  // How many threads have to meet before any of them gets its factory; 0 or less means nobody
  // waits.
  LONG rendezvous = 0;
  // The default rate is the NTSC fraction 60000/1001, about 59.94 Hz, not a round 60.
  sim_display_mode modes[64] = {{3840, 2160, 60000.0 / 1001.0}};
  // The divisor when information_current_mode picks a mode, so it has to be at least 1.
  uint32_t mode_count = 1;
  bool tagged_modes = false;
  bool cheap = false;
  DWORD view_thread = 0;  // 0: every thread has the view
};
scenario state;

// The cheapest platform, for benchmarks: these objects are handed out again
// and again and never counted, and nothing is written to shared memory.
struct cheap_objects {
  // Like the other members, this is filled by sim_set_cheap with a pointer to a static object,
  // which must not reach HeapFree.
  void* package_factory;  // IActivationFactory
  void* package;          // IPackage
  hstring path;           // a string reference, which costs nothing to delete
  void* display_factory;
  void* display_information;
  void* display_mode;
};
cheap_objects cheap;

// Requests of a step that still pass before its scripted failure or missing object begins. It goes
// on falling below zero afterwards, which keeps the step failing.
volatile LONG successes_left[SIM_STEP_COUNT];
volatile LONG display_serial;
// Counts requests per path before any refusal, while `activations` counts just those that ended
// with a new factory. The difference is the number refused.
volatile LONG requests[SIM_PATH_COUNT];
// A bare address with no reference held. The object may already be freed, so it serves for
// comparing identities unless the caller knows that the factory is still alive.
void* volatile newest_package_factory;
void* volatile newest_display_factory;
volatile LONG activations[SIM_PATH_COUNT];
volatile LONG arrived;
volatile LONG counts[SIM_EVENT_COUNT];
volatile LONG live[SIM_OBJECT_COUNT];
// Also hands out the slots of event_log. sim_clear_events resets this number alone and leaves
// `counts` as they are.
volatile LONG event_total;
sim_event event_log[max_events];

// Counts the event, then claims a slot in the log by the atomic increment, so two threads cannot
// write the same entry. Event number 65,537 gets index 65,536, which is past the end: it is
// counted but not stored.
void record(sim_event event) {
  if (state.cheap) {
    return;
  }
  InterlockedIncrement(&counts[event]);
  // The slot is claimed before it is written, so the log is complete only once the recording
  // threads have finished.
  const LONG at = InterlockedIncrement(&event_total) - 1;
  if (at < static_cast<LONG>(max_events)) {
    event_log[at] = event;
  }
}

sim_library_role library_roles[SIM_LIBRARY_COUNT];
volatile LONG libraries_asked_count;
sim_library libraries_asked[max_events];

// Uses the same slot scheme as record(), but keeps its own list and also writes on the cheap
// platform.
void note_library_asked(sim_library library) {
  const LONG at = InterlockedIncrement(&libraries_asked_count) - 1;
  if (at < static_cast<LONG>(max_events)) {
    libraries_asked[at] = library;
  }
}

// A request either goes on as normal, returns a failing HRESULT, or returns success with nothing
// in the out parameter.
enum class outcome { proceed, fail, no_object };

struct injection {
  outcome what;
  HRESULT result;  // for outcome::fail
};

// A failure armed by one thread for its own next request of a step.
struct thread_injection {
  // One-shot: injected() clears it when the step matches, and requests of other steps leave it
  // armed.
  bool armed;
  sim_step step;
  HRESULT result;  // 0: no object
};
// Zero-initialised for each thread, so a new thread starts with nothing armed, and arming one
// thread does not disturb requests on another.
thread_local thread_injection this_thread;

// A thread's display mode of its own, and a request at which it waits.
struct thread_scenario {
  // When set, `mode` replaces the shared list for display modes requested by this thread.
  bool own_mode;
  sim_display_mode mode;
  bool hold_armed;
  sim_step hold_step;
};
thread_local thread_scenario this_thread_scenario;
// One pair of events serves the whole process, so two holds at the same time would share their
// signals. The held thread sets this one and waits for `release_event`.
HANDLE held_event;
HANDLE release_event;

// What the scenario makes of one request of `step`: the calling thread's own
// one-shot failure first, then the process-wide scenario. A thread held at
// this step waits here first.
injection injected(sim_step step) {
  // The hold comes before the failure lookups, so a change to the process-wide scenario made while
  // the thread is held already applies to this request.
  if (this_thread_scenario.hold_armed && this_thread_scenario.hold_step == step) {
    this_thread_scenario.hold_armed = false;
    SetEvent(held_event);
    // The wait gives up after ten seconds and the request goes on, so a test that forgets to
    // release the thread does not hang.
    WaitForSingleObject(release_event, 10000);
  }
  if (this_thread.armed && this_thread.step == step) {
    this_thread.armed = false;
    // The sign decides: a negative result is a failure, while 0 or a positive value means success
    // without an object.
    return {this_thread.result < 0 ? outcome::fail : outcome::no_object, this_thread.result};
  }
  // A step with nothing scripted, or with just a positive success code, leaves here without
  // touching the shared countdown.
  if (state.fail[step] >= 0 && !state.no_object[step]) {
    return {outcome::proceed, S_OK};
  }
  // With two successes left, the decrements give 1, 0 and then -1: two requests pass, and the
  // third and later ones do not. Being atomic, it lets exactly that number through even when
  // threads race for it.
  if (InterlockedDecrement(&successes_left[step]) >= 0) {
    return {outcome::proceed, S_OK};
  }
  return {state.no_object[step] ? outcome::no_object : outcome::fail, state.fail[step]};
}

// Declared ahead because ends_here needs it before the error report type is defined.
void leave_report(sim_path path);

// True when the scenario ends this request of `step` here; `*result` is then
// its failure, or S_OK for a success that gives no object. A failure of a
// request past the factory leaves a report of its own on the thread when the
// scenario says so; the factory's failures leave theirs where they arise.
bool ends_here(sim_step step, HRESULT* result) {
  // This consumes the one-shot failure and the countdown, so call ends_here once per simulated
  // request.
  const injection injected_here = injected(step);
  if (injected_here.what == outcome::proceed) {
    return false;
  }
  *result = injected_here.what == outcome::fail ? injected_here.result : S_OK;
  // The package factory step is left out because query_factory leaves that report itself, naming
  // the path the factory came from.
  if (*result < 0 && state.failure_reports && step != SIM_STEP_PACKAGE_FACTORY) {
    leave_report(SIM_PATH_REGISTERED);
  }
  return true;
}

// The result of a request that succeeds: S_OK, or the positive success code
// the scenario gave the step.
HRESULT succeeded(sim_step step) { return state.fail[step] > 0 ? state.fail[step] : S_OK; }

// --- combase, from the system folder only ---------------------------------

template <typename F>
F combase(const char* name) {
  // Loaded at first use rather than in DllMain, and initialised once even if threads race. The
  // static exists once per function type F; each instance takes its own reference on the same
  // module and keeps it.
  static HMODULE module = LoadLibraryExW(L"combase.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The new string is a copy that the receiver must delete. `count` is in units without a
// terminator, and a count of 0 gives the null string.
HRESULT create_string(const wchar_t* units, uint32_t count, hstring* out) {
  static auto create =
      combase<HRESULT(WINAPI*)(const wchar_t*, UINT32, hstring*)>("WindowsCreateString");
  return create(units, count, out);
}

// The buffer belongs to the string and lasts only as long as it does. `length` receives the number
// of units, which may include embedded nulls.
const wchar_t* string_text(hstring string, UINT32* length) {
  static auto raw = combase<const wchar_t*(WINAPI*)(hstring, UINT32*)>("WindowsGetStringRawBuffer");
  return raw(string, length);
}

// CoGetApartmentType fails on a thread that has no apartment, so only its success matters and the
// type and qualifier are ignored. A thread that is implicitly in the multithreaded apartment
// passes too.
bool has_apartment() {
  static auto apartment_type = combase<HRESULT(WINAPI*)(int*, int*)>("CoGetApartmentType");
  int type = 0;
  int qualifier = 0;
  return apartment_type(&type, &qualifier) >= 0;
}

// COM takes its own reference on `info` and replaces the report the thread had before.
void set_error_info(void* info) {
  static auto set = combase<HRESULT(WINAPI*)(ULONG, void*)>("SetErrorInfo");
  set(0, info);
}

// --- Objects ----------------------------------------------------------------
// Each object is a block whose interface pointers are vtable pointers; the
// reference count is shared by all interfaces of one object.

HRESULT STDMETHODCALLTYPE not_implemented() { return E_NOTIMPL; }

// The reference count of one object, shared by all its interfaces, and the
// kind whose live references it adds to. The cheap platform counts nothing.
struct ref_count {
  // The references to this one object; reaching 0 frees its block.
  LONG refs;
  sim_object kind;
};

// A new object's count: one reference, handed out.
ref_count first_reference(sim_object kind) {
  // `live` adds up references, not objects: one package held three times counts as 3. A test sees
  // 0 when the references of a kind have been given back.
  InterlockedIncrement(&live[kind]);
  return {1, kind};
}

// The cheap branch must match the one in release(): both leave the count at its initial value, so
// a static object's count cannot reach zero.
ULONG add_ref(ref_count& count) {
  if (state.cheap) {
    return 1;
  }
  InterlockedIncrement(&live[count.kind]);
  return InterlockedIncrement(&count.refs);
}

// Records the release as `event` (unless SIM_EVENT_NONE) and frees `block`
// with the last reference.
ULONG release(ref_count& count, sim_event event, void* block) {
  // Returns before anything is recorded or freed. The cheap objects are static, so passing one to
  // HeapFree would corrupt the heap.
  if (state.cheap) {
    return 1;
  }
  if (event != SIM_EVENT_NONE) {
    record(event);
  }
  // `kind` lies inside the block, so it has to be read before our reference is given up. After the
  // next decrement another thread may drop the last reference and free the block.
  InterlockedDecrement(&live[count.kind]);
  const LONG left = InterlockedDecrement(&count.refs);
  // Only the thread whose decrement returned 0 frees, so the block is freed once. The value comes
  // from the atomic operation and not from reading `refs` again.
  if (left == 0) {
    HeapFree(GetProcessHeap(), 0, block);
  }
  return static_cast<ULONG>(left);
}

// Error report: answers IErrorInfo and IRestrictedErrorInfo, nothing else.
struct error_report {
  // Has to be the first member: the object's address is handed out as the interface pointer, and
  // COM finds the vtable there.
  const method* vtable;
  ref_count count;
  // Decides which of the two "report taken" events is recorded when a caller collects the report.
  sim_path path;
};

// Declared ahead because the vtable, which needs its address, stands before its body.
HRESULT STDMETHODCALLTYPE report_query(error_report* self, REFIID iid, void** out);
ULONG STDMETHODCALLTYPE report_add_ref(error_report* self) { return add_ref(self->count); }
ULONG STDMETHODCALLTYPE report_release(error_report* self) {
  // SIM_EVENT_NONE keeps these releases out of the event log, but `live` still counts them.
  return release(self->count, SIM_EVENT_NONE, self);
}
// One table serves both interfaces. Slots 0-2 are IUnknown; slots 3-7 cover the five methods of
// IErrorInfo and, in the first two of them, those of IRestrictedErrorInfo.
const method report_vtable[] = {
    reinterpret_cast<method>(report_query),    reinterpret_cast<method>(report_add_ref),
    reinterpret_cast<method>(report_release),  reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(not_implemented), reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(not_implemented), reinterpret_cast<method>(not_implemented),
};
HRESULT STDMETHODCALLTYPE report_query(error_report* self, REFIID iid, void** out) {
  // A query for the restricted interface is what counts as taking the report. Queries for IUnknown
  // or IErrorInfo are answered without an event.
  if (same(iid, iid_restricted_error_info)) {
    record(self->path == SIM_PATH_REGISTERED ? SIM_EVENT_REGISTERED_REPORT_TAKEN
                                             : SIM_EVENT_NAMESPACE_REPORT_TAKEN);
  }
  if (same(iid, iid_unknown) || same(iid, iid_error_info) || same(iid, iid_restricted_error_info)) {
    report_add_ref(self);
    *out = self;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

void leave_report(sim_path path) {
  // The block is not zeroed, so each field must be set before the report is handed to COM.
  auto* report = static_cast<error_report*>(HeapAlloc(GetProcessHeap(), 0, sizeof(error_report)));
  report->vtable = report_vtable;
  report->count = first_reference(SIM_OBJECT_ERROR_REPORT);
  report->path = path;
  set_error_info(report);
  // Gives up the creator's reference and leaves the one COM took: the count goes from 1 to 2 and
  // back to 1. Without this the report would outlive its use and stay in `live`.
  report_release(report);
}

// Package: IPackage and IPackage8.
struct package {
  // At offset 0, so a pointer to this interface is also the address of the object, the one
  // HeapFree needs.
  const method* package_vtable;
  // The IPackage8 pointer is the address of this field, one pointer size into the object;
  // package_of takes that offset off again.
  const method* package8_vtable;
  ref_count count;
};

package* package_of(void* interface_pointer, bool through_package8) {
  // On a 64-bit build an IPackage8 pointer is the object plus 8, so 8 is subtracted; an IPackage
  // pointer is used as it is. A wrong flag would make the count land on other memory.
  return reinterpret_cast<package*>(static_cast<char*>(interface_pointer) -
                                    (through_package8 ? offsetof(package, package8_vtable) : 0));
}

ULONG add_ref_package(package* self) { return add_ref(self->count); }
// The flag picks only the recorded event; both interfaces lower the same count.
ULONG release_package(package* self, bool through_package8) {
  return release(self->count,
                 through_package8 ? SIM_EVENT_RELEASE_PACKAGE8 : SIM_EVENT_RELEASE_PACKAGE, self);
}
HRESULT query_package(package* self, REFIID iid, void** out) {
  if (same(iid, iid_package8)) {
    // Recorded before the scenario decides, so queries that fail are counted as well.
    record(SIM_EVENT_QUERY_PACKAGE8);
    if (HRESULT result; ends_here(SIM_STEP_PACKAGE8, &result)) {
      *out = nullptr;
      return result;
    }
    add_ref_package(self);
    *out = &self->package8_vtable;
    return succeeded(SIM_STEP_PACKAGE8);
  }
  // IUnknown gives the same pointer whichever interface was asked, as COM's identity rule
  // requires.
  if (same(iid, iid_unknown) || same(iid, iid_inspectable) || same(iid, iid_package)) {
    add_ref_package(self);
    *out = &self->package_vtable;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE package_query(void* self, REFIID iid, void** out) {
  return query_package(package_of(self, false), iid, out);
}
ULONG STDMETHODCALLTYPE package_add_ref(void* self) {
  return add_ref_package(package_of(self, false));
}
ULONG STDMETHODCALLTYPE package_release(void* self) {
  return release_package(package_of(self, false), false);
}
// `self` points at the second vtable field here, so the package8_* entries pass true and the
// package_* entries pass false.
HRESULT STDMETHODCALLTYPE package8_query(void* self, REFIID iid, void** out) {
  return query_package(package_of(self, true), iid, out);
}
ULONG STDMETHODCALLTYPE package8_add_ref(void* self) {
  return add_ref_package(package_of(self, true));
}
ULONG STDMETHODCALLTYPE package8_release(void* self) {
  return release_package(package_of(self, true), true);
}

HRESULT STDMETHODCALLTYPE package8_installed_path(void*, hstring* path) {
  // The object itself is not used: every package reports the path that the scenario holds at the
  // time of the call.
  record(SIM_EVENT_INSTALLED_PATH);
  *path = nullptr;
  if (HRESULT result; ends_here(SIM_STEP_INSTALLED_PATH, &result)) {
    return result;  // no object: the null string
  }
  // Success with a null HSTRING, which the Windows Runtime treats as the empty string. A scripted
  // failure of this step has already returned above.
  if (state.null_path) {
    return succeeded(SIM_STEP_INSTALLED_PATH);
  }
  if (state.cheap) {
    *path = cheap.path;
    return S_OK;
  }
  const HRESULT created = create_string(state.path, state.path_units, path);
  // A real failure to create the string wins over the scenario's success code, since there is then
  // no string to go with it.
  return created < 0 ? created : succeeded(SIM_STEP_INSTALLED_PATH);
}

// Slots: IUnknown 0-2, IInspectable 3-5, IPackage 6-9.
const method package_vtable[] = {
    reinterpret_cast<method>(package_query),   reinterpret_cast<method>(package_add_ref),
    reinterpret_cast<method>(package_release), reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(not_implemented), reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(not_implemented), reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(not_implemented), reinterpret_cast<method>(not_implemented),
};
// Slots: IUnknown 0-2, IInspectable 3-5, IPackage8 6-9 (InstalledPath is 9).
const method package8_vtable[] = {
    reinterpret_cast<method>(package8_query),   reinterpret_cast<method>(package8_add_ref),
    reinterpret_cast<method>(package8_release), reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(not_implemented),  reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(not_implemented),  reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(not_implemented),  reinterpret_cast<method>(package8_installed_path),
};

// Package factory: IActivationFactory and IPackageStatics, agile on demand.
struct package_factory {
  const method* activation_vtable;
  const method* statics_vtable;
  ref_count count;
  // Remembered from creation, so that a failure of the later statics query is reported against the
  // path that made this factory.
  sim_path path;
};

package_factory* factory_of(void* interface_pointer, bool through_statics) {
  return reinterpret_cast<package_factory*>(
      static_cast<char*>(interface_pointer) -
      (through_statics ? offsetof(package_factory, statics_vtable) : 0));
}
ULONG add_ref_factory(package_factory* self) { return add_ref(self->count); }
// Both interfaces record the same release event, unlike the package, which tells its two apart.
ULONG release_factory(package_factory* self) {
  return release(self->count, SIM_EVENT_RELEASE_PACKAGE_FACTORY, self);
}
HRESULT query_factory(package_factory* self, REFIID iid, void** out) {
  *out = nullptr;
  if (same(iid, iid_package_statics)) {
    // The package factory step takes effect at this query and not in get_activation_factory. A
    // caller that is due to fail has therefore already received the activation factory and must
    // still release it.
    if (HRESULT result; ends_here(SIM_STEP_PACKAGE_FACTORY, &result)) {
      if (result < 0 && state.failure_reports) {
        leave_report(self->path);
      }
      return result;
    }
    add_ref_factory(self);
    *out = &self->statics_vtable;
    return succeeded(SIM_STEP_PACKAGE_FACTORY);
  }
  // With `agile` off, the factory refuses IAgileObject, which is how COM callers find out that an
  // object may not be shared freely between apartments.
  if (same(iid, iid_agile) && !state.agile) {
    return E_NOINTERFACE;
  }
  if (same(iid, iid_unknown) || same(iid, iid_inspectable) || same(iid, iid_activation_factory) ||
      same(iid, iid_agile)) {
    add_ref_factory(self);
    *out = &self->activation_vtable;
    return S_OK;
  }
  return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE activation_query(void* self, REFIID iid, void** out) {
  return query_factory(factory_of(self, false), iid, out);
}
ULONG STDMETHODCALLTYPE activation_add_ref(void* self) {
  return add_ref_factory(factory_of(self, false));
}
ULONG STDMETHODCALLTYPE activation_release(void* self) {
  return release_factory(factory_of(self, false));
}
// Reached through the second vtable field, hence the true; the activation_* entries use the first
// one.
HRESULT STDMETHODCALLTYPE statics_query(void* self, REFIID iid, void** out) {
  return query_factory(factory_of(self, true), iid, out);
}
ULONG STDMETHODCALLTYPE statics_add_ref(void* self) {
  return add_ref_factory(factory_of(self, true));
}
ULONG STDMETHODCALLTYPE statics_release(void* self) {
  return release_factory(factory_of(self, true));
}

HRESULT STDMETHODCALLTYPE statics_current(void*, void** current) {
  record(SIM_EVENT_CURRENT);
  *current = nullptr;
  if (HRESULT result; ends_here(SIM_STEP_CURRENT, &result)) {
    return result;
  }
  // Stands after the scenario check, so scripted failures still work on the cheap platform.
  if (state.cheap) {
    *current = cheap.package;
    return S_OK;
  }
  // Each call makes a new package with one reference for the caller; nothing is cached. All three
  // fields are set because the block is not zeroed.
  auto* made = static_cast<package*>(HeapAlloc(GetProcessHeap(), 0, sizeof(package)));
  made->package_vtable = package_vtable;
  made->package8_vtable = package8_vtable;
  made->count = first_reference(SIM_OBJECT_PACKAGE);
  *current = &made->package_vtable;
  return succeeded(SIM_STEP_CURRENT);
}

// Slot 6 would be ActivateInstance and answers E_NOTIMPL; packages come only from the statics.
const method activation_vtable[] = {
    reinterpret_cast<method>(activation_query),   reinterpret_cast<method>(activation_add_ref),
    reinterpret_cast<method>(activation_release), reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(not_implemented),    reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(not_implemented),
};
// Slots: IUnknown 0-2, IInspectable 3-5, IPackageStatics 6 (Current).
const method statics_vtable[] = {
    reinterpret_cast<method>(statics_query),   reinterpret_cast<method>(statics_add_ref),
    reinterpret_cast<method>(statics_release), reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(not_implemented), reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(statics_current),
};

// --- Windows.Graphics.Display.Core.HdmiDisplayInformation ------------------

struct counted {
  // The common head of the display objects. It must be the first member of each, because the same
  // address serves as interface pointer, as `counted*` and as the block given to HeapFree.
  const method* vtable;
  ref_count count;
  // Stored per object so that one release function serves several types; the static cheap objects
  // carry SIM_EVENT_NONE.
  sim_event release_event;
};

ULONG STDMETHODCALLTYPE counted_add_ref(counted* self) { return add_ref(self->count); }
ULONG STDMETHODCALLTYPE counted_release(counted* self) {
  return release(self->count, self->release_event, self);
}

template <typename T>
T* make_counted(const method* vtable, sim_object kind, sim_event release_event) {
  // Zeroed memory gives the fields behind `base`, such as `modes_given`, their starting value; the
  // caller fills in the rest.
  auto* made = static_cast<T*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(T)));
  made->base = {vtable, first_reference(kind), release_event};
  return made;
}

// `own` is the one interface that is special to the caller's type. All answers are the same
// pointer, since these objects have a single vtable.
HRESULT query_counted(counted* self, REFIID iid, const GUID& own, void** out) {
  if (same(iid, iid_unknown) || same(iid, iid_inspectable) || same(iid, own)) {
    counted_add_ref(self);
    *out = self;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

constexpr GUID iid_display_mode = {
    0x0C06D5AD, 0x1B90, 0x4F51, {0x99, 0x81, 0xEF, 0x5A, 0x1C, 0x0D, 0xDF, 0x66}};
constexpr GUID iid_display_information = {
    0x130B3C0A, 0xF565, 0x476E, {0xAB, 0xD5, 0xEA, 0x05, 0xAE, 0xE7, 0x4C, 0x69}};
constexpr GUID iid_display_statics = {
    0x6CE6B260, 0xF42A, 0x4A15, {0x91, 0x4C, 0x7B, 0x8E, 0x2A, 0x5A, 0x65, 0xDF}};

struct display_mode {
  counted base;
  // Copied when the mode is made, so later changes to the scenario do not alter a mode already
  // handed out.
  sim_display_mode values;
};

template <typename T>
HRESULT read_value(sim_step step, sim_event event, T value, T* out) {
  // For a step set to give no object, the read reports success with the value 0, as ends_here then
  // returns S_OK and `*out` is cleared.
  record(event);
  if (HRESULT result; ends_here(step, &result)) {
    *out = T{};
    return result;
  }
  *out = value;
  return succeeded(step);
}

HRESULT STDMETHODCALLTYPE mode_query(display_mode* self, REFIID iid, void** out) {
  return query_counted(&self->base, iid, iid_display_mode, out);
}
HRESULT STDMETHODCALLTYPE mode_width(display_mode* self, UINT32* value) {
  return read_value(SIM_STEP_WIDTH, SIM_EVENT_READ_WIDTH, self->values.width, value);
}
HRESULT STDMETHODCALLTYPE mode_height(display_mode* self, UINT32* value) {
  return read_value(SIM_STEP_HEIGHT, SIM_EVENT_READ_HEIGHT, self->values.height, value);
}
HRESULT STDMETHODCALLTYPE mode_refresh_rate(display_mode* self, double* value) {
  return read_value(SIM_STEP_REFRESH_RATE, SIM_EVENT_READ_REFRESH_RATE, self->values.refresh_rate,
                    value);
}
// Slots: IUnknown 0-2, IInspectable 3-5, IHdmiDisplayMode 6 width, 7 height, 8 rate.
const method mode_vtable[] = {
    reinterpret_cast<method>(mode_query),        reinterpret_cast<method>(counted_add_ref),
    reinterpret_cast<method>(counted_release),   reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(not_implemented),   reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(mode_width),        reinterpret_cast<method>(mode_height),
    reinterpret_cast<method>(mode_refresh_rate),
};

struct display_information {
  counted base;
  // Numbers the information objects from 1 in the order they are made; tagged modes carry it in
  // their size.
  LONG serial;
  // How many modes this object has given out, so each object goes through the shared list from its
  // start.
  volatile LONG modes_given;
};

HRESULT STDMETHODCALLTYPE information_query(display_information* self, REFIID iid, void** out) {
  return query_counted(&self->base, iid, iid_display_information, out);
}
HRESULT STDMETHODCALLTYPE information_current_mode(display_information* self, void** mode) {
  record(SIM_EVENT_CURRENT_DISPLAY_MODE);
  *mode = nullptr;
  if (HRESULT result; ends_here(SIM_STEP_CURRENT_DISPLAY_MODE, &result)) {
    return result;
  }
  if (state.cheap) {
    *mode = cheap.display_mode;
    return S_OK;
  }
  // The atomic increment gives each call its own index. With three modes in the list, the calls
  // get modes 0, 1, 2 and then 0 again; a call that uses the thread's own mode advances the index
  // too.
  const LONG n = InterlockedIncrement(&self->modes_given) - 1;
  auto* made = make_counted<display_mode>(mode_vtable, SIM_OBJECT_DISPLAY_MODE,
                                          SIM_EVENT_RELEASE_DISPLAY_MODE);
  made->values = this_thread_scenario.own_mode
                     ? this_thread_scenario.mode
                     : state.modes[static_cast<uint32_t>(n) % state.mode_count];
  // Marks which information object a mode came from: 3840 x 2160 from serial 2 reads as 3842 x
  // 2162. A width and height with different offsets therefore come from different objects.
  if (state.tagged_modes) {
    made->values.width += static_cast<uint32_t>(self->serial);
    made->values.height += static_cast<uint32_t>(self->serial);
  }
  *mode = made;
  return succeeded(SIM_STEP_CURRENT_DISPLAY_MODE);
}
// Slots: IUnknown 0-2, IInspectable 3-5, IHdmiDisplayInformation 6 supported modes, 7 current mode.
const method information_vtable[] = {
    reinterpret_cast<method>(information_query), reinterpret_cast<method>(counted_add_ref),
    reinterpret_cast<method>(counted_release),   reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(not_implemented),   reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(not_implemented),   reinterpret_cast<method>(information_current_mode),
};

// The display factory: one vtable serves IActivationFactory and the statics,
// whose only own slot (6) is ActivateInstance on the one and
// GetForCurrentView on the other; ActivateInstance is never called.
struct display_factory {
  counted base;
};

HRESULT STDMETHODCALLTYPE display_factory_query(display_factory* self, REFIID iid, void** out) {
  *out = nullptr;
  if (same(iid, iid_display_statics)) {
    // As with the package, the scripted failure strikes when the statics are queried, after the
    // factory itself has been handed out.
    if (HRESULT result; ends_here(SIM_STEP_DISPLAY_FACTORY, &result)) {
      return result;
    }
    counted_add_ref(&self->base);
    *out = self;
    return succeeded(SIM_STEP_DISPLAY_FACTORY);
  }
  if (same(iid, iid_agile) && !state.agile) {
    return E_NOINTERFACE;
  }
  if (same(iid, iid_agile) || same(iid, iid_activation_factory)) {
    counted_add_ref(&self->base);
    *out = self;
    return S_OK;
  }
  // IUnknown is passed as the own interface because nothing special is left: only IUnknown and
  // IInspectable can still succeed here.
  return query_counted(&self->base, iid, iid_unknown, out);
}
HRESULT STDMETHODCALLTYPE display_factory_for_current_view(display_factory*, void** information) {
  record(SIM_EVENT_FOR_CURRENT_VIEW);
  *information = nullptr;
  if (HRESULT result; ends_here(SIM_STEP_FOR_CURRENT_VIEW, &result)) {
    return result;
  }
  // As the platform's "for current view" objects: only the view's own thread
  // gets one.
  if (state.view_thread != 0 && GetCurrentThreadId() != state.view_thread) {
    // Checked after the scenario, so a scripted result for this step wins even on a thread without
    // the view.
    return element_not_found;
  }
  if (state.cheap) {
    *information = cheap.display_information;
    return S_OK;
  }
  auto* made = make_counted<display_information>(information_vtable, SIM_OBJECT_DISPLAY_INFORMATION,
                                                 SIM_EVENT_RELEASE_DISPLAY_INFORMATION);
  // The increment returns the new value, so the first object gets serial 1 and a tagged mode
  // always differs from its untagged size until the counter wraps.
  made->serial = InterlockedIncrement(&display_serial);
  *information = made;
  return succeeded(SIM_STEP_FOR_CURRENT_VIEW);
}
const method display_factory_vtable[] = {
    reinterpret_cast<method>(display_factory_query),
    reinterpret_cast<method>(counted_add_ref),
    reinterpret_cast<method>(counted_release),
    reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(not_implemented),
    reinterpret_cast<method>(display_factory_for_current_view),
};

void* make_display_factory() {
  return make_counted<display_factory>(display_factory_vtable, SIM_OBJECT_DISPLAY_FACTORY,
                                       SIM_EVENT_RELEASE_DISPLAY_FACTORY);
}

// The lengths are compared first, so a name that merely starts with the expected text does not
// match, and wmemcmp stays within both strings.
bool is_class(hstring name, const wchar_t* expected) {
  UINT32 length = 0;
  const wchar_t* text = string_text(name, &length);
  return length == wcslen(expected) && wmemcmp(text, expected, length) == 0;
}

// Holds each activating thread until enough of them have arrived, so that several get factories at
// once. With a count of 2 the first thread sleeps, the second raises `arrived` to 2, and both go
// on.
void meet_rendezvous() {
  if (state.rendezvous <= 0) {
    return;
  }
  InterlockedIncrement(&arrived);
  const ULONGLONG deadline = GetTickCount64() + 10000;
  // `arrived` is not lowered here, so threads that come after the meeting pass straight through.
  // After ten seconds a thread goes on alone.
  while (arrived < state.rendezvous && GetTickCount64() < deadline) {
    Sleep(1);
  }
}

// Both the exported entry point and the simulated libraries end here; `path` says which. The
// checks run in the order apartment, path, class name, and the factory comes back with one
// reference owned by the caller.
HRESULT get_activation_factory(hstring name, void** factory, sim_path path) {
  *factory = nullptr;
  // Skips counters and apartment check alike, and takes any name other than the package class for
  // the display class.
  if (state.cheap) {
    *factory = is_class(name, L"Windows.ApplicationModel.Package") ? cheap.package_factory
                                                                   : cheap.display_factory;
    return S_OK;
  }
  InterlockedIncrement(&requests[path]);
  // The platform refuses a thread without an apartment before it even looks
  // the class up.
  if (state.require_apartment && !has_apartment()) {
    return not_initialised;
  }
  if (!state.answers[path]) {
    return class_not_registered;
  }
  const bool package_class = is_class(name, L"Windows.ApplicationModel.Package");
  if (!package_class && !is_class(name, L"Windows.Graphics.Display.Core.HdmiDisplayInformation")) {
    return class_not_available;
  }
  // Placed after the refusals, so only threads that will really get a factory count towards the
  // meeting.
  meet_rendezvous();
  if (!package_class) {
    InterlockedIncrement(&activations[path]);
    *factory = make_display_factory();
    newest_display_factory = *factory;
    return S_OK;
  }
  // The block is not zeroed, so all four fields are set before the pointer is given out.
  auto* made =
      static_cast<package_factory*>(HeapAlloc(GetProcessHeap(), 0, sizeof(package_factory)));
  made->activation_vtable = activation_vtable;
  made->statics_vtable = statics_vtable;
  made->count = first_reference(SIM_OBJECT_PACKAGE_FACTORY);
  made->path = path;
  InterlockedIncrement(&activations[path]);
  *factory = &made->activation_vtable;
  newest_package_factory = *factory;
  return S_OK;
}

// Devices as a person would meet them, chosen by name in UWPSIM_SCENARIO for
// programs that only know the library's own header (the probe, the demo).
void apply_named_scenario() {
  wchar_t name[64] = L"";
  const DWORD length = GetEnvironmentVariableW(L"UWPSIM_SCENARIO", name, 64);
  // On success the length excludes the terminator; if the buffer is too small, the call returns
  // the size it needs. So 0 means unset or empty, 64 or more means the name did not fit, and both
  // keep the default scenario.
  if (length == 0 || length >= 64) {
    return;
  }
  static const wchar_t console_path[] =
      L"C:\\Program Files\\WindowsApps\\Contoso.Jeu-\u00C9t\u00E9_1.2.0.0_x64__8wekyb3d8bbwe";
  if (wcscmp(name, L"console") == 0) {
    sim_set_install_path(console_path, static_cast<uint32_t>(wcslen(console_path)));
  } else if (wcscmp(name, L"desktop") == 0) {
    // The request for the current view succeeds but gives a null object.
    sim_no_object(SIM_STEP_FOR_CURRENT_VIEW);
  } else if (wcscmp(name, L"no-identity") == 0) {
    // The cast makes the code negative, so requests for the current package fail with it from the
    // first one on.
    sim_fail(SIM_STEP_CURRENT, static_cast<int32_t>(0x80073D54));
  } else if (wcscmp(name, L"long-path") == 0) {
    static wchar_t long_path[1100];
    wcscpy(long_path, L"C:\\Program Files\\WindowsApps\\Contoso.Game_1.0.0.0_x64__8wekyb3d8bbwe\\");
    // The prefix is 69 units long, so indexes 69 to 1098 are filled, starting with 'r' because 69
    // % 26 is 17. The last of the 1100 elements stays zero from static initialisation and ends the
    // string.
    for (size_t i = wcslen(long_path); i < 1099; ++i) {
      long_path[i] = L'a' + static_cast<wchar_t>(i % 26);
    }
    sim_set_install_path(long_path, 1099);
  }
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    // Both events are manual-reset and start unsignalled: a signal stays on until
    // sim_hold_next_on_this_thread clears it, so it is not lost if the other side starts waiting
    // late.
    held_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    release_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Runs while the DLL is loading, so a program can still override the named scenario with later
    // sim_* calls. The setters it uses only write memory and load no other library.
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

// Returns 1 if the library can be loaded. Only an absent one is noted here; a present one is noted
// when it is asked for a factory, so an attach followed by one request leaves a single entry.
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
  // This refusal comes from the library itself, so it is not counted in `requests` for the
  // namespace path.
  if (library_roles[library] == SIM_LIBRARY_REFUSES) {
    *factory = nullptr;
    return class_not_registered;
  }
  return get_activation_factory(name, factory, SIM_PATH_NAMESPACE_DLL);
}
void sim_set_library_role(sim_library library, sim_library_role role) {
  library_roles[library] = role;
}
// Copies the oldest entries first, up to `capacity`, but returns how many were kept. The result
// can exceed `capacity`, and a capacity of 0 just asks for the number.
uint32_t sim_libraries_asked(sim_library* asked, uint32_t capacity) {
  const uint32_t total = static_cast<uint32_t>(libraries_asked_count);
  const uint32_t kept = total < max_events ? total : max_events;
  for (uint32_t i = 0; i < kept && i < capacity; ++i) {
    asked[i] = libraries_asked[i];
  }
  return kept;
}

// `count` is in UTF-16 units and longer paths are cut. No terminator is stored, because the length
// travels with the text, and a null path set earlier is cancelled.
void sim_set_install_path(const wchar_t* units, uint32_t count) {
  if (count > max_path_units) {
    count = max_path_units;
  }
  memcpy(state.path, units, count * sizeof(wchar_t));
  state.path_units = count;
  state.null_path = false;
}
void sim_set_null_install_path(void) { state.null_path = true; }
void sim_fail(sim_step step, int32_t result) {
  state.fail[step] = result;
  // A negative result leaves the countdown alone, since sim_fail_after has set it just before
  // calling here. A result of 0 or more clears it, so 0 brings the step back to plain success.
  if (result >= 0) {
    successes_left[step] = 0;
  }
  state.no_object[step] = false;
}
void sim_no_object(sim_step step) { sim_no_object_after(step, 0); }
// Clears any scripted result, since a step has either a failure or a missing object. With 2
// successes, two requests get objects and the later ones get none.
void sim_no_object_after(sim_step step, uint32_t successes) {
  state.fail[step] = 0;
  successes_left[step] = static_cast<LONG>(successes);
  state.no_object[step] = true;
}
void sim_fail_after(sim_step step, int32_t result, uint32_t successes) {
  // Set before sim_fail turns the failure on, so a request arriving in between cannot fail early
  // on an old countdown.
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
// Null returns the thread to the shared list; otherwise the mode is copied, so the caller's need
// not stay alive.
void sim_set_display_mode_on_this_thread(const sim_display_mode* mode) {
  this_thread_scenario.own_mode = mode != nullptr;
  if (mode != nullptr) {
    this_thread_scenario.mode = *mode;
  }
}
// Call it on the thread that is to stop, before its request. Another thread then calls
// sim_wait_until_held, does its work and calls sim_release_held. Both events are reset first, as
// signals left from an earlier hold would let the threads run through.
void sim_hold_next_on_this_thread(sim_step step) {
  ResetEvent(held_event);
  ResetEvent(release_event);
  this_thread_scenario.hold_armed = true;
  this_thread_scenario.hold_step = step;
}
// Returns 0 if no thread reached its hold within ten seconds, so a test should check the result.
int sim_wait_until_held(void) { return WaitForSingleObject(held_event, 10000) == WAIT_OBJECT_0; }
void sim_release_held(void) { SetEvent(release_event); }
void sim_set_tagged_modes(int tagged) { state.tagged_modes = tagged != 0; }
// A negative result fails the request; any other makes it succeed without an object. A second call
// replaces a failure that is still armed.
void sim_fail_next_on_this_thread(sim_step step, int32_t result) {
  this_thread = {true, step, result};
}
// Still 1 after a call means that the armed step was not requested on this thread.
int sim_armed_on_this_thread(void) { return this_thread.armed ? 1 : 0; }
void sim_disarm_this_thread(void) { this_thread.armed = false; }
void* sim_newest_factory(sim_object object) {
  return object == SIM_OBJECT_PACKAGE_FACTORY ? newest_package_factory : newest_display_factory;
}

// Set the path and the modes before the first call: the static objects are built once, and the
// mode copies the first list entry at that moment. Their counts are written directly, not by
// first_reference, so `live` does not include them.
void sim_set_cheap(void) {
  // Never counted, never freed: the cheap platform hands these out for good.
  static package package_object = {package_vtable, package8_vtable, {1, SIM_OBJECT_PACKAGE}};
  static package_factory package_factory_object = {
      activation_vtable, statics_vtable, {1, SIM_OBJECT_PACKAGE_FACTORY}, SIM_PATH_REGISTERED};
  static display_factory display_factory_object = {
      {display_factory_vtable, {1, SIM_OBJECT_DISPLAY_FACTORY}, SIM_EVENT_NONE}};
  static display_information information_object = {
      {information_vtable, {1, SIM_OBJECT_DISPLAY_INFORMATION}, SIM_EVENT_NONE}, 1, 0};
  static display_mode mode_object = {{mode_vtable, {1, SIM_OBJECT_DISPLAY_MODE}, SIM_EVENT_NONE},
                                     state.modes[0]};
  // Static because the string reference lives inside this header, so the header must last as long
  // as the handle.
  static char path_header[64];  // room for any runtime's string reference header
  static auto create_reference = combase<HRESULT(WINAPI*)(const wchar_t*, UINT32, void*, hstring*)>(
      "WindowsCreateStringReference");
  state.path[state.path_units] = L'\0';
  // A string reference does not copy: it points into state.path and keeps this length, so the text
  // must not change while the cheap path is in use.
  create_reference(state.path, state.path_units, path_header, &cheap.path);
  cheap.package_factory = &package_factory_object.activation_vtable;
  cheap.package = &package_object.package_vtable;
  cheap.display_factory = &display_factory_object;
  cheap.display_information = &information_object;
  cheap.display_mode = &mode_object;
  // Set last, once the pointers that the cheap branches hand out are filled in. Nothing in this
  // interface turns it off again.
  state.cheap = true;
}
void sim_set_view_thread(uint32_t thread_id) { state.view_thread = thread_id; }
void sim_set_agile(int agile) { state.agile = agile != 0; }
void sim_set_require_apartment(int required) { state.require_apartment = required != 0; }
void sim_set_answers(sim_path path, int answers) { state.answers[path] = answers != 0; }
void sim_set_failure_reports(int reports) { state.failure_reports = reports != 0; }
// Resets the arrivals first, since a count left from an earlier meeting would let the new threads
// through at once.
void sim_set_activation_rendezvous(int32_t count) {
  arrived = 0;
  state.rendezvous = count;
}

uint32_t sim_activation_requests(sim_path path) { return static_cast<uint32_t>(requests[path]); }
uint32_t sim_activations(sim_path path) { return static_cast<uint32_t>(activations[path]); }
uint32_t sim_count(sim_event event) { return static_cast<uint32_t>(counts[event]); }
// References still held on objects of this kind, so a test for leaks expects 0 here after the
// library has let go.
int32_t sim_live_references(sim_object object) { return live[object]; }
// Events come in the order their slots were claimed. As with sim_libraries_asked, the result is
// the number kept and may exceed `capacity`.
uint32_t sim_events(sim_event* events, uint32_t capacity) {
  const uint32_t total = static_cast<uint32_t>(event_total);
  const uint32_t kept = total < max_events ? total : max_events;
  for (uint32_t i = 0; i < kept && i < capacity; ++i) {
    events[i] = event_log[i];
  }
  return kept;
}
// Restarts the log at its first slot. The totals behind sim_count and the live references carry
// on, so compare those before and after a step.
void sim_clear_events(void) { event_total = 0; }

}  // extern "C"
