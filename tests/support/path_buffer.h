// A host's path buffer between no-access pages.
#pragma once

#include <string.h>
#include <windows.h>

#include <array>
#include <string>

#include <gtest/gtest.h>

// A host's 1024-byte path buffer between no-access pages: it ends exactly at
// one (the default) or starts right after one, so that any write outside it
// faults the test.
enum class guard_side { after, before };

class path_buffer {
 public:
  static constexpr size_t size = 1024;
  using contents = std::array<unsigned char, size>;

  explicit path_buffer(unsigned char fill = 0x5A, guard_side side = guard_side::after) {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const size_t page = system.dwPageSize;
    region_ = static_cast<unsigned char*>(
        VirtualAlloc(nullptr, 3 * page, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS));
    DWORD old_protection;
    VirtualProtect(region_ + page, page, PAGE_READWRITE, &old_protection);
    bytes_ = side == guard_side::after ? region_ + 2 * page - size : region_ + page;
    memset(bytes_, fill, size);
  }
  ~path_buffer() { VirtualFree(region_, 0, MEM_RELEASE); }
  path_buffer(const path_buffer&) = delete;
  path_buffer& operator=(const path_buffer&) = delete;

  char* data() { return reinterpret_cast<char*>(bytes_); }
  unsigned char operator[](size_t i) const { return bytes_[i]; }
  std::string text() const {
    return std::string(reinterpret_cast<const char*>(bytes_),
                       strnlen(reinterpret_cast<const char*>(bytes_), size));
  }
  contents snapshot() const {
    contents copy;
    memcpy(copy.data(), bytes_, size);
    return copy;
  }
  bool unchanged_since(const contents& before) const {
    return memcmp(before.data(), bytes_, size) == 0;
  }

 private:
  unsigned char* region_ = nullptr;
  unsigned char* bytes_ = nullptr;
};
