// A query that fails at any runtime request leaves the host's buffer as it
// was, releases everything it obtained, and does not spoil the next call.
#include <oleauto.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "support/library.h"
#include "support/path_buffer.h"
#include "support/scenario.h"

namespace {

constexpr int32_t no_package_identity = static_cast<int32_t>(0x80073D54);
constexpr int32_t out_of_memory = static_cast<int32_t>(0x8007000E);
constexpr int32_t access_denied = static_cast<int32_t>(0x80070005);
constexpr int32_t no_interface = static_cast<int32_t>(0x80004002);
constexpr GUID uwpinfo_iid_restricted = {
    0x82BA7092, 0x4C88, 0x427D, {0xA7, 0xBC, 0x16, 0xDD, 0x93, 0xFE, 0xB6, 0x7E}};

struct failure_case {
  const char* what;
  sim_step step;
  int32_t result;  // 0: succeeds with no object
  bool package8_offered = true;
};

const std::vector<failure_case> failures = {
    {"factory refused", SIM_STEP_PACKAGE_FACTORY, access_denied},
    {"factory out of memory", SIM_STEP_PACKAGE_FACTORY, out_of_memory},
    {"factory without object", SIM_STEP_PACKAGE_FACTORY, 0},
    {"no package identity", SIM_STEP_CURRENT, no_package_identity},
    {"Current out of memory", SIM_STEP_CURRENT, out_of_memory},
    {"no current package", SIM_STEP_CURRENT, 0},
    {"IPackage8 refused", SIM_STEP_PACKAGE8, access_denied},
    {"IPackage8 out of memory", SIM_STEP_PACKAGE8, out_of_memory},
    {"InstalledPath fails", SIM_STEP_INSTALLED_PATH, access_denied},
    {"InstalledPath out of memory", SIM_STEP_INSTALLED_PATH, out_of_memory},
    // A package without IPackage8: its folder, the folder's item, the path.
    {"InstalledLocation fails", SIM_STEP_INSTALLED_LOCATION, access_denied, false},
    {"no installed location", SIM_STEP_INSTALLED_LOCATION, 0, false},
    {"folder without IStorageItem", SIM_STEP_STORAGE_ITEM, no_interface, false},
    {"IStorageItem request gives nothing", SIM_STEP_STORAGE_ITEM, 0, false},
    {"Path fails", SIM_STEP_ITEM_PATH, access_denied, false},
    {"Path out of memory", SIM_STEP_ITEM_PATH, out_of_memory, false},
};

// A non-agile factory is asked for at every call, so every step can fail.
TEST(Failure, EveryStepLeavesTheBufferAndReleasesEverything) {
  sim_set_agile(0);
  set_install_path(u"C:\\Apps\\Game");
  library lib;
  for (const failure_case& c : failures) {
    SCOPED_TRACE(c.what);
    sim_set_package8_offered(c.package8_offered);
    inject(c.step, c.result);
    path_buffer path(0x3C);
    const path_buffer::contents before_path = path.snapshot();
    lib.bundle_path(path.data());
    EXPECT_TRUE(path.unchanged_since(before_path));

    path_buffer file_path(0x00);
    strcpy(file_path.data(), "earlier text");
    const path_buffer::contents before_file_path = file_path.snapshot();
    lib.bundle_file_path(file_path.data(), "a.txt");
    EXPECT_TRUE(file_path.unchanged_since(before_file_path));
    expect_nothing_held();
    EXPECT_EQ(sim_live_references(SIM_OBJECT_PACKAGE_FACTORY), 0);

    sim_fail(c.step, 0);
    path_buffer healthy;
    lib.bundle_file_path(healthy.data(), "a.txt");
    EXPECT_EQ(healthy.text(), "C:\\Apps\\Game\\a.txt");
    expect_nothing_held();
    EXPECT_EQ(sim_live_references(SIM_OBJECT_PACKAGE_FACTORY), 0);
  }
}

// With the agile factory stored, the later steps fail the same way and the
// stored factory stays.
TEST(Failure, StoredFactoryStaysThroughFailures) {
  library lib;
  path_buffer first;
  lib.bundle_path(first.data());
  ASSERT_EQ(sim_live_references(SIM_OBJECT_PACKAGE_FACTORY), 1);
  for (const failure_case& c : failures) {
    if (c.step == SIM_STEP_PACKAGE_FACTORY) {
      continue;
    }
    SCOPED_TRACE(c.what);
    sim_set_package8_offered(c.package8_offered);
    inject(c.step, c.result);
    path_buffer path;
    const path_buffer::contents before = path.snapshot();
    lib.bundle_file_path(path.data(), "x");
    EXPECT_TRUE(path.unchanged_since(before));
    expect_nothing_held();
    EXPECT_EQ(sim_live_references(SIM_OBJECT_PACKAGE_FACTORY), 1);
    sim_fail(c.step, 0);
  }
  EXPECT_EQ(sim_activations(SIM_PATH_REGISTERED), 1u);
}

// A first activation that fails stores nothing; the next call activates again.
TEST(Failure, FailedFirstActivationIsRetriedByTheNextCall) {
  library lib;
  sim_fail(SIM_STEP_PACKAGE_FACTORY, access_denied);
  path_buffer failed;
  const path_buffer::contents before = failed.snapshot();
  lib.bundle_path(failed.data());
  EXPECT_TRUE(failed.unchanged_since(before));
  sim_fail(SIM_STEP_PACKAGE_FACTORY, 0);
  path_buffer healthy;
  lib.bundle_path(healthy.data());
  EXPECT_EQ(healthy.text(), default_install_path);
  EXPECT_EQ(sim_live_references(SIM_OBJECT_PACKAGE_FACTORY), 1);
}

// Both ways of activation fail with reports of their own: the registered
// path's report is the one the error takes, and both are released.
TEST(Failure, FirstFailureReportStandsThroughTheFallback) {
  library lib;
  sim_set_failure_reports(1);
  sim_fail(SIM_STEP_PACKAGE_FACTORY, access_denied);
  path_buffer path;
  lib.bundle_path(path.data());
  // Windows.ApplicationModel.dll and Windows.dll each refuse with a report.
  EXPECT_EQ(sim_activation_requests(SIM_PATH_NAMESPACE_DLL), 2u);
  EXPECT_EQ(sim_count(SIM_EVENT_REGISTERED_REPORT_TAKEN), 1u);
  EXPECT_EQ(sim_count(SIM_EVENT_NAMESPACE_REPORT_TAKEN), 0u);
  // That report, the registered way's, is what the thread holds for the host.
  EXPECT_EQ(sim_live_references(SIM_OBJECT_ERROR_REPORT), 1);
  IErrorInfo* held = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &held), S_OK);
  IUnknown* restricted = nullptr;
  ASSERT_GE(held->QueryInterface(uwpinfo_iid_restricted, reinterpret_cast<void**>(&restricted)), 0);
  EXPECT_EQ(sim_count(SIM_EVENT_REGISTERED_REPORT_TAKEN), 2u);
  EXPECT_EQ(sim_count(SIM_EVENT_NAMESPACE_REPORT_TAKEN), 0u);
  restricted->Release();
  held->Release();
  EXPECT_EQ(sim_live_references(SIM_OBJECT_ERROR_REPORT), 0);
}

}  // namespace
