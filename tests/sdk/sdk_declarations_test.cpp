// The library's own declarations of the Windows Runtime's binary interface
// (src/runtime) against the Windows SDK's: each IID and result code equal,
// each class name the SDK's, each method in the same vtable slot. A slot is
// told by calling the method through both declarations on one object whose
// vtable entries each answer their own index. Built in MSVC mode against the
// SDK's headers, with no C runtime; run under Wine. The exit code counts the
// mismatches, each also printed.
#include <windows.h>

#include <activation.h>
#include <hstring.h>
#include <inspectable.h>
#include <objidl.h>
#include <restrictederrorinfo.h>
#include <windows.applicationmodel.h>
#include <windows.graphics.display.core.h>
#include <windows.storage.h>

#include "runtime/abi.h"
#include "runtime/runtime_classes.h"

// __uuidof is the SDK headers' own way to name an IID.
#pragma clang diagnostic ignored "-Wlanguage-extension-token"

namespace {

namespace sdk_model = ABI::Windows::ApplicationModel;
namespace sdk_display = ABI::Windows::Graphics::Display::Core;
namespace sdk_storage = ABI::Windows::Storage;
namespace ours = uwpinfo::abi;
namespace classes = uwpinfo::runtime;

// Number of failed checks so far. check() adds to it, and the entry point hands it to ExitProcess,
// so a run passes exactly when it stays zero.
int mismatches = 0;

// Takes a zero-terminated string. The loop counts its bytes because there is no C runtime to
// supply strlen or printf; the terminating zero is not written.
void print(const char* text) {
  DWORD length = 0;
  while (text[length] != '\0') {
    ++length;
  }
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, length, &written, nullptr);
}

// A failed check is counted and the run goes on, so one run lists all mismatches instead of
// stopping at the first.
void check(bool same, const char* what) {
  if (!same) {
    print("MISMATCH: ");
    print(what);
    print("\n");
    ++mismatches;
  }
}

// Compares byte by byte, as memcmp belongs to the C runtime. A GUID is 4 + 2 + 2 + 8 = 16 bytes
// with no padding, so equal bytes mean equal values.
bool same_guid(const GUID& a, const GUID& b) {
  const auto* x = reinterpret_cast<const unsigned char*>(&a);
  const auto* y = reinterpret_cast<const unsigned char*>(&b);
  for (unsigned i = 0; i < sizeof(GUID); ++i) {
    if (x[i] != y[i]) {
      return false;
    }
  }
  return true;
}

// The end is tested inside the loop, where both units are known to be equal, so both strings end
// together. For "ab" and "abc" the third comparison is zero against 'c': the loop stops and the
// answer is false.
bool same_text(const wchar_t* a, const wchar_t* b) {
  for (; *a == *b; ++a, ++b) {
    if (*a == L'\0') {
      return true;
    }
  }
  return false;
}

// The fake object: every vtable entry returns its own slot number.
template <int N>
HRESULT STDMETHODCALLTYPE answer_slot(void*) {
  // The slot number travels as the HRESULT. The methods called through these entries pass up to
  // four further arguments; in the x64 convention the caller cleans the stack, so a function that
  // takes just the object pointer can ignore them.
  return N;
}
using slot_function = HRESULT(STDMETHODCALLTYPE*)(void*);
// Entry n has to be answer_slot<n>, or the numbers would no longer name slots. The table must also
// reach past the highest slot tested, IStorageItem's Path at 12; a call beyond slot 15 would read
// outside it.
slot_function vtable[] = {
    answer_slot<0>,  answer_slot<1>,  answer_slot<2>,  answer_slot<3>,
    answer_slot<4>,  answer_slot<5>,  answer_slot<6>,  answer_slot<7>,
    answer_slot<8>,  answer_slot<9>,  answer_slot<10>, answer_slot<11>,
    answer_slot<12>, answer_slot<13>, answer_slot<14>, answer_slot<15>,
};
// A COM interface pointer points at a vtable pointer, so this one member is all that a virtual
// call needs.
struct fake_object {
  slot_function* table;
} object{vtable};

// The object, hidden from the optimiser so that each call goes through the
// vtable as declared.
template <typename Interface>
Interface* as() {
  // Casting from void* applies no base-class adjustment, so the SDK's interface and the library's
  // both start from the same address and the same table.
  void* pointer = &object;
  __asm__ volatile("" : "+r"(pointer));
  return static_cast<Interface*>(pointer);
}

// Calls one method through both declarations and compares the slot numbers that come back. If the
// library's IStorageItem lacked one method before get_Path, its call would answer 11 against the
// SDK's 12. The arguments can be null since the fake entries never look at them. A method name
// absent from either declaration stops the build.
#define SAME_SLOT(sdk, own, method, ...)                                  \
  check(as<sdk>()->method(__VA_ARGS__) == as<own>()->method(__VA_ARGS__), \
        #own "::" #method " sits in the SDK's slot")

void check_declarations() {
  // A wrong IID would still compile and link, and show up only as a refused or mistaken
  // QueryInterface at run time, so the values themselves are compared.
  check(same_guid(ours::iid_IActivationFactory, __uuidof(::IActivationFactory)),
        "IID of IActivationFactory");
  check(same_guid(ours::iid_IAgileObject, __uuidof(::IAgileObject)), "IID of IAgileObject");
  check(same_guid(ours::iid_IRestrictedErrorInfo, __uuidof(::IRestrictedErrorInfo)),
        "IID of IRestrictedErrorInfo");
  check(same_guid(ours::iid_IPackageStatics, __uuidof(sdk_model::IPackageStatics)),
        "IID of IPackageStatics");
  check(same_guid(ours::iid_IPackage8, __uuidof(sdk_model::IPackage8)), "IID of IPackage8");
  check(same_guid(ours::iid_IStorageFolder, __uuidof(sdk_storage::IStorageFolder)),
        "IID of IStorageFolder");
  check(same_guid(ours::iid_IStorageItem, __uuidof(sdk_storage::IStorageItem)),
        "IID of IStorageItem");
  check(same_guid(ours::iid_IHdmiDisplayInformationStatics,
                  __uuidof(sdk_display::IHdmiDisplayInformationStatics)),
        "IID of IHdmiDisplayInformationStatics");

  // The names are separate literals in the two headers, so their text is compared and not their
  // addresses.
  check(same_text(classes::package_class::name, RuntimeClass_Windows_ApplicationModel_Package),
        "name of Windows.ApplicationModel.Package");
  check(same_text(classes::hdmi_display_information_class::name,
                  RuntimeClass_Windows_Graphics_Display_Core_HdmiDisplayInformation),
        "name of Windows.Graphics.Display.Core.HdmiDisplayInformation");
  // Each class carries an IID of its own beside its name. It is checked separately, because a
  // class could be paired with the wrong interface while the constants above are all correct.
  check(same_guid(classes::package_class::iid, __uuidof(sdk_model::IPackageStatics)),
        "the package class is asked for IPackageStatics");
  check(same_guid(classes::hdmi_display_information_class::iid,
                  __uuidof(sdk_display::IHdmiDisplayInformationStatics)),
        "the display class is asked for IHdmiDisplayInformationStatics");

  check(ours::co_e_notinitialized == CO_E_NOTINITIALIZED, "CO_E_NOTINITIALIZED");
  check(ours::e_outofmemory == E_OUTOFMEMORY, "E_OUTOFMEMORY");
  check(ours::e_pointer == E_POINTER, "E_POINTER");
  check(ours::e_nointerface == E_NOINTERFACE, "E_NOINTERFACE");
  // The runtime fills an HSTRING_HEADER that its caller provides, so a smaller one here would let
  // it write past the end.
  check(sizeof(ours::hstring_header) == sizeof(HSTRING_HEADER), "size of HSTRING_HEADER");
  check(sizeof(ours::hstring) == sizeof(HSTRING), "size of HSTRING");

  // IRestrictedErrorInfo derives straight from IUnknown, so its own methods start at slot 3; the
  // Windows Runtime interfaces below start theirs at 6, after IInspectable's three.
  SAME_SLOT(::IRestrictedErrorInfo, ours::IRestrictedErrorInfo, GetErrorDetails, nullptr, nullptr,
            nullptr, nullptr);
  SAME_SLOT(::IRestrictedErrorInfo, ours::IRestrictedErrorInfo, GetReference, nullptr);
  SAME_SLOT(::IInspectable, ours::IInspectable, GetIids, nullptr, nullptr);
  SAME_SLOT(::IInspectable, ours::IInspectable, GetRuntimeClassName, nullptr);
  SAME_SLOT(::IInspectable, ours::IInspectable, GetTrustLevel, nullptr);
  SAME_SLOT(::IActivationFactory, ours::IActivationFactory, ActivateInstance, nullptr);
  SAME_SLOT(sdk_model::IPackageStatics, ours::IPackageStatics, get_Current, nullptr);
  SAME_SLOT(sdk_model::IPackage, ours::IPackage, get_Id, nullptr);
  SAME_SLOT(sdk_model::IPackage, ours::IPackage, get_InstalledLocation, nullptr);
  SAME_SLOT(sdk_model::IPackage, ours::IPackage, get_IsFramework, nullptr);
  SAME_SLOT(sdk_model::IPackage, ours::IPackage, get_Dependencies, nullptr);
  SAME_SLOT(sdk_storage::IStorageItem, ours::IStorageItem, RenameAsyncOverloadDefaultOptions,
            nullptr, nullptr);
  SAME_SLOT(sdk_storage::IStorageItem, ours::IStorageItem, DeleteAsyncOverloadDefaultOptions,
            nullptr);
  SAME_SLOT(sdk_storage::IStorageItem, ours::IStorageItem, GetBasicPropertiesAsync, nullptr);
  SAME_SLOT(sdk_storage::IStorageItem, ours::IStorageItem, get_Name, nullptr);
  SAME_SLOT(sdk_storage::IStorageItem, ours::IStorageItem, get_Path, nullptr);
  SAME_SLOT(sdk_model::IPackage8, ours::IPackage8, get_EffectiveExternalLocation, nullptr);
  SAME_SLOT(sdk_model::IPackage8, ours::IPackage8, get_MachineExternalLocation, nullptr);
  SAME_SLOT(sdk_model::IPackage8, ours::IPackage8, get_UserExternalLocation, nullptr);
  SAME_SLOT(sdk_model::IPackage8, ours::IPackage8, get_InstalledPath, nullptr);
  SAME_SLOT(sdk_display::IHdmiDisplayInformationStatics, ours::IHdmiDisplayInformationStatics,
            GetForCurrentView, nullptr);
  SAME_SLOT(sdk_display::IHdmiDisplayInformation, ours::IHdmiDisplayInformation,
            GetSupportedDisplayModes, nullptr);
  SAME_SLOT(sdk_display::IHdmiDisplayInformation, ours::IHdmiDisplayInformation,
            GetCurrentDisplayMode, nullptr);
  SAME_SLOT(sdk_display::IHdmiDisplayMode, ours::IHdmiDisplayMode, get_ResolutionWidthInRawPixels,
            nullptr);
  SAME_SLOT(sdk_display::IHdmiDisplayMode, ours::IHdmiDisplayMode, get_ResolutionHeightInRawPixels,
            nullptr);
  SAME_SLOT(sdk_display::IHdmiDisplayMode, ours::IHdmiDisplayMode, get_RefreshRate, nullptr);
}

}  // namespace

// Entered directly by the loader, with no C runtime start-up before it. The globals above
// therefore have to be constant-initialised, and the process has to end through ExitProcess.
extern "C" void sdk_declarations_entry() {
  check_declarations();
  if (mismatches == 0) {
    print("the library's declarations match the Windows SDK's\n");
  }
  ExitProcess(static_cast<UINT>(mismatches));
}
