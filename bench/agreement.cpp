/*
 * Runs the library and another implementation through the same calls on the simulated runtime and
 * compares what they write and return. Both checks drive shared simulator state: a route and an
 * install path are set, then marker-filled buffers go to the two sides in turn. The first check
 * demands identical bytes, the second sorts differing texts into accepted kinds. The first
 * difference not accepted ends a check with false and leaves the simulator as that case set it. On
 * success the counters feed the printed verdict, and the settings are put back only as far as each
 * function's closing lines do it.
 */
#include "agreement.h"

#include <math.h>
#include <string.h>

#include <algorithm>

// The bytes of a buffer the checks fill with a marker and compare: the
// buffer's own and those past it, where no byte may be written.
constexpr size_t checked_bytes = 1100;
constexpr unsigned char marker = 0xA5;

namespace {

// The UTF-8 bytes of `path` up to its first zero.
std::string utf8_before_zero(const std::u16string& path) {
  // One UTF-16 unit never needs more than three UTF-8 bytes (a surrogate pair takes four for its
  // two units), so the conversion cannot run out of room: 342 euro signs give 1026 bytes.
  std::string converted(path.size() * 3, '\0');
  // The length is passed explicitly, so zeros inside the path are converted like other units and
  // no terminator is added; the return value is the exact byte count.
  converted.resize(static_cast<size_t>(WideCharToMultiByte(
      CP_UTF8, 0, reinterpret_cast<const wchar_t*>(path.data()), static_cast<int>(path.size()),
      converted.data(), static_cast<int>(converted.size()), nullptr, nullptr)));
  // Without a zero, find gives npos and substr keeps the whole text.
  return converted.substr(0, converted.find('\0'));
}

}  // namespace

bool check_reference(const exports& lib, const exports& reference) {
  // The zeros fall on both sides of the 8- and 16-unit marks and on the first and last unit of the
  // 200-unit paths.
  const std::vector<std::u16string> paths =
      checked_install_paths({0, 1, 7, 8, 9, 15, 16, 17, 100, 199});
  const std::vector<size_t> lengths = {0, 1, 15, 16, 17, 63, 64, 255, 256, 900, 1000, 1030};
  // Names start at these offsets from a 64-byte boundary.
  const size_t alignments[] = {0, 1, 7, 8, 15};
  // Room for the longest name, 1030 bytes, at the largest offset, 15, with its terminator. The
  // 64-byte alignment of the array is what makes the offsets true alignments.
  alignas(64) static char name_space[2048 + 64];
  alignas(64) static char buffers[2][checked_bytes];
  constexpr DWORD host_last_error = 0x0BADF00D;
  int checked = 0;
  int at_the_end = 0;
  for (bool package8 : {true, false}) {
    sim_set_package8_offered(package8 ? 1 : 0);
    for (const std::u16string& install_path : paths) {
      use_install_path(install_path);
      // The names whose path ends at the buffer's last byte, and one past it.
      std::vector<size_t> names = lengths;
      // Only the bytes before the first zero count here, since the library puts the file name
      // directly after them.
      const size_t text = utf8_before_zero(install_path).size();
      // Taken before the boundary names are appended, so an index from here on marks one of them.
      // There may be two, one or none, depending on the path.
      const size_t ends_at_last_byte = names.size();
      for (size_t past : {0, 1}) {
        // Keeps the unsigned length from wrapping. For "C" and a 1024-byte buffer the names are
        // 1021 and 1022 bytes: 1 + a backslash + 1021 + the terminator fill 1024 exactly. A path
        // of 1023 bytes gets only the second name, of length 0, and one of 1026 bytes gets
        // neither.
        if (text + 2 <= UWPINFO_PATH_BUFFER_SIZE + past) {
          names.push_back(UWPINFO_PATH_BUFFER_SIZE - 2 - text + past);
        }
      }
      // SIZE_MAX: the bundle path; names.size(): a null name.
      std::vector<size_t> cases = {SIZE_MAX};
      for (size_t n = 0; n <= names.size(); ++n) {
        cases.push_back(n);
      }
      for (size_t n : cases) {
        const bool file = n != SIZE_MAX;
        const bool null_name = n == names.size();
        for (size_t offset : alignments) {
          // Without a name there is nothing to align, so these cases run once. A path with both
          // boundary names has 14 names and so 14 * 5 + 2 = 72 cases per route.
          if ((!file || null_name) && offset != 0) {
            continue;
          }
          char* name = nullptr;
          if (file && !null_name) {
            name = name_space + offset;
            memset(name, 'n', names[n]);
            name[names[n]] = '\0';
          }
          // Refilled for each case, so that bytes left by the previous one cannot pass as an
          // answer, and a side that writes nothing differs from one that writes an empty string.
          memset(buffers, marker, sizeof buffers);
          // Both keep the host's last-error value, also where the text does
          // not fit and the conversion fails.
          DWORD kept[2];
          for (int side : {0, 1}) {
            const exports& x = side == 0 ? lib : reference;
            // Set again for each side, directly before its call, so that one side's change cannot
            // be blamed on the other.
            SetLastError(host_last_error);
            if (file) {
              x.bundle_file_path(buffers[side], name);
            } else {
              x.bundle_path(buffers[side]);
            }
            kept[side] = GetLastError();
          }
          ++checked;
          // The bundle path's SIZE_MAX and the null name's index also lie at or above
          // ends_at_last_byte, so both must be excluded before the index is compared.
          at_the_end += file && !null_name && n >= ends_at_last_byte ? 1 : 0;
          const char* what = !file       ? "bundle path"
                             : null_name ? "file path, null name"
                                         : "file path";
          if (kept[0] != host_last_error || kept[1] != host_last_error) {
            fprintf(stderr,
                    "bench: the %s changed the last-error value to %lu (install path of %zu "
                    "units, %s, name of %zu bytes at offset %zu, %s)\n",
                    kept[0] != host_last_error ? "library" : "reference",
                    kept[0] != host_last_error ? kept[0] : kept[1], install_path.size(), what,
                    file && !null_name ? names[n] : 0, offset,
                    package8 ? "IPackage8" : "InstalledLocation");
            return false;
          }
          // Done before the two buffers are compared: an overrun that both sides make alike would
          // compare equal, and here the side that wrote is also known.
          for (int side : {0, 1}) {
            for (size_t at = UWPINFO_PATH_BUFFER_SIZE; at < checked_bytes; ++at) {
              // Where plain char is signed, 0xA5 reads as a negative number and would never equal
              // the unsigned marker; hence the cast.
              if (static_cast<unsigned char>(buffers[side][at]) != marker) {
                fprintf(stderr,
                        "bench: the %s wrote byte %zu, past the buffer (install path of %zu "
                        "units, %s, name of %zu bytes at offset %zu, %s)\n",
                        side == 0 ? "library" : "reference", at, install_path.size(), what,
                        file && !null_name ? names[n] : 0, offset,
                        package8 ? "IPackage8" : "InstalledLocation");
                return false;
              }
            }
          }
          // Compares past the terminator too, so the sides must also agree on which bytes after
          // the text they leave untouched.
          if (memcmp(buffers[0], buffers[1], checked_bytes) != 0) {
            const size_t first = static_cast<size_t>(
                std::mismatch(buffers[0], buffers[0] + checked_bytes, buffers[1]).first -
                buffers[0]);
            fprintf(stderr,
                    "bench: library and reference write different bytes, the first at byte %zu "
                    "(install path of %zu units, %s, name of %zu bytes at offset %zu, %s)\n",
                    first, install_path.size(), what, file && !null_name ? names[n] : 0, offset,
                    package8 ? "IPackage8" : "InstalledLocation");
            return false;
          }
        }
      }
    }
  }
  // The timed rows that follow rely on the IPackage8 route and the default path, so both are
  // restored here.
  sim_set_package8_offered(1);
  sim_set_install_path(default_install_path, default_install_path_units);
  sim_set_uncounted();
  printf(
      "The reference gave the library's %zu bytes (the buffer's 1024 and those past it, "
      "marker-filled) and kept the host's last-error value in all %d cases checked, %d of them "
      "with a name whose path ends at the buffer's last byte or one byte past it, at %zu name "
      "alignments.\n\n",
      checked_bytes, checked, at_the_end, sizeof alignments / sizeof alignments[0]);
  return true;
}

// Where the projection differs, each difference must be one of those the
// report names, and its whole text must be the platform's own UTF-8
// conversion of the install path.
bool check_projection(const exports& lib, const exports& peer,
                      size_t (*whole_text)(char*, size_t)) {
  std::vector<std::u16string> paths = checked_install_paths({0, 1, 100});
  // Unpaired surrogates and a pair, which the library and the projection
  // convert alike.
  for (const char16_t* text : {u"ab\xD800"
                               u"cd",
                               u"\xDC00", u"\xD83D\xDE00\xD83D\xDE00"}) {
    // The first text is two joined literals because c and d are hex digits and would otherwise be
    // read as part of the escape. A path built from a pointer ends at its first zero, so the one
    // with an embedded zero is made separately below.
    paths.push_back(text);
  }
  // An embedded zero early in a path whose whole text does not fit.
  std::u16string long_tail(3000, u'f');
  long_tail[10] = 0;
  paths.push_back(long_tail);
  std::vector<std::string> names;
  for (size_t length : {0, 1, 255, 900, 1030}) {
    names.push_back(std::string(length, 'n'));
  }
  static std::vector<char> whole(32768);
  static char buffers[2][UWPINFO_PATH_BUFFER_SIZE];
  int same = 0;
  int without_package8 = 0;
  int embedded_zero = 0;
  for (bool package8 : {true, false}) {
    sim_set_package8_offered(package8 ? 1 : 0);
    for (const std::u16string& install_path : paths) {
      use_install_path(install_path);
      std::string converted(install_path.size() * 3, '\0');
      converted.resize(static_cast<size_t>(
          WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<const wchar_t*>(install_path.data()),
                              static_cast<int>(install_path.size()), converted.data(),
                              static_cast<int>(converted.size()), nullptr, nullptr)));
      const size_t length = whole_text(whole.data(), whole.size());
      // Lengths are compared first, so memcmp only runs over a text of the expected size. Without
      // IPackage8 the projection has no text to check.
      if (package8 && (length != converted.size() ||
                       memcmp(whole.data(), converted.data(), converted.size()) != 0)) {
        fprintf(stderr, "bench: the projection's text of %zu units is not the path's UTF-8\n",
                install_path.size());
        return false;
      }
      const size_t zero = converted.find('\0');
      for (size_t n = 0; n <= names.size(); ++n) {
        const char* name = n < names.size() ? names[n].c_str() : nullptr;
        for (int file : {0, 1}) {
          // The bundle path takes no name, so it runs only with the first one. That makes 1 + 6
          // cases per path, and 16 paths on two routes give 224.
          if (!file && n > 0) {
            continue;
          }
          memset(buffers, 0xA5, sizeof buffers);
          for (int side : {0, 1}) {
            const exports& x = side == 0 ? lib : peer;
            if (file) {
              x.bundle_file_path(buffers[side], name);
            } else {
              x.bundle_path(buffers[side]);
            }
          }
          const char* ours = buffers[0];
          const char* theirs = buffers[1];
          // A UTF-8 text cannot begin with 0xA5, which is a continuation byte, so a first byte
          // still at the marker means that nothing was written.
          const bool answered = static_cast<unsigned char>(theirs[0]) != 0xA5;
          // strnlen must come first: it proves that the projection's text ends inside its buffer,
          // which bounds strcmp. Unlike in check_reference, bytes after the terminator are not
          // compared.
          if (answered && strnlen(theirs, UWPINFO_PATH_BUFFER_SIZE) < UWPINFO_PATH_BUFFER_SIZE &&
              strcmp(ours, theirs) == 0) {
            ++same;
            continue;
          }
          if (!package8 && !answered) {
            ++without_package8;
            continue;
          }
          if (package8 && zero != std::string::npos) {
            // The projection's text holds the zero and all after it: it is
            // emptied when the whole does not fit, and it ends at the zero
            // otherwise, the file name after it lost.
            const std::string tail = file && name ? std::string("\\") + name : "";
            // The strict comparison leaves a byte for the terminator. With a zero at unit 100 of
            // 200 and a 900-byte name, the projection needs 200 + 901 = 1101 bytes and is emptied,
            // while the library needs 100 + 901 = 1001 and keeps path and name.
            const bool fits = converted.size() + tail.size() < UWPINFO_PATH_BUFFER_SIZE;
            const std::string expected = fits ? converted.substr(0, zero) : "";
            // The library's size is counted from the zero, not from the whole path, and a null
            // file name is expected to give an empty text.
            const std::string ours_expected =
                zero + tail.size() < UWPINFO_PATH_BUFFER_SIZE && (!file || name)
                    ? converted.substr(0, zero) + tail
                    : "";
            if (expected == theirs && ours_expected == ours) {
              ++embedded_zero;
              continue;
            }
          }
          fprintf(stderr,
                  "bench: library and projection differ (install path of %zu units, name of %zu "
                  "bytes, %s, %s)\n",
                  install_path.size(), name ? strlen(name) : 0, file ? "file path" : "bundle path",
                  package8 ? "IPackage8" : "InstalledLocation");
          return false;
        }
      }
    }
  }
  // Only the route is restored; the install path is still the last one checked, and the caller
  // sets its own before timing.
  sim_set_package8_offered(1);
  // The refresh rate over a table of rates, bit for bit, under the thread's
  // default floating-point settings.
  const double rates[] = {60000.0 / 1001, 120.0,  50.0,  24000.0 / 1001, 0.0, -60.0,
                          1e300,          -1e300, 1e-40, 1e-50,          NAN, 59.999999999};
  // The table reaches beyond what a float holds: 1e300 is too large, 1e-40 is a subnormal float
  // and 1e-50 rounds to zero. The size stays the same throughout, so only the rate varies.
  for (double given : rates) {
    const sim_display_mode mode = {3840, 2160, given};
    sim_set_display_modes(&mode, 1);
    sim_set_uncounted();
    const float ours = lib.refresh_rate();
    const float theirs = peer.refresh_rate();
    // Compared as bytes because a NaN is unequal even to itself and because == would take 0.0 and
    // -0.0 as the same.
    if (memcmp(&ours, &theirs, sizeof ours) != 0) {
      fprintf(stderr, "bench: library and projection give different rates for %.17g Hz\n", given);
      return false;
    }
  }
  const sim_display_mode default_mode = {3840, 2160, 60000.0 / 1001};
  sim_set_display_modes(&default_mode, 1);
  sim_set_uncounted();
  uint32_t size[2][2] = {};
  lib.screen_size(&size[0][0], &size[0][1]);
  peer.screen_size(&size[1][0], &size[1][1]);
  // The sizes start at zero, so the last test rejects two sides that agree only because neither
  // gave a width.
  if (size[0][0] != size[1][0] || size[0][1] != size[1][1] || size[0][0] == 0) {
    fprintf(stderr, "bench: library and projection give different sizes\n");
    return false;
  }
  // Each path case either raised one of the three counters or returned false, so their sum is the
  // number of cases checked.
  printf(
      "The projection gave the library's text in %d of the %d path cases checked; in the other "
      "%d it differed in the two ways named here: %d without IPackage8 (the "
      "projection's InstalledPath needs it and answers nothing), %d with a zero inside the "
      "install path (the projection's text keeps the zero and all after it, so it ends at the "
      "zero with the file name lost after it, and is emptied where the whole does not fit). Its "
      "whole text, over-long ones included, was the platform's UTF-8 of the path in every case "
      "with IPackage8. It gave the library's refresh rate, bit for bit, for all %zu rates, and "
      "its size.\n\n",
      same, same + without_package8 + embedded_zero, without_package8 + embedded_zero,
      without_package8, embedded_zero, sizeof rates / sizeof rates[0]);
  return true;
}
