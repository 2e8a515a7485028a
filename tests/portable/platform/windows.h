// The few declarations of the Windows platform that the library's portable
// sources use, for building them for Linux (x86-64 and AArch64) against the
// stand-in platform of platform.cpp: the types, the COM base interface, the
// constants and the functions, each as Windows defines its meaning. Written
// for this test; no system header is copied.
#pragma once

#include <stddef.h>
#include <stdint.h>

static_assert(sizeof(wchar_t) == 2, "build with -fshort-wchar: Windows' wchar_t is UTF-16");

#define WINAPI
#define STDMETHODCALLTYPE
#define TRUE 1
#define FALSE 0
// The sources declare desktop-only functions for the app partition; here
// every partition's declarations are these.
#define WINAPI_FAMILY_PARTITION(partition) 1

typedef int32_t HRESULT;
typedef uint32_t DWORD;
typedef uint32_t ULONG;
typedef int BOOL;
typedef unsigned int UINT;
typedef void* HANDLE;
typedef struct platform_module* HMODULE;
typedef HMODULE HINSTANCE;
typedef const wchar_t* LPCWSTR;
typedef wchar_t* BSTR;
typedef long long (*FARPROC)();

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
typedef GUID IID;

#define E_FAIL static_cast<HRESULT>(0x80004005)
#define E_POINTER static_cast<HRESULT>(0x80004003)
#define E_NOINTERFACE static_cast<HRESULT>(0x80004002)
#define ERROR_INSUFFICIENT_BUFFER 122u
#define CP_UTF8 65001u
#define HRESULT_FROM_WIN32(code)                                \
  (static_cast<HRESULT>(code) <= 0 ? static_cast<HRESULT>(code) \
                                   : static_cast<HRESULT>(((code)&0x0000FFFFu) | 0x80070000u))

struct IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(const IID& iid, void** object) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;
};
struct IErrorInfo : IUnknown {};

extern "C" {
DWORD GetLastError();
void SetLastError(DWORD code);
HMODULE LoadLibraryExW(LPCWSTR file_name, HANDLE reserved, DWORD flags);
FARPROC GetProcAddress(HMODULE module, const char* name);
BOOL FreeLibrary(HMODULE module);
int WideCharToMultiByte(UINT code_page, DWORD flags, const wchar_t* text, int units, char* out,
                        int capacity, const char* default_char, BOOL* used_default);
}
