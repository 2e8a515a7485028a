// Each export against the least work its behaviour allows, and against the
// platform's C++ projection where this image's toolchain built its peer, on
// the simulated runtime in its uncounted form (shared objects, new strings
// in Windows' own layout). Prints a Markdown report; asserts nothing about
// timing, and stops where a side gives other answers or a row's memory grows.
//
// How a row is timed: timing.h. What is checked before: agreement.h. The
// first call of a fresh process: first_call.h. The strings: windows_strings.h.
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "agreement.h"
#include "exports.h"
#include "first_call.h"
#include "support/instruction_count.h"
#include "timing.h"
#include "uwpinfo.h"
#include "windows_strings.h"

namespace {

// The instructions of one call of each side, single-stepped as the suite's
// instruction-count test does: all of them, and those of the side's own image.
void print_instruction_counts(HMODULE library, const exports& lib, HMODULE reference_module,
                              const exports& reference) {
  printf(
      "## Instructions of one call (single-stepped, the fewest of three)\n\n"
      "| case | library, all | library, its own | least work, all | least work, its own "
      "|\n|---|---|---|---|---|\n");
  static char name[1024];
  auto fewest = [](const void* function, HMODULE own, auto&& one) {
    one();
    instruction_count best = count_instructions(function, own, one);
    for (int i = 0; i < 2; ++i) {
      const instruction_count counted = count_instructions(function, own, one);
      best = counted.all < best.all ? counted : best;
    }
    return best;
  };
  auto line = [&](const char* what, auto&& ours, auto&& theirs, const void* a, const void* b) {
    const instruction_count x = fewest(a, library, ours);
    const instruction_count y = fewest(b, reference_module, theirs);
    printf("| %s | %llu | %llu | %llu | %llu |\n", what, static_cast<unsigned long long>(x.all),
           static_cast<unsigned long long>(x.own), static_cast<unsigned long long>(y.all),
           static_cast<unsigned long long>(y.own));
  };
  auto* const buffer = slots[0].buffer;
  line(
      "uwp_GetBundlePath, 68 units", [&] { lib.bundle_path(buffer); },
      [&] { reference.bundle_path(buffer); }, reinterpret_cast<const void*>(lib.bundle_path),
      reinterpret_cast<const void*>(reference.bundle_path));
  for (size_t bytes : {15, 256}) {
    memset(name, 'n', bytes);
    name[bytes] = '\0';
    char what[96];
    snprintf(what, sizeof what, "uwp_GetBundleFilePath, 68 units, a name of %zu bytes", bytes);
    line(
        what, [&] { lib.bundle_file_path(buffer, name); },
        [&] { reference.bundle_file_path(buffer, name); },
        reinterpret_cast<const void*>(lib.bundle_file_path),
        reinterpret_cast<const void*>(reference.bundle_file_path));
  }
  line(
      "uwp_GetRefreshRate", [&] { slots[0].rate = lib.refresh_rate(); },
      [&] { slots[0].rate = reference.refresh_rate(); },
      reinterpret_cast<const void*>(lib.refresh_rate),
      reinterpret_cast<const void*>(reference.refresh_rate));
  printf("\n");
}

}  // namespace

// --quick: a short run for the smoke test. --dir DIR: the folder (a Windows
// path) of the image under test and of its two reference DLLs, built by one
// toolchain; the program's own folder by default.
int main(int argc, char** argv) {
  std::wstring dir;
  int child_export = -1;
  bool child_reference = false;
  bool quick = false;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--quick") == 0) {
      run = {5, 5000, 2e5, 2, 20, 11};
      quick = true;
    } else if (strcmp(argv[i], "--dir") == 0 && i + 1 < argc) {
      const std::string given = argv[++i];
      dir.assign(given.begin(), given.end());
      dir += L"\\";
    } else if (strcmp(argv[i], "--first-call-child") == 0 && i + 2 < argc) {
      child_reference = strcmp(argv[++i], "reference") == 0;
      child_export = atoi(argv[++i]);
    }
  }
  // Unbuffered, so that a run stopped from outside shows where it was.
  setvbuf(stdout, nullptr, _IONBF, 0);
  // A first-call child times combase's loading too, so it keeps Wine's
  // strings: both sides delete the one string they receive through combase.
  if (child_export >= 0) {
    return first_call_child(dir, child_reference, child_export);
  }
  // Runtime strings as Windows makes them, before anything makes one.
  if (!use_windows_strings()) {
    fprintf(stderr, "bench: cannot redirect combase's string functions\n");
    return 2;
  }
  const std::wstring library_file = dir + L"uwpinfo.dll";
  const std::wstring reference_file = dir + L"uwpbench_minimum_work.dll";
  const std::wstring empty_file = dir + L"uwpbench_empty_dll.dll";
  const std::wstring projection_file = dir + L"uwpbench_projection.dll";
  const std::wstring unlocked_projection_file = dir + L"uwpbench_projection_no_module_lock.dll";
  printf("Image: %ls\n\n", library_file.c_str());
  sim_set_uncounted();
  // The single-thread rounds on one processor, away from processor 0, which
  // takes most of the machine's own work.
  SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR{1} << 2);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
  HMODULE library = LoadLibraryW(library_file.c_str());
  HMODULE reference_module = LoadLibraryW(reference_file.c_str());
  if (library == nullptr || reference_module == nullptr) {
    fprintf(stderr, "bench: cannot load uwpinfo.dll or uwpbench_minimum_work.dll\n");
    return 2;
  }
  const exports lib = library_exports(library);
  if (find<int (*)()>(reference_module, "reference_init")() == 0) {
    fprintf(stderr, "bench: the simulated runtime gave no factory\n");
    return 2;
  }
  const exports reference = reference_exports(reference_module);
  auto empty_export = find<decltype(&uwp_GetScreenSize)>(reference_module, "empty_export");

  const char* file_name = default_file_name;

  if (!check_reference(lib, reference)) {
    return 2;
  }
  print_instruction_counts(library, lib, reference_module, reference);

  // Warm-up: stores both factories and fills the screen-size cache; the two
  // sides must give the same answers.
  lib.bundle_file_path(slots[0].buffer, file_name);
  lib.screen_size(&slots[0].width, &slots[0].height);
  slots[0].rate = lib.refresh_rate();
  reference.bundle_file_path(slots[1].buffer, file_name);
  reference.screen_size(&slots[1].width, &slots[1].height);
  slots[1].rate = reference.refresh_rate();
  if (strcmp(slots[0].buffer, slots[1].buffer) != 0 || slots[0].buffer[0] == '\0' ||
      slots[0].width != slots[1].width || slots[0].height != slots[1].height ||
      slots[0].width == 0 || slots[0].rate != slots[1].rate || slots[0].rate == 0.0f) {
    fprintf(stderr, "bench: library and reference disagree\n");
    return 2;
  }

  auto path = [](const exports& x) { return path_call(x.bundle_path); };
  auto file_path = [&](const exports& x) { return file_path_call(x.bundle_file_path, file_name); };
  auto rate = [](const exports& x) { return rate_call(x.refresh_rate); };
  auto size = [](const exports& x) { return size_call(x.screen_size); };
  const call empty = size_call(empty_export);

  // Each single-thread row is run once on each of these processors; a row
  // gives the median of the runs' medians and the lowest and highest of them.
  const std::vector<int> single = single_thread_processors();
  std::string single_list;
  for (int processor : single) {
    single_list += (single_list.empty() ? "" : ", ") + std::to_string(processor);
  }
  // The first column's title, then the other side's name twice.
  const char* table_head =
      "| %s | library / %s, median of the runs' medians | lowest run median | highest run "
      "median | library min ns | %s min ns |\n|---|---|---|---|---|---|\n";
  printf(
      "## Single-thread cost against the least work (%zu runs, on processors %s, of %d alternating "
      "rounds of %.0f ms each)\n\n",
      single.size(), single_list.c_str(), run.rounds, run.batch_ns / 1e6);
  printf(table_head, "export", "reference", "reference");
  // What the rows compare the library with, for a row's memory message.
  std::string against = "the least work";
  auto row = [&](const char* name, const call& a, const call& b) {
    const memory_watch memory;
    std::vector<double> medians;
    double a_min = 1e300;
    double b_min = 1e300;
    for (int processor : single) {
      SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR{1} << processor);
      const paired p = compare_paired(a, b);
      medians.push_back(p.ratio_median);
      a_min = std::min(a_min, p.a_min);
      b_min = std::min(b_min, p.b_min);
    }
    const auto [lo, hi] = std::minmax_element(medians.begin(), medians.end());
    printf("| %s | %.2f | %.2f | %.2f | %.1f | %.1f |\n", name, median(medians), *lo, *hi, a_min,
           b_min);
    memory.check(name, ("one thread, against " + against).c_str());
  };
  row("uwp_GetBundlePath", path(lib), path(reference));
  row("uwp_GetBundleFilePath", file_path(lib), file_path(reference));
  // The route of a package without IPackage8 (Windows 10 before 2004): the
  // request refused, then InstalledLocation's folder and its Path.
  sim_set_package8_offered(0);
  row("uwp_GetBundlePath without IPackage8", path(lib), path(reference));
  row("uwp_GetBundleFilePath without IPackage8", file_path(lib), file_path(reference));
  sim_set_package8_offered(1);
  row("uwp_GetRefreshRate", rate(lib), rate(reference));
  row("uwp_GetScreenSize (cache filled)", size(lib), size(reference));
  row("uwp_GetScreenSize (cache filled) against an empty exported function", size(lib), empty);
  // What keeping the host's last-error value costs, on the reference alone.
  {
    auto path_unkept =
        find<decltype(&uwp_GetBundlePath)>(reference_module, "reference_bundle_path_unkept");
    auto rate_unkept =
        find<decltype(&uwp_GetRefreshRate)>(reference_module, "reference_refresh_rate_unkept");
    row("keeping the last-error value: the reference's uwp_GetBundlePath, with / without",
        path(reference), path_call(path_unkept));
    row("keeping the last-error value: the reference's uwp_GetRefreshRate, with / without",
        rate(reference), rate_call(rate_unkept));
  }

  // How the path queries grow against `other`: with the install path's
  // length, and with the file name's.
  static char long_name[1024];
  auto growth_rows = [&](const exports& other) {
    for (char16_t unit : {u'a', u'\u20AC'}) {
      for (size_t units : {1, 16, 64, 256, 341, 342, 1024, 5000}) {
        if (unit != u'a' && units > 342) {
          continue;
        }
        const std::u16string install_path(units, unit);
        use_install_path(install_path);
        char name[96];
        snprintf(name, sizeof name, "uwp_GetBundlePath, %zu %s units%s", units,
                 unit == u'a' ? "ASCII" : "three-byte",
                 units >= 1024 || (unit != u'a' && units == 342) ? " (over-long: emptied)" : "");
        row(name, path(lib), path(other));
      }
    }
    sim_set_install_path(L"C:\\Apps", 7);
    sim_set_uncounted();
    for (size_t bytes : {0, 16, 64, 256, 900}) {
      memset(long_name, 'n', bytes);
      long_name[bytes] = '\0';
      char name[96];
      snprintf(name, sizeof name, "uwp_GetBundleFilePath, a file name of %zu bytes", bytes);
      row(name, file_path_call(lib.bundle_file_path, long_name),
          file_path_call(other.bundle_file_path, long_name));
    }
    sim_set_install_path(default_install_path, default_install_path_units);
    sim_set_uncounted();
    memset(long_name, 'n', 1000);
    long_name[1000] = '\0';
    row("uwp_GetBundleFilePath, a file name of 1000 bytes after a 68-unit path (over-long: "
        "emptied)",
        file_path_call(lib.bundle_file_path, long_name),
        file_path_call(other.bundle_file_path, long_name));
  };
  printf("\n## Growth against the least work (runs as above)\n\n");
  printf(table_head, "case", "reference", "reference");
  growth_rows(reference);

  SYSTEM_INFO system;
  GetSystemInfo(&system);
  const int cores = static_cast<int>(system.dwNumberOfProcessors);
  printf("\n## Throughput against the least work (%d processors)\n\n", cores);
  printf(
      "Each round runs the library and the reference on the same processors, one thread\n"
      "each, every other processor from 1 where there are enough (processor 0 only when a\n"
      "row needs every processor), in alternating order; the ratio is the reference's rate over "
      "the library's in that round. Each row is three runs of %d rounds, each run from another\n"
      "first processor (1, 2, 3) where there are enough; the row gives the median of the three\n"
      "runs' medians and the lowest and highest of them.\n\n",
      run.throughput_rounds);
  // The other side's name, twice.
  const char* throughput_head =
      "| export | threads | library calls/s | %s calls/s | library / %s cost, median of the runs' "
      "medians | lowest run median | highest run median |\n|---|---|---|---|---|---|---|\n";
  printf(throughput_head, "reference", "reference");
  // The noise control's run medians, for the verdict below the table.
  std::vector<double> control_medians;
  auto scaling = [&](const char* name, const call& a, const call& b, bool control = false) {
    const memory_watch memory;
    for (int n : {1, 2, 4, 8}) {
      if (processors_for(n, 0).empty()) {
        printf("| %s | %d | (left out: %d threads need %d processors, this machine has %d) |||||\n",
               name, n, n, n, cores);
        continue;
      }
      std::vector<double> ratios;
      std::vector<double> a_rates;
      std::vector<double> b_rates;
      std::vector<double> run_medians;
      // Three runs, each on processors of its own where there are enough.
      for (int shift = 0; shift < 3; ++shift) {
        const std::vector<int> processors = processors_for(n, shift);
        std::vector<double> run_ratios;
        for (int round = 0; round < run.throughput_rounds; ++round) {
          double ra;
          double rb;
          if (round % 2 == 0) {
            ra = throughput(a, processors, run.throughput_ms);
            rb = throughput(b, processors, run.throughput_ms);
          } else {
            rb = throughput(b, processors, run.throughput_ms);
            ra = throughput(a, processors, run.throughput_ms);
          }
          ratios.push_back(rb / ra);
          run_ratios.push_back(rb / ra);
          a_rates.push_back(ra);
          b_rates.push_back(rb);
        }
        run_medians.push_back(median(run_ratios));
      }
      const auto [lo, hi] = std::minmax_element(run_medians.begin(), run_medians.end());
      if (control) {
        control_medians.insert(control_medians.end(), run_medians.begin(), run_medians.end());
      }
      printf("| %s | %d | %.3g | %.3g | %.2f | %.2f | %.2f |\n", name, n, median(a_rates),
             median(b_rates), median(run_medians), *lo, *hi);
    }
    memory.check(name, ("threads, against " + against).c_str());
  };
  scaling("uwp_GetBundlePath", path(lib), path(reference));
  scaling("uwp_GetBundleFilePath", file_path(lib), file_path(reference));
  scaling("uwp_GetRefreshRate", rate(lib), rate(reference));
  scaling("uwp_GetScreenSize (cache filled)", size(lib), size(reference));
  scaling("empty exported function, against itself (the machine's own noise)", empty, empty, true);
  if (!control_medians.empty()) {
    const auto [lo, hi] = std::minmax_element(control_medians.begin(), control_medians.end());
    if (*lo < 1 / 1.10 || *hi > 1.10) {
      printf(
          "\nNot resolved on this machine: the noise control, which can only be 1.00, gave run "
          "medians of %.2f-%.2f, wider than the bound of 1.10, so a thread row's ratio within "
          "that spread says nothing about the bound.\n",
          *lo, *hi);
    } else {
      printf("\nThe noise control's run medians lie at %.2f-%.2f, within the bound of 1.10.\n", *lo,
             *hi);
    }
  }

  // The same answers through the platform's C++ projection, where this
  // image's toolchain built its peer.
  printf("\n## Against the C++ projection (C++/WinRT)\n\n");
  if (HMODULE peer_module = LoadLibraryW(projection_file.c_str())) {
    const exports peer = projection_exports(peer_module);
    printf(
        "The peer makes the same calls as a C++ developer would through the Windows SDK's "
        "C++/WinRT headers (Package::Current().InstalledPath(), winrt::to_string, a std::string "
        "for the file path; HdmiDisplayInformation::GetForCurrentView().GetCurrentDisplayMode()), "
        "and copies the text into the caller's buffer, whole or not at all. It keeps neither the "
        "last-error value nor the floating-point state, and has no route without IPackage8. "
        "Built in MSVC mode (clang-cl, libc++'s headers, Wine's vcruntime140 and ucrtbase), run "
        "on the same simulated runtime.\n\n");
    if (!check_projection(
            lib, peer,
            find<size_t (*)(char*, size_t)>(peer_module, "projection_install_path_text"))) {
      return 2;
    }
    sim_set_install_path(default_install_path, default_install_path_units);
    sim_set_uncounted();
    against = "the projection";
    printf(table_head, "export", "projection", "projection");
    row("uwp_GetBundlePath", path(lib), path(peer));
    row("uwp_GetBundleFilePath", file_path(lib), file_path(peer));
    row("uwp_GetRefreshRate", rate(lib), rate(peer));
    row("uwp_GetScreenSize (cache filled)", size(lib), size(peer));
    printf("\n### Growth against the projection (runs as above)\n\n");
    printf(table_head, "case", "projection", "projection");
    growth_rows(peer);
    printf("\n### Throughput against the projection (runs as above)\n\n");
    printf(throughput_head, "projection", "projection");
    scaling("uwp_GetBundlePath", path(lib), path(peer));
    scaling("uwp_GetBundleFilePath", file_path(lib), file_path(peer));
    scaling("uwp_GetRefreshRate", rate(lib), rate(peer));
    scaling("uwp_GetScreenSize (cache filled)", size(lib), size(peer));
    // The same peer without C++/WinRT's module-lock count, a locked increment
    // and decrement of one shared word around every factory use, which one
    // define removes: what the display queries' thread rows owe to it.
    if (HMODULE unlocked_module = LoadLibraryW(unlocked_projection_file.c_str())) {
      const exports unlocked = projection_exports(unlocked_module);
      if (unlocked.refresh_rate() != lib.refresh_rate()) {
        fprintf(stderr, "bench: the projection without its module lock gives another rate\n");
        return 2;
      }
      against = "the projection without its module lock";
      printf(
          "\n### Throughput against the projection without its module lock "
          "(WINRT_NO_MODULE_LOCK; runs as above)\n\n");
      printf(throughput_head, "projection", "projection");
      scaling("uwp_GetRefreshRate", rate(lib), rate(unlocked));
      scaling("uwp_GetBundlePath", path(lib), path(unlocked));
    }
  } else {
    printf(
        "(No peer beside this image: it is built in MSVC mode only, against the Windows SDK "
        "package's C++/WinRT headers; see the report of the MSVC-mode image.)\n");
  }

  printf("\n## Image and load cost\n\n");
  FreeLibrary(library);
  for (const wchar_t* name : {library_file.c_str(), empty_file.c_str()}) {
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    GetFileAttributesExW(name, GetFileExInfoStandard, &attributes);
    printf("%ls: %lu bytes\n", name, static_cast<unsigned long>(attributes.nFileSizeLow));
  }
  // Both with the C runtime loaded, as in every real host.
  printf(
      "\n| LoadLibrary + FreeLibrary, runs as above | library / empty DLL, median of the runs' "
      "medians | lowest run median | highest run median | library min us | empty DLL min us "
      "|\n|---|---|---|---|---|---|\n");
  {
    std::vector<double> medians;
    double a_min = 1e300;
    double b_min = 1e300;
    for (int processor : single) {
      SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR{1} << processor);
      const paired load =
          compare_paired(load_call(library_file.c_str()), load_call(empty_file.c_str()));
      medians.push_back(load.ratio_median);
      a_min = std::min(a_min, load.a_min);
      b_min = std::min(b_min, load.b_min);
    }
    const auto [lo, hi] = std::minmax_element(medians.begin(), medians.end());
    printf(
        "| uwpinfo.dll against an empty DLL built the same way | %.2f | %.2f | %.2f | %.1f | %.1f "
        "|\n",
        median(medians), *lo, *hi, a_min / 1000, b_min / 1000);
  }

  // The first call of a fresh process, from loading the DLL to the answer:
  // pairs of processes, the library's and the reference's, in alternating
  // order, each pair's ratio taken on its own.
  // Three runs, each with its processes on a processor of its own (a child
  // takes the process's affinity).
  const int pairs = quick ? 1 : 3;
  printf(
      "\n| first call in a fresh process (load, activation, call), %zu runs of %d pairs of "
      "processes on processors %s | library / reference, median of the runs' medians | lowest run "
      "median | highest run median | library median us | reference median us "
      "|\n|---|---|---|---|---|---|\n",
      single.size(), pairs, single_list.c_str());
  const char* first_call_names[] = {"uwp_GetBundlePath", "uwp_GetBundleFilePath",
                                    "uwp_GetRefreshRate", "uwp_GetScreenSize"};
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask);
  for (int which = 0; which < 4; ++which) {
    std::vector<double> run_medians;
    std::vector<double> library_us;
    std::vector<double> reference_us;
    for (int processor : single) {
      SetProcessAffinityMask(GetCurrentProcess(), DWORD_PTR{1} << processor);
      std::vector<double> ratios;
      for (int pair = 0; pair < pairs; ++pair) {
        const bool library_first = pair % 2 == 0;
        const double first = run_first_call_child(dir, !library_first, which);
        const double second = run_first_call_child(dir, library_first, which);
        const double ours = library_first ? first : second;
        const double theirs = library_first ? second : first;
        if (ours <= 0 || theirs <= 0) {
          fprintf(stderr, "bench: a first-call child of %s answered wrongly\n",
                  first_call_names[which]);
          return 2;
        }
        ratios.push_back(ours / theirs);
        library_us.push_back(ours);
        reference_us.push_back(theirs);
      }
      run_medians.push_back(median(ratios));
    }
    const auto [lo, hi] = std::minmax_element(run_medians.begin(), run_medians.end());
    printf("| %s | %.2f | %.2f | %.2f | %.0f | %.0f |\n", first_call_names[which],
           median(run_medians), *lo, *hi, median(library_us), median(reference_us));
  }
  SetProcessAffinityMask(GetCurrentProcess(), process_mask);
  printf("\nPeak committed memory of this process (at a row's end): %.1f MB.\n",
         static_cast<double>(memory_watch::peak()) / (1 << 20));
  return 0;
}
