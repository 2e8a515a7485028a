// Setting the simulated runtime's scenario and reading back what the library
// did, as every test file does.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim_control.h"

// The install path the simulated runtime gives until a test sets another, as
// the library delivers it.
inline constexpr char default_install_path[] =
    "C:\\Program Files\\WindowsApps\\Contoso.Game_1.0.0.0_x64__8wekyb3d8bbwe";

// `unit` `times` over, to state long install paths and their UTF-8 answers.
template <typename Char>
std::basic_string<Char> repeat(const Char* unit, size_t times) {
  std::basic_string<Char> out;
  for (size_t i = 0; i < times; ++i) {
    out += unit;
  }
  return out;
}

inline void set_install_path(const std::u16string& path) {
  sim_set_install_path(reinterpret_cast<const wchar_t*>(path.data()),
                       static_cast<uint32_t>(path.size()));
}

// Requests of `step`, after `successes` that succeed, fail with `result`
// (< 0), succeed with that success code (> 0) or give no object (0).
inline void inject(sim_step step, int32_t result, uint32_t successes = 0) {
  if (result != 0) {
    sim_fail_after(step, result, successes);
  } else {
    sim_no_object_after(step, successes);
  }
}

// What the library asked of the simulated runtime, in order.
inline std::vector<sim_event> events() {
  std::vector<sim_event> log(sim_events(nullptr, 0));
  sim_events(log.data(), static_cast<uint32_t>(log.size()));
  return log;
}

// No object that a call obtains is still referenced once it has returned.
inline void expect_nothing_held() {
  for (sim_object object :
       {SIM_OBJECT_PACKAGE, SIM_OBJECT_STORAGE_FOLDER, SIM_OBJECT_DISPLAY_INFORMATION,
        SIM_OBJECT_DISPLAY_MODE, SIM_OBJECT_ERROR_REPORT}) {
    EXPECT_EQ(sim_live_references(object), 0) << "object kind " << object;
  }
}
