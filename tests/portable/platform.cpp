// The stand-in platform (see platform.h), written from what Windows documents
// of each function. Shared by threads without ordering them: a race of the
// library's stays a race here, for ThreadSanitizer to see.
#include "platform.h"

#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "runtime/abi.h"

namespace platform {
namespace {

using namespace uwpinfo::abi;

// A value threads share with no ordering: relaxed loads, stores and
// increments only.
template <typename T>
class relaxed {
 public:
  // Implicit, so the counters and flags below read like plain values while each access stays
  // atomic.
  operator T() const { return value_.load(std::memory_order_relaxed); }
  relaxed& operator=(T value) {
    value_.store(value, std::memory_order_relaxed);
    return *this;
  }
  // fetch_add returns the old value, so adding 1 gives the new one. Two threads incrementing at
  // once each get a different number, which the failure limit in asked() relies on.
  T operator++() { return value_.fetch_add(1, std::memory_order_relaxed) + 1; }
  T operator--() { return value_.fetch_sub(1, std::memory_order_relaxed) - 1; }

 private:
  std::atomic<T> value_{};
};

// Plain and unlocked, unlike the counters: asked() reads it on whichever thread makes a request,
// so a change made while other threads make requests needs ordering from the test.
script current_script;
relaxed<uint32_t> request_counts[static_cast<int>(step::count)];
// Counts requests for the failing step, including those past fail_times that then succeed.
// Requests for other steps leave it alone.
relaxed<uint32_t> failures_made;
relaxed<uint32_t> originated;
// Objects alive by kind: factories and error reports apart from the rest.
enum kind { plain, factory, error_report };
// Indexed by kind. Strings handed out and report descriptions count as plain, next to the ordinary
// objects.
relaxed<int> alive[3];

// One line for each LoadLibraryExW call of this thread, until take_libraries_asked() empties it.
thread_local std::string libraries_asked;
relaxed<bool> apartment;
thread_local DWORD last_error = 0;
// Owns one reference when not null. Writes go through put_error_info(), which keeps the counts
// right, except in get_error_info(), which passes the reference on to its caller.
thread_local IUnknown* error_info = nullptr;
// Added to the width and height read on this thread, so the same display mode gives different
// sizes to threads with different tags.
thread_local uint32_t display_tag = 0;

// The loader's lock, and what a DLL's start-up writes under it: Windows'
// loader orders a module's start before what its loader calls return, and
// nothing else orders it for a thread that calls the module through an
// address another thread looked up.
std::mutex loader_lock;
// Written under loader_lock but read by started() without it. A plain bool, so that an unordered
// read counts as a data race; an atomic would hide it.
bool combase_started = false;
// Aborts when an entry point runs before its module was loaded. It must not take loader_lock: that
// would supply the very ordering a caller has to bring itself.
void started(const bool& module) {
  if (!module) {
    abort();
  }
}

bool same(const GUID& a, const GUID& b) { return memcmp(&a, &b, sizeof a) == 0; }
constexpr GUID iid_IUnknown = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID iid_IInspectable = {
    0xAF86E2E0, 0xB12D, 0x4C6A, {0x9C, 0x5A, 0xD7, 0xAA, 0x65, 0x10, 0x1E, 0x90}};
constexpr GUID iid_IErrorInfo = {
    0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

// A request of `which`: counted, and failing as the script says (1: give no
// object).
void leave_report(HRESULT code);
// Returns 0 to go on, a negative code to fail, or a positive one to succeed with no object. With
// fail_times 2, the first two requests for the failing step get the scripted result and the third
// gets 0.
HRESULT asked(step which) {
  ++request_counts[static_cast<int>(which)];
  // The hook runs after the count, so it sees its own request included, and before the last-error
  // write, so an error code it sets does not survive.
  if (current_script.before != nullptr) {
    current_script.before(which);
  }
  // Every request changes the last-error value, as the platform's do.
  last_error = 0x4E554C4C;
  // The order of the two tests matters: failures_made may move only when the step matches, or
  // other steps would use up the scripted failures.
  if (current_script.failing != which || ++failures_made > current_script.fail_times) {
    return 0;
  }
  // Only a negative code is a failure, so a "no object" answer leaves no report.
  if (current_script.fail_with < 0 && current_script.failure_reports) {
    leave_report(current_script.fail_with);
  }
  // A fail_with of 0 would read as plain success, so it becomes 1.
  return current_script.fail_with != 0 ? current_script.fail_with : 1;
}

// A string as the runtime hands one out: its units end right before a
// no-access page. A reference lives in the caller's header instead.
struct string_instance {
  // Tells windows_delete_string() whether there is anything to free: a reference has no memory of
  // its own.
  uint32_t magic;
  uint32_t length;
  const wchar_t* units;
  char* memory;
};
constexpr uint32_t owned_magic = 0x53545247;
constexpr uint32_t reference_magic = 0x52454652;
// windows_create_string_reference() builds the instance inside the caller's header, so a field
// added here must still fit there.
static_assert(sizeof(string_instance) <= sizeof(hstring_header));

// Empty text becomes a null handle, which string_units() reads back as length 0. Other text gets
// two allocations, the guarded block and the instance, which windows_delete_string() frees
// together.
hstring new_string(const std::u16string& text) {
  if (text.empty()) {
    return nullptr;
  }
  // Sized in wchar_t but copied from char16_t, so the copy relies on wchar_t being two bytes wide.
  const size_t bytes = text.size() * sizeof(wchar_t);
  // With string_shift 0 the last unit touches the no-access page; a larger shift puts that many
  // filler bytes in between.
  char* memory = guarded(bytes, current_script.string_shift);
  memcpy(memory, text.data(), bytes);
  auto* instance = new string_instance{owned_magic, static_cast<uint32_t>(text.size()),
                                       reinterpret_cast<const wchar_t*>(memory), memory};
  ++alive[plain];
  return reinterpret_cast<hstring>(instance);
}

// A counted object that answers for the interfaces `answers` accepts.
template <typename Interface, kind Kind = plain>
struct object : Interface {
  // Starts at 1: the creator's reference, which goes to whoever receives the object. Not atomic,
  // so threads sharing an object must order their own AddRef and Release calls.
  ULONG count = 1;
  object() { ++alive[Kind]; }
  // Virtual because Release() deletes through this base, and the derived object must be destroyed
  // whole.
  virtual ~object() { --alive[Kind]; }
  // Returns a pointer without counting it; QueryInterface() adds the reference. Overrides handle
  // their own interfaces and may fall back to this one.
  virtual void* interface_for(const GUID& iid) {
    return same(iid, iid_IUnknown) || same(iid, iid_IInspectable) ? static_cast<Interface*>(this)
                                                                  : nullptr;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(const IID& iid, void** out) override {
    *out = interface_for(iid);
    // A refused interface leaves null in `out` and the count unchanged.
    if (*out == nullptr) {
      return e_nointerface;
    }
    ++count;
    return 0;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count; }
  ULONG STDMETHODCALLTYPE Release() override {
    // Kept in a local because the member is gone once the object deletes itself.
    const ULONG left = --count;
    if (left == 0) {
      delete this;
    }
    return left;
  }
};

template <typename Interface, kind Kind = plain>
struct inspectable : object<Interface, Kind> {
  HRESULT STDMETHODCALLTYPE GetIids(ULONG*, GUID**) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(hstring*) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE GetTrustLevel(int*) override { return E_FAIL; }
};

// A second interface of `Outer`'s object, which counts and answers for it.
template <typename Interface, typename Outer>
struct part : Interface {
  // Uncounted: the part is a member of the object it points to and lives exactly as long. The
  // owner's constructor must set it before the part is handed out.
  Outer* outer;
  HRESULT STDMETHODCALLTYPE QueryInterface(const IID& iid, void** out) override {
    // Forwarded so that both interfaces give the same IUnknown pointer, by which COM tells whether
    // two pointers are one object.
    return outer->QueryInterface(iid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return outer->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return outer->Release(); }
  HRESULT STDMETHODCALLTYPE GetIids(ULONG*, GUID**) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(hstring*) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE GetTrustLevel(int*) override { return E_FAIL; }
};

// Gives `made` (or nothing) as the result of step `which`.
template <typename T, typename Make>
HRESULT hand_out(step which, T** out, Make make) {
  *out = nullptr;
  // Asked before anything is made, so a failing step creates no object and the live counts stay
  // put.
  const HRESULT result = asked(which);
  if (result < 0) {
    return result;
  }
  // The new object's initial count of 1 becomes the caller's reference, so no AddRef follows. A
  // positive result skips this and returns success with a null `out`.
  if (result == 0) {
    *out = make();
  }
  return 0;
}

// Remembers the failure code it was made for, and is counted as an error report, apart from plain
// objects.
struct report : object<IRestrictedErrorInfo, error_report> {
  HRESULT code;
  explicit report(HRESULT failed) : code(failed) {}
  void* interface_for(const GUID& iid) override {
    return same(iid, iid_IUnknown) || same(iid, iid_IRestrictedErrorInfo) ||
                   same(iid, iid_IErrorInfo)
               ? static_cast<IRestrictedErrorInfo*>(this)
               : nullptr;
  }
  // The caller owns the description and must free it. It counts as a live plain object until then,
  // so a forgotten free shows in live_objects().
  HRESULT STDMETHODCALLTYPE GetErrorDetails(BSTR* description, HRESULT* error, BSTR* restricted,
                                            BSTR* sid) override {
    // A description to free, as the platform's reports carry one.
    *description = new wchar_t[8]{L'd', L'e', L'n', L'i', L'e', L'd', 0};
    ++alive[plain];
    *restricted = nullptr;
    *sid = nullptr;
    *error = code;
    return 0;
  }
  HRESULT STDMETHODCALLTYPE GetReference(BSTR* reference) override {
    *reference = nullptr;
    return 0;
  }
};

struct storage_folder : inspectable<IStorageFolder> {
  // Held by value in the folder, with no count of its own: a reference to the item keeps the whole
  // folder alive.
  struct item : part<IStorageItem, storage_folder> {
    HRESULT STDMETHODCALLTYPE RenameAsyncOverloadDefaultOptions(hstring, void**) override {
      return E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE RenameAsync(hstring, int, void**) override { return E_FAIL; }
    HRESULT STDMETHODCALLTYPE DeleteAsyncOverloadDefaultOptions(void**) override { return E_FAIL; }
    HRESULT STDMETHODCALLTYPE DeleteAsync(int, void**) override { return E_FAIL; }
    HRESULT STDMETHODCALLTYPE GetBasicPropertiesAsync(void**) override { return E_FAIL; }
    HRESULT STDMETHODCALLTYPE get_Name(hstring*) override { return E_FAIL; }
    HRESULT STDMETHODCALLTYPE get_Path(hstring* path) override {
      *path = nullptr;
      const HRESULT result = asked(step::path);
      // A negative code goes through as it is; a positive one becomes success with a null string,
      // which reads as an empty path.
      if (result != 0) {
        return result < 0 ? result : 0;
      }
      *path = new_string(current_script.install_path);
      return 0;
    }
  } storage_item;
  storage_folder() { storage_item.outer = this; }
  void* interface_for(const GUID& iid) override {
    if (same(iid, iid_IStorageItem)) {
      // Asking for this interface is itself a scripted step. Only a pointer can be returned from
      // here, so a scripted failure of any code reaches the caller as e_nointerface.
      const HRESULT result = asked(step::storage_item);
      return result == 0 ? static_cast<IStorageItem*>(&storage_item) : nullptr;
    }
    return same(iid, iid_IStorageFolder) ? static_cast<IStorageFolder*>(this)
                                         : inspectable::interface_for(iid);
  }
};

struct package : inspectable<IPackage> {
  struct eighth : part<IPackage8, package> {
    HRESULT STDMETHODCALLTYPE get_EffectiveExternalLocation(void**) override { return E_FAIL; }
    HRESULT STDMETHODCALLTYPE get_MachineExternalLocation(void**) override { return E_FAIL; }
    HRESULT STDMETHODCALLTYPE get_UserExternalLocation(void**) override { return E_FAIL; }
    HRESULT STDMETHODCALLTYPE get_InstalledPath(hstring* path) override {
      *path = nullptr;
      const HRESULT result = asked(step::installed_path);
      if (result != 0) {
        return result < 0 ? result : 0;
      }
      *path = new_string(current_script.install_path);
      return 0;
    }
  } package8;
  package() { package8.outer = this; }
  // Overridden here, not in interface_for(), so that the scripted failure code itself reaches the
  // caller.
  HRESULT STDMETHODCALLTYPE QueryInterface(const IID& iid, void** out) override {
    if (same(iid, iid_IPackage8)) {
      *out = nullptr;
      // Asked even when the script has no IPackage8, so the request is counted either way.
      HRESULT result = asked(step::package8);
      // Replaces whatever the script chose for the step, as on a system whose package object lacks
      // the interface.
      if (!current_script.package8) {
        result = e_nointerface;
      }
      if (result < 0) {
        return result;
      }
      if (result == 0) {
        *out = static_cast<IPackage8*>(&package8);
        // Counted by hand, because this path does not go through the base's QueryInterface().
        ++count;
      }
      if (result < 0 && current_script.breaks_rules) {
        *out = static_cast<IPackage8*>(&package8);
      }
      return 0;
    }
    return inspectable::QueryInterface(iid, out);
  }
  HRESULT STDMETHODCALLTYPE get_Id(void**) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE get_InstalledLocation(IStorageFolder** folder) override {
    return hand_out(step::installed_location, folder,
                    [] { return static_cast<IStorageFolder*>(new storage_folder); });
  }
  HRESULT STDMETHODCALLTYPE get_IsFramework(uint8_t*) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE get_Dependencies(void**) override { return E_FAIL; }
};

struct package_statics : inspectable<IPackageStatics, factory> {
  // IAgileObject adds no methods of its own, so the same pointer serves for it. Whether the
  // factory claims to be agile is read from the script at each query.
  void* interface_for(const GUID& iid) override {
    return same(iid, iid_IPackageStatics) || (current_script.agile && same(iid, iid_IAgileObject))
               ? static_cast<IPackageStatics*>(this)
               : inspectable::interface_for(iid);
  }
  HRESULT STDMETHODCALLTYPE get_Current(IPackage** out) override {
    return hand_out(step::current, out, [] { return static_cast<IPackage*>(new package); });
  }
};

struct display_mode : inspectable<IHdmiDisplayMode> {
  HRESULT STDMETHODCALLTYPE get_ResolutionWidthInRawPixels(uint32_t* value) override {
    // Unlike hand_out(), a positive result still delivers the value. A scripted width of 1920 on a
    // thread with tag 3 reads as 1923, and a failure gives 0.
    const HRESULT result = asked(step::width);
    *value = result < 0 ? 0 : current_script.width + display_tag;
    return result < 0 ? result : 0;
  }
  HRESULT STDMETHODCALLTYPE get_ResolutionHeightInRawPixels(uint32_t* value) override {
    const HRESULT result = asked(step::height);
    *value = result < 0 ? 0 : current_script.height + display_tag;
    return result < 0 ? result : 0;
  }
  HRESULT STDMETHODCALLTYPE get_RefreshRate(double* value) override {
    // The tag is left out here, so the rate is the same on each thread.
    const HRESULT result = asked(step::refresh_rate);
    *value = result < 0 ? 0 : current_script.refresh_rate;
    return result < 0 ? result : 0;
  }
};

struct display_information : inspectable<IHdmiDisplayInformation> {
  HRESULT STDMETHODCALLTYPE GetSupportedDisplayModes(void**) override { return E_FAIL; }
  // Makes a new mode object for each successful request, owned by the caller.
  HRESULT STDMETHODCALLTYPE GetCurrentDisplayMode(IHdmiDisplayMode** out) override {
    return hand_out(step::current_mode, out,
                    [] { return static_cast<IHdmiDisplayMode*>(new display_mode); });
  }
};

struct display_statics : inspectable<IHdmiDisplayInformationStatics, factory> {
  void* interface_for(const GUID& iid) override {
    return same(iid, iid_IHdmiDisplayInformationStatics) ||
                   (current_script.agile && same(iid, iid_IAgileObject))
               ? static_cast<IHdmiDisplayInformationStatics*>(this)
               : inspectable::interface_for(iid);
  }
  HRESULT STDMETHODCALLTYPE GetForCurrentView(IHdmiDisplayInformation** out) override {
    return hand_out(step::for_current_view, out,
                    [] { return static_cast<IHdmiDisplayInformation*>(new display_information); });
  }
};

// Serves owned strings and references alike, since both have the same layout. A null handle gives
// a valid empty string, so callers can use the pointer without a check.
const wchar_t* string_units(hstring string, uint32_t* length) {
  if (string == nullptr) {
    *length = 0;
    return L"";
  }
  const auto* instance = reinterpret_cast<const string_instance*>(string);
  *length = instance->length;
  return instance->units;
}

bool text_is(hstring string, const wchar_t* expected) {
  uint32_t length = 0;
  const wchar_t* units = string_units(string, &length);
  size_t expected_length = 0;
  // Counts units at the width this file is compiled with, which the C library's wcslen need not
  // share.
  while (expected[expected_length] != 0) {
    ++expected_length;
  }
  // Lengths are compared first, which keeps memcmp from reading past the string into the no-access
  // page.
  return length == expected_length && memcmp(units, expected, length * sizeof(wchar_t)) == 0;
}

// Activation on Windows does floating-point work the host's settings were
// never meant for (loading a class's DLL sets the inexact flag); this one
// raises every status flag, for the activation's floating-point scope to put
// the host's back.
void floating_point_work() {
  // Volatile makes the divisions and products happen at run time; folded by the compiler, they
  // would raise no flags.
  volatile double one = 1.0;
  volatile double zero = 0.0;
  volatile double huge = 1e308;
  volatile double tiny = 1e-308;
  volatile double sink;
  sink = one / 3.0;    // inexact
  sink = huge * huge;  // overflow
  sink = tiny * tiny;  // underflow
  sink = one / zero;   // division by zero
  sink = zero / zero;  // invalid
  (void)sink;
}

// combase's entry points.
HRESULT WINAPI ro_get_activation_factory(hstring name, const GUID& iid, void** factory) {
  *factory = nullptr;
  // Done before the apartment check, so a refused activation disturbs the flags as well.
  floating_point_work();
  // Refused here, the call reaches no step: nothing is counted and no report is left.
  if (!apartment) {
    return co_e_notinitialized;
  }
  IUnknown* made = nullptr;
  HRESULT result = 0;
  // Name and interface must both match; a known class asked for the wrong interface falls through
  // to "not registered".
  if (text_is(name, L"Windows.ApplicationModel.Package") && same(iid, iid_IPackageStatics)) {
    result = asked(step::activate_package);
    if (result == 0) {
      made = static_cast<IPackageStatics*>(new package_statics);
    }
  } else if (text_is(name, L"Windows.Graphics.Display.Core.HdmiDisplayInformation") &&
             same(iid, iid_IHdmiDisplayInformationStatics)) {
    result = asked(step::activate_display);
    if (result == 0) {
      made = static_cast<IHdmiDisplayInformationStatics*>(new display_statics);
    }
  } else {
    return static_cast<HRESULT>(0x80040154);  // REGDB_E_CLASSNOTREG
  }
  // A positive result passes this test and returns success with a null factory.
  if (result < 0) {
    return result;
  }
  *factory = made;
  return 0;
}
HRESULT WINAPI co_increment_mta_usage(void** cookie) {
  started(combase_started);
  // One flag for all threads, never cleared here, so repeated calls change nothing. Its address is
  // merely a non-null cookie.
  apartment = true;
  *cookie = &apartment;
  return 0;
}
// Allocates nothing and counts nothing as alive. The string lives in `header` and points at
// `text`, so both must outlast its use.
HRESULT WINAPI windows_create_string_reference(const wchar_t* text, uint32_t length,
                                               hstring_header* header, hstring* string) {
  started(combase_started);
  // An empty string is a null handle, as in new_string(); the header stays untouched.
  if (length == 0) {
    *string = nullptr;
    return 0;
  }
  auto* instance = reinterpret_cast<string_instance*>(header);
  *instance = {reference_magic, length, text, nullptr};
  *string = reinterpret_cast<hstring>(instance);
  return 0;
}
const wchar_t* WINAPI windows_get_string_raw_buffer(hstring string, uint32_t* length) {
  started(combase_started);
  return string_units(string, length);
}
// Deleting null or a reference does nothing, so a caller need not know which kind it holds.
HRESULT WINAPI windows_delete_string(hstring string) {
  started(combase_started);
  auto* instance = reinterpret_cast<string_instance*>(string);
  if (instance != nullptr && instance->magic == owned_magic) {
    // The block goes first because its address is stored in the instance.
    release(instance->memory);
    delete instance;
    --alive[plain];
  }
  return 0;
}
HRESULT put_error_info(IUnknown* info);
HRESULT WINAPI get_error_info(ULONG, IUnknown** info) {
  started(combase_started);
  *info = error_info;
  // The slot's reference moves to the caller, so there is no AddRef or Release. A second call in a
  // row finds nothing and returns 1.
  error_info = nullptr;
  return *info != nullptr ? 0 : 1;
}
HRESULT WINAPI set_error_info(ULONG, IUnknown* info) {
  started(combase_started);
  return put_error_info(info);
}
void leave_report(HRESULT code) {
  report* made = new report(code);
  put_error_info(static_cast<IRestrictedErrorInfo*>(made));
  // The report starts at 1 and put_error_info() makes it 2; dropping the creator's reference
  // leaves the thread's slot as sole owner.
  made->Release();
}
HRESULT put_error_info(IUnknown* info) {
  // The new object is counted before the old one is released. If both are the same object, the
  // other order could delete it before it is stored again.
  if (info != nullptr) {
    info->AddRef();
  }
  if (error_info != nullptr) {
    error_info->Release();
  }
  error_info = info;
  return 0;
}
BOOL WINAPI ro_originate_language_exception(HRESULT code, hstring, IUnknown*) {
  started(combase_started);
  // Counts only reports made through this call; those left by asked() or leave_runtime_report() do
  // not show in reports_originated().
  ++originated;
  leave_report(code);
  return TRUE;
}
bool oleaut_started = false;
void WINAPI sys_free_string(BSTR string) {
  started(oleaut_started);
  // Null is accepted. Other strings must come from new[], as the report's description does, and be
  // counted as plain.
  if (string != nullptr) {
    delete[] string;
    --alive[plain];
  }
}

// The modules the loader knows: combase and oleaut32 from the system folder.
platform_module* const combase_module = reinterpret_cast<platform_module*>(0x1000);
// Neither handle points at memory: they are only compared, so all they need is to be non-null and
// different.
platform_module* const oleaut_module = reinterpret_cast<platform_module*>(0x2000);

// Drops the function's type, so the caller must cast the address back to the exact signature
// before calling it.
template <typename F>
FARPROC entry(F function) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(function));
}

// combase's exports by name, filled before main: no lock or guard orders a
// lookup.
struct named_entry {
  const char* name;
  FARPROC address;
};
// Matched by exact spelling in GetProcAddress(); a name not listed there fails as not found.
const named_entry combase_entries[] = {
    {"RoGetActivationFactory", entry(ro_get_activation_factory)},
    {"CoIncrementMTAUsage", entry(co_increment_mta_usage)},
    {"WindowsCreateStringReference", entry(windows_create_string_reference)},
    {"WindowsGetStringRawBuffer", entry(windows_get_string_raw_buffer)},
    {"WindowsDeleteString", entry(windows_delete_string)},
    {"GetErrorInfo", entry(get_error_info)},
    {"SetErrorInfo", entry(set_error_info)},
    {"RoOriginateLanguageException", entry(ro_originate_language_exception)},
};

}  // namespace

// A reference to the live script: a change takes effect from the next request.
script& now() { return current_script; }
uint32_t requests(step which) { return request_counts[static_cast<int>(which)]; }
int live_objects() { return alive[plain]; }
int live_factories() { return alive[factory]; }
int live_reports() { return alive[error_report]; }
void clear_thread_report() { put_error_info(nullptr); }
void set_thread_info(IUnknown* info) { put_error_info(info); }
void leave_runtime_report(HRESULT code) { leave_report(code); }
// Borrowed: no reference is added, and the pointer holds only until the thread's slot changes.
IUnknown* thread_info() { return error_info; }
void set_display_tag(uint32_t tag) { display_tag = tag; }
uint32_t reports_originated() { return originated; }

// Peeks at this thread's report and leaves it in place. Returns 0 for none, 1 for an object that
// is no restricted error report, and otherwise the report's own code.
HRESULT thread_report() {
  if (error_info == nullptr) {
    return 0;
  }
  IRestrictedErrorInfo* restricted = nullptr;
  if (error_info->QueryInterface(iid_IRestrictedErrorInfo, reinterpret_cast<void**>(&restricted)) <
      0) {
    return 1;
  }
  BSTR a;
  BSTR b;
  BSTR c;
  HRESULT code = 0;
  restricted->GetErrorDetails(&a, &code, &b, &c);
  // Freed here and not through sys_free_string(), which aborts unless oleaut32 has been loaded.
  for (BSTR text : {a, b, c}) {
    if (text != nullptr) {
      delete[] text;
      --alive[plain];
    }
  }
  // Gives back the reference QueryInterface() added; the slot keeps its own.
  restricted->Release();
  return code;
}

std::string take_libraries_asked() {
  std::string asked_names;
  // The swap leaves this thread's list empty, so each call returns only the loads since the last
  // one.
  asked_names.swap(libraries_asked);
  return asked_names;
}

// Answers for IUnknown alone. With breaks_rules set, a refusal still puts a pointer in `out`, with
// no reference added, so a caller that goes by the pointer and not by the result would release one
// it never got.
HRESULT host_error_object::QueryInterface(const IID& iid, void** out) {
  if (same(iid, iid_IUnknown)) {
    *out = static_cast<IUnknown*>(this);
    ++count;
    return 0;
  }
  *out = breaks_rules ? static_cast<IUnknown*>(this) : nullptr;
  return e_nointerface;
}

// Each guarded block's mapping, written right before the address handed
// out, where no table shared by threads needs a lock.
struct mapping_record {
  char* base;
  // Length of the whole mapping, the no-access page included, as munmap needs it.
  size_t length;
};

// Lays out the record, the block, `shift` filler bytes and then the no-access page. With 4096-byte
// pages, a size of 10 and no shift, two pages are mapped: the block starts at base + 4086 and ends
// at base + 4096, where the guard begins.
char* guarded(size_t size, size_t shift) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // Rounds the contents and the record up to whole pages, then adds one for the guard.
  const size_t pages = (size + shift + sizeof(mapping_record) + page - 1) / page + 1;
  void* mapping =
      mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) {
    abort();
  }
  char* base = static_cast<char*>(mapping);
  char* end = base + (pages - 1) * page;
  mprotect(end, page, PROT_NONE);
  // Non-zero filler, so code that looks for a terminator past the end finds none here and runs on
  // into the guard.
  memset(end - shift, 0x5A, shift);
  char* memory = end - shift - size;
  const mapping_record record = {base, pages * page};
  // Copied bytewise because the block, and so its record, can start at an unaligned address.
  memcpy(memory - sizeof record, &record, sizeof record);
  return memory;
}

// Takes exactly the address guarded() returned, since the record is found by its distance from it.
// It is copied out first because munmap takes it away with the rest.
void release(char* memory) {
  mapping_record record;
  memcpy(&record, memory - sizeof record, sizeof record);
  munmap(record.base, record.length);
}

}  // namespace platform

// The platform's functions, as the library's sources call them.
extern "C" {

DWORD GetLastError() { return platform::last_error; }
void SetLastError(DWORD code) { platform::last_error = code; }

HMODULE LoadLibraryExW(LPCWSTR file_name, HANDLE, DWORD flags) {
  using namespace platform;
  std::string name;
  for (const wchar_t* unit = file_name; *unit != 0; ++unit) {
    // Keeps the low byte of each unit, which is exact for the ASCII names compared below.
    name += static_cast<char>(*unit);
  }
  // Noted before the lookup, so failed loads are listed too. Flags of 0x800 for combase.dll give
  // the line "combase.dll 2048".
  libraries_asked += name + " " + std::to_string(flags) + "\n";
  last_error = 0x4C4F4144;
  // Held until return, so a thread that loads the module itself sees its start completed.
  const std::lock_guard<std::mutex> loader(loader_lock);
  if (name == "combase.dll") {
    // Started at the first load only, as DllMain's process attach runs.
    if (!combase_started) {
      // A write at each load would race with the unlocked reads in started() by threads already
      // calling the module.
      combase_started = true;
    }
    return combase_module;
  }
  // The script can take oleaut32 away, and the load then fails as for an unknown module.
  if (name == "oleaut32.dll" && now().oleaut32) {
    if (!oleaut_started) {
      oleaut_started = true;
    }
    return oleaut_module;
  }
  last_error = 126;  // ERROR_MOD_NOT_FOUND
  return nullptr;
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
  using namespace platform;
  // Windows' looks the module up under the loader's lock too.
  const std::lock_guard<std::mutex> loader(loader_lock);
  if (module == combase_module) {
    for (const named_entry& known : combase_entries) {
      if (strcmp(known.name, name) == 0) {
        return known.address;
      }
    }
  }
  if (module == oleaut_module && strcmp(name, "SysFreeString") == 0) {
    return entry(sys_free_string);
  }
  // Reached for an unknown module as well as an unknown name. A successful lookup leaves the last
  // error alone.
  last_error = 127;  // ERROR_PROC_NOT_FOUND
  return nullptr;
}

// Nothing is unloaded: the started flags stay set and addresses already looked up keep working.
BOOL FreeLibrary(HMODULE) { return TRUE; }

// Windows' UTF-16 to UTF-8 conversion with no flags: each unpaired surrogate
// becomes U+FFFD; a buffer too small fails with ERROR_INSUFFICIENT_BUFFER
// after writing what fitted; a capacity of 0 asks for the size.
int WideCharToMultiByte(UINT code_page, DWORD flags, const wchar_t* text, int units, char* out,
                        int capacity, const char*, BOOL*) {
  // A negative length, Windows' way to ask for a terminated string, is refused here too, so `text`
  // needs no terminator.
  if (code_page != CP_UTF8 || flags != 0 || units <= 0) {
    platform::last_error = 87;  // ERROR_INVALID_PARAMETER
    return 0;
  }
  int written = 0;
  for (int i = 0; i < units; ++i) {
    // Through uint16_t, so that a signed or wider wchar_t cannot bring in extra high bits.
    uint32_t point = static_cast<uint16_t>(text[i]);
    // The bound is tested before the next unit is read, so a high surrogate at the very end counts
    // as unpaired.
    if (point >= 0xD800 && point < 0xDC00 && i + 1 < units &&
        static_cast<uint16_t>(text[i + 1]) >= 0xDC00 &&
        static_cast<uint16_t>(text[i + 1]) < 0xE000) {
      // Each half carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      point = 0x10000 + ((point - 0xD800) << 10) + (static_cast<uint16_t>(text[i + 1]) - 0xDC00);
      ++i;
    } else if (point >= 0xD800 && point < 0xE000) {
      // Only the unpaired unit is replaced; the one after it is converted on its own in the next
      // round.
      point = 0xFFFD;
    }
    char bytes[4];
    int n = 0;
    if (point < 0x80) {
      bytes[n++] = static_cast<char>(point);
    } else if (point < 0x800) {
      // Six bits go in each trailing byte and the rest in the lead byte: U+00E9 becomes C3 A9.
      bytes[n++] = static_cast<char>(0xC0 | point >> 6);
      bytes[n++] = static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
      // The replacement U+FFFD takes this branch and becomes EF BF BD.
      bytes[n++] = static_cast<char>(0xE0 | point >> 12);
      bytes[n++] = static_cast<char>(0x80 | (point >> 6 & 0x3F));
      bytes[n++] = static_cast<char>(0x80 | (point & 0x3F));
    } else {
      // Four bytes for what a surrogate pair made: U+1F600 becomes F0 9F 98 80.
      bytes[n++] = static_cast<char>(0xF0 | point >> 18);
      bytes[n++] = static_cast<char>(0x80 | (point >> 12 & 0x3F));
      bytes[n++] = static_cast<char>(0x80 | (point >> 6 & 0x3F));
      bytes[n++] = static_cast<char>(0x80 | (point & 0x3F));
    }
    // With capacity 0 the loop only adds up sizes and never touches `out`, which may then be null.
    if (capacity != 0) {
      // Checked for the whole sequence, so no character is cut in half: with room for 3 bytes, two
      // 2-byte characters leave just the first one written.
      if (written + n > capacity) {
        platform::last_error = ERROR_INSUFFICIENT_BUFFER;
        return 0;
      }
      memcpy(out + written, bytes, static_cast<size_t>(n));
    }
    written += n;
  }
  // Each unit or pair yields at least one byte, so a return of 0 can only mean failure.
  platform::last_error = 0;
  return written;
}

}  // extern "C"
