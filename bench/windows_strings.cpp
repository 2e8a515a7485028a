#include "windows_strings.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace {

// Windows' own layout of a runtime string: a header of 24 bytes (flags,
// length, two paddings, the text's address), then, for a string the
// runtime made, its reference count and the text with its terminator, in
// one block of the process heap. A reference lies in the caller's header.
struct header {
  uint32_t flags;
  uint32_t length;
  uint32_t padding[2];
  const wchar_t* text;
};
struct made {
  header head;
  volatile LONG count;
  wchar_t units[1];
};
static_assert(sizeof(header) == 24 && offsetof(made, count) == 24);
constexpr uint32_t reference_flag = 1;

using hstring = header*;

HRESULT WINAPI create(const wchar_t* text, uint32_t length, hstring* out) {
  if (out == nullptr || (text == nullptr && length != 0)) {
    return E_INVALIDARG;
  }
  *out = nullptr;
  if (length == 0) {
    return S_OK;
  }
  auto* string = static_cast<made*>(
      HeapAlloc(GetProcessHeap(), 0, offsetof(made, units) + (size_t{length} + 1) * 2));
  if (string == nullptr) {
    return E_OUTOFMEMORY;
  }
  string->head = {0, length, {}, string->units};
  string->count = 1;
  memcpy(string->units, text, size_t{length} * 2);
  string->units[length] = L'\0';
  *out = &string->head;
  return S_OK;
}

HRESULT WINAPI create_reference(const wchar_t* text, uint32_t length, header* in_place,
                                hstring* out) {
  if (out == nullptr || in_place == nullptr || (text == nullptr && length != 0) ||
      (length != 0 && text[length] != L'\0')) {
    return E_INVALIDARG;
  }
  *out = nullptr;
  if (length == 0) {
    return S_OK;
  }
  *in_place = {reference_flag, length, {}, text};
  *out = in_place;
  return S_OK;
}

HRESULT WINAPI delete_string(hstring string) {
  if (string == nullptr || (string->flags & reference_flag) != 0) {
    return S_OK;
  }
  if (InterlockedDecrement(&reinterpret_cast<made*>(string)->count) == 0) {
    HeapFree(GetProcessHeap(), 0, string);
  }
  return S_OK;
}

HRESULT WINAPI duplicate(hstring string, hstring* out) {
  if (out == nullptr) {
    return E_INVALIDARG;
  }
  if (string != nullptr && (string->flags & reference_flag) != 0) {
    return create(string->text, string->length, out);
  }
  if (string != nullptr) {
    InterlockedIncrement(&reinterpret_cast<made*>(string)->count);
  }
  *out = string;
  return S_OK;
}

const wchar_t* WINAPI raw_buffer(hstring string, uint32_t* length) {
  if (length != nullptr) {
    *length = string != nullptr ? string->length : 0;
  }
  return string != nullptr ? string->text : L"";
}

uint32_t WINAPI string_length(hstring string) { return string != nullptr ? string->length : 0; }

BOOL WINAPI is_empty(hstring string) { return string == nullptr || string->length == 0; }

// Writes "mov rax, to; jmp rax" over the start of combase's `name`.
bool redirect(HMODULE combase, const char* name, const void* to) {
  auto* target =
      reinterpret_cast<unsigned char*>(reinterpret_cast<void*>(GetProcAddress(combase, name)));
  if (target == nullptr) {
    return false;
  }
  unsigned char jump[12] = {0x48, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xE0};
  memcpy(jump + 2, &to, sizeof to);
  DWORD protection = 0;
  if (!VirtualProtect(target, sizeof jump, PAGE_EXECUTE_READWRITE, &protection)) {
    return false;
  }
  memcpy(target, jump, sizeof jump);
  VirtualProtect(target, sizeof jump, protection, &protection);
  FlushInstructionCache(GetCurrentProcess(), target, sizeof jump);
  return true;
}

}  // namespace

bool use_windows_strings() {
  HMODULE combase = LoadLibraryW(L"combase.dll");
  if (combase == nullptr) {
    return false;
  }
  const struct {
    const char* name;
    const void* to;
  } functions[] = {
      {"WindowsCreateString", reinterpret_cast<const void*>(&create)},
      {"WindowsCreateStringReference", reinterpret_cast<const void*>(&create_reference)},
      {"WindowsDeleteString", reinterpret_cast<const void*>(&delete_string)},
      {"WindowsDuplicateString", reinterpret_cast<const void*>(&duplicate)},
      {"WindowsGetStringRawBuffer", reinterpret_cast<const void*>(&raw_buffer)},
      {"WindowsGetStringLen", reinterpret_cast<const void*>(&string_length)},
      {"WindowsIsStringEmpty", reinterpret_cast<const void*>(&is_empty)},
  };
  for (const auto& function : functions) {
    if (!redirect(combase, function.name, function.to)) {
      return false;
    }
  }
  return true;
}
