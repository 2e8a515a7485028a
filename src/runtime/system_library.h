// A DLL of the system's that the library loads at first use, from the system
// folder only, and keeps loaded; its entry points are looked up once each.
// Nothing of it is imported, so a host that never needs it never loads it.
#pragma once

#include <stddef.h>
#include <windows.h>

#include <atomic>

#include "runtime/compiler.h"

namespace uwpinfo::runtime {

class system_library {
 public:
  // `entry_names` lists the entry points by index; it outlives the object.
  constexpr system_library(const wchar_t* file_name, const char* const* entry_names) noexcept
      : file_name_(file_name), entry_names_(entry_names) {}
  system_library(const system_library&) = delete;
  system_library& operator=(const system_library&) = delete;

  // The address of entry `index`, or null when the DLL or the entry cannot
  // be found; the loader's last-error value then says why.
  UWPINFO_INLINE void* resolve(size_t index) noexcept {
    if (void* address = entries_[index].load(std::memory_order_acquire)) [[likely]] {
      return address;
    }
    return resolve_first(index);
  }

  // Room for every table of entries the library looks up.
  static constexpr size_t max_entries = 8;

 private:
  UWPINFO_COLD void* resolve_first(size_t index) noexcept;
  HMODULE module() noexcept;

  const wchar_t* file_name_;
  const char* const* entry_names_;
  std::atomic<HMODULE> module_{nullptr};
  std::atomic<void*> entries_[max_entries]{};
};

}  // namespace uwpinfo::runtime
