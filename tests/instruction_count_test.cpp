// What each export costs on its main paths, held to the least work its
// behaviour allows (the benchmark's reference, built by the same toolchain
// and found beside the image under test): the instructions of one call,
// single-stepped on the benchmark's uncounted platform, so that a cost fault
// (work redone at every call, a lookup never stored) fails here, untimed.
#include <stdint.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "sim_control.h"
#include "support/instruction_count.h"
#include "support/library.h"
#include "uwpinfo.h"

namespace {

// What the library may run beyond the least work, all instructions of the
// call counted (its own and the runtime's): a quarter of the least work's
// own instructions, and 24 more. The library's frame and its error type cost
// it a few tens of its own; a lookup or an allocation more costs hundreds.
constexpr uint64_t margin_fixed = 24;
constexpr uint64_t margin_quarters = 1;

// The least work, from the folder of the image under test.
struct least_work {
  HMODULE module = nullptr;
  decltype(&uwp_GetBundlePath) bundle_path = nullptr;
  decltype(&uwp_GetBundleFilePath) bundle_file_path = nullptr;
  decltype(&uwp_GetRefreshRate) refresh_rate = nullptr;
  decltype(&uwp_GetScreenSize) screen_size = nullptr;

  least_work() {
    std::wstring file = library::image_name();
    const size_t folder = file.find_last_of(L"\\/");
    file = (folder == std::wstring::npos ? L"" : file.substr(0, folder + 1)) +
           L"uwpbench_minimum_work.dll";
    module = LoadLibraryW(file.c_str());
    if (module == nullptr) {
      ADD_FAILURE() << "no least work beside the image under test";
      return;
    }
    bundle_path = find<decltype(bundle_path)>("reference_bundle_path");
    bundle_file_path = find<decltype(bundle_file_path)>("reference_bundle_file_path");
    refresh_rate = find<decltype(refresh_rate)>("reference_refresh_rate");
    screen_size = find<decltype(screen_size)>("reference_screen_size");
    EXPECT_NE(find<int (*)()>("reference_init")(), 0) << "the least work took no factory";
  }
  ~least_work() { FreeLibrary(module); }

  template <typename F>
  F find(const char* name) {
    auto address = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    EXPECT_NE(address, nullptr) << name;
    return address;
  }
};

// The fewest instructions of five calls (the first ones warm what a first
// call fills), so that nothing the heap does now and then counts.
template <typename Call>
instruction_count fewest(const void* function, HMODULE own, const Call& call) {
  for (int warm = 0; warm < 3; ++warm) {
    call();
  }
  instruction_count best = count_instructions(function, own, call);
  for (int run = 1; run < 5; ++run) {
    const instruction_count counted = count_instructions(function, own, call);
    if (counted.all < best.all) {
      best = counted;
    }
  }
  return best;
}

char buffers[2][UWPINFO_PATH_BUFFER_SIZE];

struct path_case {
  const char* what;
  const wchar_t* install_path;
  size_t name_bytes;  // SIZE_MAX: uwp_GetBundlePath
  bool package8;
};

TEST(InstructionCount, EachExportRunsWithinItsMarginOfTheLeastWork) {
  const wchar_t* installed =
      L"C:\\Program Files\\WindowsApps\\Contoso.Game_1.0.0.0_x64__8wekyb3d8bbwe";
  const path_case paths[] = {
      {"uwp_GetBundlePath, 68 units", installed, SIZE_MAX, true},
      {"uwp_GetBundleFilePath, 68 units, a 15-byte name", installed, 15, true},
      {"uwp_GetBundleFilePath, 68 units, a 256-byte name", installed, 256, true},
      {"uwp_GetBundlePath, 1 unit", L"C", SIZE_MAX, true},
      {"uwp_GetBundlePath without IPackage8, 68 units", installed, SIZE_MAX, false},
      {"uwp_GetBundleFilePath without IPackage8, 68 units", installed, 15, false},
  };
  library lib;
  least_work least;
  ASSERT_NE(least.module, nullptr);
  auto expect_within = [&](const char* what, instruction_count ours, instruction_count theirs) {
    const uint64_t limit = theirs.all + theirs.own * margin_quarters / 4 + margin_fixed;
    EXPECT_GT(theirs.all, 0u) << what << ": the least work was never stepped";
    EXPECT_GT(ours.all, 0u) << what << ": the library was never stepped";
    EXPECT_LE(ours.all, limit) << what << ": the library ran " << ours.all << " instructions ("
                               << ours.own << " its own), the least work " << theirs.all << " ("
                               << theirs.own << " its own)";
    printf("%s: library %llu (%llu own), least work %llu (%llu own), limit %llu\n", what,
           static_cast<unsigned long long>(ours.all), static_cast<unsigned long long>(ours.own),
           static_cast<unsigned long long>(theirs.all), static_cast<unsigned long long>(theirs.own),
           static_cast<unsigned long long>(limit));
  };
  static char name[1024];
  for (const path_case& c : paths) {
    sim_set_package8_offered(c.package8 ? 1 : 0);
    sim_set_install_path(c.install_path, static_cast<uint32_t>(wcslen(c.install_path)));
    sim_set_uncounted();
    instruction_count counted[2];
    if (c.name_bytes == SIZE_MAX) {
      counted[0] = fewest(reinterpret_cast<const void*>(lib.bundle_path), lib.module(),
                          [&] { lib.bundle_path(buffers[0]); });
      counted[1] = fewest(reinterpret_cast<const void*>(least.bundle_path), least.module,
                          [&] { least.bundle_path(buffers[1]); });
    } else {
      memset(name, 'n', c.name_bytes);
      name[c.name_bytes] = '\0';
      counted[0] = fewest(reinterpret_cast<const void*>(lib.bundle_file_path), lib.module(),
                          [&] { lib.bundle_file_path(buffers[0], name); });
      counted[1] = fewest(reinterpret_cast<const void*>(least.bundle_file_path), least.module,
                          [&] { least.bundle_file_path(buffers[1], name); });
    }
    EXPECT_STREQ(buffers[0], buffers[1]) << c.what;
    EXPECT_NE(buffers[0][0], '\0') << c.what;
    expect_within(c.what, counted[0], counted[1]);
  }
  sim_set_package8_offered(1);
  sim_set_uncounted();
  volatile float rates[2];
  expect_within("uwp_GetRefreshRate",
                fewest(reinterpret_cast<const void*>(lib.refresh_rate), lib.module(),
                       [&] { rates[0] = lib.refresh_rate(); }),
                fewest(reinterpret_cast<const void*>(least.refresh_rate), least.module,
                       [&] { rates[1] = least.refresh_rate(); }));
  EXPECT_EQ(rates[0], rates[1]);
  uint32_t sizes[2][2] = {};
  expect_within("uwp_GetScreenSize, cache filled",
                fewest(reinterpret_cast<const void*>(lib.screen_size), lib.module(),
                       [&] { lib.screen_size(&sizes[0][0], &sizes[0][1]); }),
                fewest(reinterpret_cast<const void*>(least.screen_size), least.module,
                       [&] { least.screen_size(&sizes[1][0], &sizes[1][1]); }));
  EXPECT_EQ(sizes[0][0], sizes[1][0]);
  EXPECT_EQ(sizes[0][1], sizes[1][1]);
}

}  // namespace
