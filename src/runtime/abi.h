// Binary interface of the Windows Runtime types the library calls: the
// interfaces with their vtable slots in order, their IIDs, and the handle
// types. Declarations only; the code that uses them lives beside this file.
#pragma once

#include <stdint.h>
#include <unknwn.h>
#include <windows.h>

namespace uwpinfo::abi {

// A counted UTF-16 string owned by the runtime; null is the empty string.
struct hstring_instance;
using hstring = hstring_instance*;

// Storage for a string reference that the runtime builds in place.
struct hstring_header {
  void* reserved[3];
};

inline constexpr HRESULT co_e_notinitialized = static_cast<HRESULT>(0x800401F0);
inline constexpr HRESULT e_outofmemory = static_cast<HRESULT>(0x8007000E);
inline constexpr HRESULT e_pointer = static_cast<HRESULT>(0x80004003);
inline constexpr HRESULT e_nointerface = static_cast<HRESULT>(0x80004002);

struct IInspectable : ::IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, GUID** iids) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRuntimeClassName(hstring* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTrustLevel(int* level) = 0;
};

struct IActivationFactory : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** instance) = 0;
};

// The thread's error report as the runtime keeps it; the BSTRs it hands out
// are the caller's to free.
struct IRestrictedErrorInfo : ::IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetErrorDetails(BSTR* description, HRESULT* error,
                                                    BSTR* restricted_description,
                                                    BSTR* capability_sid) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetReference(BSTR* reference) = 0;
};

inline constexpr GUID iid_IRestrictedErrorInfo = {
    0x82BA7092, 0x4C88, 0x427D, {0xA7, 0xBC, 0x16, 0xDD, 0x93, 0xFE, 0xB6, 0x7E}};
inline constexpr GUID iid_IAgileObject = {
    0x94EA2B94, 0xE9CC, 0x49E0, {0xC0, 0xFF, 0xEE, 0x64, 0xCA, 0x8F, 0x5B, 0x90}};
inline constexpr GUID iid_IActivationFactory = {
    0x00000035, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Windows.Storage

// The default interface of StorageFolder; only its IStorageItem is used.
struct IStorageFolder : IInspectable {};

struct IStorageItem : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE RenameAsyncOverloadDefaultOptions(hstring name,
                                                                      void** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE RenameAsync(hstring name, int option, void** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteAsyncOverloadDefaultOptions(void** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteAsync(int option, void** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBasicPropertiesAsync(void** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Name(hstring* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Path(hstring* path) = 0;
};

inline constexpr GUID iid_IStorageFolder = {
    0x72D1CB78, 0xB3EF, 0x4F75, {0xA8, 0x0B, 0x6F, 0xD9, 0xDA, 0xE2, 0x94, 0x4B}};
inline constexpr GUID iid_IStorageItem = {
    0x4207A996, 0xCA2F, 0x42F7, {0xBD, 0xE8, 0x8B, 0x10, 0x45, 0x7A, 0x7F, 0x30}};

// Windows.ApplicationModel

struct IPackage : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Id(void** id) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_InstalledLocation(IStorageFolder** folder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsFramework(uint8_t* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Dependencies(void** packages) = 0;
};

struct IPackage8 : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_EffectiveExternalLocation(void** folder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_MachineExternalLocation(void** folder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_UserExternalLocation(void** folder) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_InstalledPath(hstring* path) = 0;
};

struct IPackageStatics : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Current(IPackage** package) = 0;
};

inline constexpr GUID iid_IPackageStatics = {
    0x4E534BDF, 0x2960, 0x4878, {0x97, 0xA4, 0x96, 0x24, 0xDE, 0xB7, 0x2F, 0x2D}};
inline constexpr GUID iid_IPackage8 = {
    0x2C584F7B, 0xCE2A, 0x4BE6, {0xA0, 0x93, 0x77, 0xCF, 0xBB, 0x2A, 0x7E, 0xA1}};

// Windows.Graphics.Display.Core

struct IHdmiDisplayMode : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_ResolutionWidthInRawPixels(uint32_t* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ResolutionHeightInRawPixels(uint32_t* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RefreshRate(double* value) = 0;
};

struct IHdmiDisplayInformation : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE GetSupportedDisplayModes(void** modes) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentDisplayMode(IHdmiDisplayMode** mode) = 0;
};

struct IHdmiDisplayInformationStatics : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE GetForCurrentView(IHdmiDisplayInformation** information) = 0;
};

inline constexpr GUID iid_IHdmiDisplayInformationStatics = {
    0x6CE6B260, 0xF42A, 0x4A15, {0x91, 0x4C, 0x7B, 0x8E, 0x2A, 0x5A, 0x65, 0xDF}};

}  // namespace uwpinfo::abi
