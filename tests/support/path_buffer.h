// A host's path buffer with guard bytes behind it, and helpers to state the
// install path in UTF-16 and the expected answers in UTF-8.
#pragma once

#include <string.h>

#include <string>

#include <gtest/gtest.h>

struct path_buffer {
  static constexpr size_t size = 1024;
  static constexpr size_t guard = 1024;
  static constexpr unsigned char guard_byte = 0xA5;

  // Fills the buffer with `fill` and the guard behind it with guard_byte.
  explicit path_buffer(unsigned char fill = 0x5A) {
    memset(bytes, fill, size);
    memset(bytes + size, guard_byte, guard);
  }

  char* data() { return reinterpret_cast<char*>(bytes); }
  std::string text() const {
    return std::string(reinterpret_cast<const char*>(bytes),
                       strnlen(reinterpret_cast<const char*>(bytes), size));
  }

  bool guard_intact() const {
    for (size_t i = size; i < size + guard; ++i) {
      if (bytes[i] != guard_byte) {
        return false;
      }
    }
    return true;
  }

  unsigned char bytes[size + guard];
};

inline std::u16string repeat(const std::u16string& unit, size_t times) {
  std::u16string out;
  for (size_t i = 0; i < times; ++i) {
    out += unit;
  }
  return out;
}

inline std::string repeat(const std::string& unit, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) {
    out += unit;
  }
  return out;
}

#include "sim_control.h"

inline void set_install_path(const std::u16string& path) {
  sim_set_install_path(reinterpret_cast<const wchar_t*>(path.data()),
                       static_cast<uint32_t>(path.size()));
}
