// What a leak would show under Wine, where the process's handle count and
// private bytes read as zero.
#pragma once

#include <windows.h>

#include <stdint.h>

// Committed private memory of the whole address space, summed region by region.
inline uint64_t private_committed_bytes() {
  uint64_t total = 0;
  MEMORY_BASIC_INFORMATION region;
  for (const char* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;
       at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) {
      total += region.RegionSize;
    }
  }
  return total;
}

// The value the next handle would get: freed slots are reused first, so it
// grows only when handles leak.
inline uintptr_t next_handle_value() {
  HANDLE probe = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  const uintptr_t value = reinterpret_cast<uintptr_t>(probe);
  CloseHandle(probe);
  return value;
}
