// How the package class's factory is obtained, stored and shared.
#include <objbase.h>
#include <oleauto.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/library.h"
#include "support/path_buffer.h"
#include "support/scenario.h"
#include "support/threads.h"

namespace {

const std::string default_path = default_install_path;

std::string bundle_path(library& lib) {
  path_buffer path;
  lib.bundle_path(path.data());
  return path.text();
}

TEST(Activation, AgileFactoryIsActivatedOnceAndKeptAfterUnload) {
  library lib;
  ASSERT_EQ(bundle_path(lib), default_path);
  const uint32_t factory_releases = sim_count(SIM_EVENT_RELEASE_PACKAGE_FACTORY);
  path_buffer file_path;
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(bundle_path(lib), default_path);
    lib.bundle_file_path(file_path.data(), "f");
  }
  EXPECT_EQ(file_path.text(), default_path + "\\f");
  EXPECT_EQ(sim_activations(SIM_PATH_REGISTERED), 1u);
  // Borrowed, not counted: the stored factory sees no AddRef or Release.
  EXPECT_EQ(sim_count(SIM_EVENT_RELEASE_PACKAGE_FACTORY), factory_releases);
  EXPECT_EQ(sim_live_references(SIM_OBJECT_PACKAGE_FACTORY), 1);
  EXPECT_EQ(sim_live_references(SIM_OBJECT_PACKAGE), 0);

  lib.unload();
  EXPECT_EQ(sim_live_references(SIM_OBJECT_PACKAGE_FACTORY), 1);

  // A new load starts with an empty entry.
  lib.load();
  EXPECT_EQ(bundle_path(lib), default_path);
  EXPECT_EQ(sim_activations(SIM_PATH_REGISTERED), 2u);
  EXPECT_EQ(sim_live_references(SIM_OBJECT_PACKAGE_FACTORY), 2);
}

TEST(Activation, NonAgileFactoryServesOneCallAndIsReleasedInOrder) {
  sim_set_agile(0);
  library lib;
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(bundle_path(lib), default_path);
    EXPECT_EQ(sim_live_references(SIM_OBJECT_PACKAGE_FACTORY), 0);
  }
  EXPECT_EQ(sim_activations(SIM_PATH_REGISTERED), 10u);

  sim_clear_events();
  ASSERT_EQ(bundle_path(lib), default_path);
  const std::vector<sim_event> log = events();
  // The factory goes once Current has answered; IPackage8 once the path is
  // read; the package last.
  auto at = [&](sim_event e) { return std::find(log.begin(), log.end(), e) - log.begin(); };
  auto last = [&](sim_event e) {
    return std::find(log.rbegin(), log.rend(), e).base() - 1 - log.begin();
  };
  EXPECT_LT(at(SIM_EVENT_CURRENT), last(SIM_EVENT_RELEASE_PACKAGE_FACTORY));
  EXPECT_LT(last(SIM_EVENT_RELEASE_PACKAGE_FACTORY), at(SIM_EVENT_QUERY_PACKAGE8));
  const std::vector<sim_event> tail(log.end() - 3, log.end());
  EXPECT_EQ(tail, (std::vector<sim_event>{SIM_EVENT_INSTALLED_PATH, SIM_EVENT_RELEASE_PACKAGE8,
                                          SIM_EVENT_RELEASE_PACKAGE}));
}

TEST(Activation, RacingFirstActivationsStoreOneFactory) {
  sim_set_activation_rendezvous(2);
  library lib;
  std::string answers[2];
  run_on_threads(2, [&](int i) { answers[i] = bundle_path(lib); });
  EXPECT_EQ(answers[0], default_path);
  EXPECT_EQ(answers[1], default_path);
  EXPECT_EQ(sim_activations(SIM_PATH_REGISTERED), 2u);
  EXPECT_EQ(sim_live_references(SIM_OBJECT_PACKAGE_FACTORY), 1);
  EXPECT_EQ(bundle_path(lib), default_path);
  EXPECT_EQ(sim_activations(SIM_PATH_REGISTERED), 2u);
}

// This process never initialised COM; the platform refuses activation on
// such a thread until the process has a multi-threaded apartment.
TEST(Activation, ThreadWithoutApartmentIsAnswered) {
  library lib;
  EXPECT_EQ(bundle_path(lib), default_path);
  EXPECT_EQ(sim_activation_requests(SIM_PATH_REGISTERED), 2u);
  EXPECT_EQ(sim_activations(SIM_PATH_REGISTERED), 1u);
  APTTYPE type;
  APTTYPEQUALIFIER qualifier;
  ASSERT_EQ(CoGetApartmentType(&type, &qualifier), S_OK);
  EXPECT_EQ(type, APTTYPE_MTA);
  EXPECT_EQ(qualifier, APTTYPEQUALIFIER_IMPLICIT_MTA);
}

// A runtime that activates without an apartment is asked once, and the
// process is not made to join one.
TEST(Activation, NoApartmentIsJoinedUnlessTheRuntimeAsks) {
  sim_set_require_apartment(0);
  library lib;
  EXPECT_EQ(bundle_path(lib), default_path);
  EXPECT_EQ(sim_activation_requests(SIM_PATH_REGISTERED), 1u);
  APTTYPE type;
  APTTYPEQUALIFIER qualifier;
  EXPECT_EQ(CoGetApartmentType(&type, &qualifier), CO_E_NOTINITIALIZED);
}

// FreeLibrary calls that it takes to unload a module.
int references_held(const wchar_t* name) {
  int frees = 0;
  while (HMODULE module = GetModuleHandleW(name)) {
    FreeLibrary(module);
    if (++frees > 100000) {
      break;
    }
  }
  return frees;
}

// The runtime's refusal, with a report of its own or without, is no failure
// of a call that a namespace library answers: the thread gets back what the
// host had left there.
TEST(Activation, NamespaceLibraryAnswersWhenTheRuntimeDoesNot) {
  constexpr int32_t denied = static_cast<int32_t>(0x80070005);
  struct refusal_case {
    const char* what;
    bool registered;       // false: the class is not registered at all
    bool runtime_reports;  // the refusal leaves a report of its own
  } cases[] = {
      {"class not registered", false, false},
      {"class not registered, with a report", false, true},
      {"factory refused on this thread, with a report", true, true},
  };
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.what);
    sim_set_answers(SIM_PATH_REGISTERED, c.registered ? 1 : 0);
    sim_set_failure_reports(c.runtime_reports ? 1 : 0);
    library lib;
    const bool first_load = GetModuleHandleW(L"Windows.ApplicationModel.dll") == nullptr;
    sim_leave_report(static_cast<int32_t>(0x80070057), L"the host's own");
    IErrorInfo* host_report = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &host_report), S_OK);
    SetErrorInfo(0, host_report);
    if (c.registered) {
      sim_fail_next_on_this_thread(SIM_STEP_PACKAGE_FACTORY, denied);
    }
    const uint32_t supplied = sim_activations(SIM_PATH_NAMESPACE_DLL);
    EXPECT_EQ(bundle_path(lib), default_path);
    EXPECT_EQ(sim_activations(SIM_PATH_NAMESPACE_DLL), supplied + 1);
    IErrorInfo* thread_report = nullptr;
    GetErrorInfo(0, &thread_report);
    EXPECT_EQ(thread_report, host_report) << "the host's report is not back on the thread";
    if (thread_report != nullptr) {
      thread_report->Release();
    }
    host_report->Release();
    EXPECT_EQ(sim_live_references(SIM_OBJECT_ERROR_REPORT), 0) << "a report was kept";
    lib.unload();
    // It supplied the stored factory, so it must stay.
    EXPECT_NE(GetModuleHandleW(L"Windows.ApplicationModel.dll"), nullptr);
    if (first_load) {
      EXPECT_EQ(references_held(L"Windows.ApplicationModel.dll"), 1);
    }
  }
}

// A namespace DLL that has supplied factories keeps one reference of the
// library's, however many activations went through it.
TEST(Activation, NamespaceLibraryKeepsOneReference) {
  struct reference_case {
    const char* what;
    bool agile;
    int threads;
    int calls;
  } cases[] = {
      {"one non-agile call", false, 1, 1},
      {"1000 non-agile calls", false, 1, 1000},
      {"a 16-thread first-activation race", true, 16, 1},
      {"16 threads of 100 non-agile calls", false, 16, 100},
  };
  sim_set_answers(SIM_PATH_REGISTERED, 0);
  const float rate = 60000.0f / 1001.0f;
  // Each class alone, and both in one load, each through a DLL of its own.
  enum { package_class = 1, display_class = 2, both_classes = 3 };
  for (int classes : {package_class, display_class, both_classes}) {
    for (const reference_case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << ", classes " << classes);
      sim_set_agile(c.agile ? 1 : 0);
      library lib;
      sim_set_activation_rendezvous(c.threads > 1 ? c.threads : 0);
      volatile LONG wrong = 0;
      run_on_threads(c.threads, [&](int) {
        for (int i = 0; i < c.calls; ++i) {
          const bool right = ((classes & package_class) == 0 || bundle_path(lib) == default_path) &&
                             ((classes & display_class) == 0 || lib.refresh_rate() == rate);
          if (!right) {
            InterlockedIncrement(&wrong);
          }
        }
      });
      EXPECT_EQ(wrong, 0);
      lib.unload();
      if (classes & package_class) {
        EXPECT_EQ(references_held(L"Windows.ApplicationModel.dll"), 1);
      }
      if (classes & display_class) {
        EXPECT_EQ(references_held(L"Windows.Graphics.Display.Core.dll"), 1);
      }
    }
  }
}

std::vector<sim_library> libraries_asked() {
  std::vector<sim_library> asked(sim_libraries_asked(nullptr, 0));
  sim_libraries_asked(asked.data(), static_cast<uint32_t>(asked.size()));
  return asked;
}

// The names a class's namespace gives, longest first: each is asked in turn
// while the longer ones are absent or refuse, and the first that answers
// supplies the factory.
TEST(Activation, NamespaceLibrariesAreAskedLongestNameFirst) {
  struct class_case {
    const char* name;
    std::vector<sim_library> names;  // longest first
    std::function<bool(library&)> answered;
  };
  const std::vector<class_case> classes = {
      {"Windows.ApplicationModel.Package",
       {SIM_LIBRARY_APPLICATION_MODEL, SIM_LIBRARY_WINDOWS},
       [](library& lib) { return bundle_path(lib) == default_path; }},
      {"Windows.Graphics.Display.Core.HdmiDisplayInformation",
       {SIM_LIBRARY_GRAPHICS_DISPLAY_CORE, SIM_LIBRARY_GRAPHICS_DISPLAY, SIM_LIBRARY_GRAPHICS,
        SIM_LIBRARY_WINDOWS},
       [](library& lib) {
         uint32_t width = 0;
         uint32_t height = 0;
         lib.screen_size(&width, &height);
         return width == 3840 && height == 2160 && lib.refresh_rate() == 59.940059661865234f;
       }},
  };
  const wchar_t* files[SIM_LIBRARY_COUNT] = {
      L"Windows.dll", L"Windows.ApplicationModel.dll", L"Windows.Graphics.dll",
      L"Windows.Graphics.Display.dll", L"Windows.Graphics.Display.Core.dll"};
  sim_set_answers(SIM_PATH_REGISTERED, 0);
  for (const class_case& c : classes) {
    for (size_t answering = 0; answering < c.names.size(); ++answering) {
      for (sim_library_role longer : {SIM_LIBRARY_ABSENT, SIM_LIBRARY_REFUSES}) {
        SCOPED_TRACE(testing::Message() << c.name << ", answered by name " << answering
                                        << (longer == SIM_LIBRARY_ABSENT ? ", longer ones absent"
                                                                         : ", longer ones refuse"));
        for (size_t i = 0; i < c.names.size(); ++i) {
          sim_set_library_role(c.names[i], i < answering ? longer : SIM_LIBRARY_ANSWERS);
        }
        const uint32_t asked_before = sim_libraries_asked(nullptr, 0);
        {
          library lib;
          EXPECT_TRUE(c.answered(lib));
        }
        std::vector<sim_library> asked = libraries_asked();
        asked.erase(asked.begin(), asked.begin() + asked_before);
        // The first call asks; later calls use the stored factory.
        const std::vector<sim_library> expected(c.names.begin(), c.names.begin() + answering + 1);
        EXPECT_EQ(asked, expected);
        for (const wchar_t* file : files) {
          references_held(file);  // the next case starts with none loaded
        }
      }
    }
  }
}

TEST(Activation, NothingIsWrittenWhenTheFallbackFailsToo) {
  sim_set_answers(SIM_PATH_REGISTERED, 0);
  sim_set_answers(SIM_PATH_NAMESPACE_DLL, 0);
  library lib;
  path_buffer path;
  const path_buffer::contents before = path.snapshot();
  lib.bundle_path(path.data());
  EXPECT_TRUE(path.unchanged_since(before));
  // Windows.ApplicationModel.dll, then Windows.dll; neither stays loaded.
  EXPECT_EQ(sim_activation_requests(SIM_PATH_NAMESPACE_DLL), 2u);
  EXPECT_EQ(GetModuleHandleW(L"Windows.ApplicationModel.dll"), nullptr);
  EXPECT_EQ(GetModuleHandleW(L"Windows.dll"), nullptr);
}

TEST(Activation, ConcurrentCallsEachGetTheWholePath) {
  const std::u16string long_path = u"C:\\" + repeat(u"\u00E9\u20AC", 200);
  set_install_path(long_path);
  library lib;
  const std::string expected = "C:\\" + repeat("\xC3\xA9\xE2\x82\xAC", 200);
  volatile LONG wrong = 0;
  run_on_threads(8, [&](int) {
    for (int i = 0; i < 300; ++i) {
      if (bundle_path(lib) != expected) {
        InterlockedIncrement(&wrong);
      }
    }
  });
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(sim_live_references(SIM_OBJECT_PACKAGE), 0);
}

}  // namespace
