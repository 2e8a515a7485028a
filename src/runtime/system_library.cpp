#include "runtime/system_library.h"

#include "runtime/library_loader.h"

namespace uwpinfo::runtime {

HMODULE system_library::module() noexcept {
  if (HMODULE loaded = module_.load(std::memory_order_acquire)) {
    return loaded;
  }
  // A DLL of that name beside the host or in the current folder must never
  // stand in for the system's.
  HMODULE loaded = LoadLibraryExW(file_name_, nullptr, loader::search_system32);
  if (loaded == nullptr) {
    return nullptr;
  }
  HMODULE expected = nullptr;
  if (!module_.compare_exchange_strong(expected, loaded, std::memory_order_acq_rel)) {
    FreeLibrary(loaded);
    return expected;
  }
  return loaded;
}

// Racing resolvers store the same address, so a plain store is enough.
void* system_library::resolve_first(size_t index) noexcept {
  HMODULE loaded = module();
  if (loaded == nullptr) {
    return nullptr;
  }
  void* address = reinterpret_cast<void*>(GetProcAddress(loaded, entry_names_[index]));
  if (address != nullptr) {
    entries_[index].store(address, std::memory_order_release);
  }
  return address;
}

}  // namespace uwpinfo::runtime
