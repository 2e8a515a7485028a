// What the two path queries write into the host's buffer.
#include <string.h>

#include <algorithm>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/library.h"
#include "support/path_buffer.h"
#include "support/scenario.h"

namespace {

struct path_case {
  const char* what;
  std::u16string install_path;
  std::string file_name;
  std::string bundle_path;       // expected uwp_GetBundlePath text
  std::string bundle_file_path;  // expected uwp_GetBundleFilePath text
};

void expect_answers(library& lib, const path_case& c) {
  SCOPED_TRACE(c.what);
  path_buffer path;
  lib.bundle_path(path.data());
  EXPECT_EQ(path.text(), c.bundle_path);

  path_buffer file_path;
  lib.bundle_file_path(file_path.data(), c.file_name.c_str());
  EXPECT_EQ(file_path.text(), c.bundle_file_path);
}

TEST(BundlePath, WritesInstallPathAndFilePathAsUtf8) {
  const std::vector<path_case> cases = {
      {"ASCII", u"C:\\Apps\\Game", "data\\level1.pak", "C:\\Apps\\Game",
       "C:\\Apps\\Game\\data\\level1.pak"},
      {"two-byte UTF-8", u"C:\\Spiele\\Gr\u00F6\u00DFe", "x",
       "C:\\Spiele\\Gr\xC3\xB6\xC3\x9F"
       "e",
       "C:\\Spiele\\Gr\xC3\xB6\xC3\x9F"
       "e\\x"},
      {"three-byte UTF-8", u"C:\\\u30B2\u30FC\u30E0", "a",
       "C:\\\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0", "C:\\\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0\\a"},
      {"four-byte UTF-8", u"C:\\\U0001F3AE", "b", "C:\\\xF0\x9F\x8E\xAE",
       "C:\\\xF0\x9F\x8E\xAE\\b"},
      {"percent signs are copied", u"C:\\100%s%d%n", "%s%x%%", "C:\\100%s%d%n",
       "C:\\100%s%d%n\\%s%x%%"},
      {"empty file name", u"C:\\Apps", "", "C:\\Apps", "C:\\Apps\\"},
      {"file name with a leading backslash", u"C:\\Apps", "\\a", "C:\\Apps", "C:\\Apps\\\\a"},
      {"slashes and parent steps unchanged", u"C:\\Apps", "../x/./y", "C:\\Apps",
       "C:\\Apps\\../x/./y"},
      {"unpaired high surrogate",
       u"A\xD800"
       u"B",
       "f",
       "A\xEF\xBF\xBD"
       "B",
       "A\xEF\xBF\xBD"
       "B\\f"},
      {"unpaired low surrogate at the end", u"A\xDC00", "f", "A\xEF\xBF\xBD", "A\xEF\xBF\xBD\\f"},
      {"reversed pair", u"\xDC00\xD800", "f", "\xEF\xBF\xBD\xEF\xBF\xBD",
       "\xEF\xBF\xBD\xEF\xBF\xBD\\f"},
      {"empty install path", u"", "name.txt", "", "\\name.txt"},
      {"a zero inside ends the text", std::u16string(u"C:\\A\0B", 6), "f", "C:\\A", "C:\\A\\f"},
  };
  library lib;
  // The same bytes from a package without IPackage8, through InstalledLocation.
  for (int package8_offered : {1, 0}) {
    SCOPED_TRACE(package8_offered ? "IPackage8" : "InstalledLocation");
    sim_set_package8_offered(package8_offered);
    for (const path_case& c : cases) {
      set_install_path(c.install_path);
      expect_answers(lib, c);
    }
  }
  expect_nothing_held();
}

// A package without IPackage8 (Windows 10 before version 2004) answers from
// its InstalledLocation however the request says so, in the same order of
// requests and releases: the folder and its item go as soon as the path is
// read, then the path, then the package. Any other failure of the request
// ends the call.
TEST(BundlePath, WithoutIPackage8TheInstalledLocationAnswers) {
  constexpr int32_t no_interface = static_cast<int32_t>(0x80004002);
  constexpr int32_t access_denied = static_cast<int32_t>(0x80070005);
  set_install_path(u"C:\\Apps\\Old");
  library lib;
  const char* ways[] = {"not offered", "E_NOINTERFACE", "no object"};
  for (const char* way : ways) {
    SCOPED_TRACE(way);
    sim_set_package8_offered(strcmp(way, "not offered") != 0);
    if (strcmp(way, "E_NOINTERFACE") == 0) {
      sim_fail(SIM_STEP_PACKAGE8, no_interface);
    } else if (strcmp(way, "no object") == 0) {
      sim_no_object(SIM_STEP_PACKAGE8);
    }
    sim_clear_events();
    path_buffer path;
    lib.bundle_file_path(path.data(), "a.txt");
    EXPECT_EQ(path.text(), "C:\\Apps\\Old\\a.txt");
    const std::vector<sim_event> log = events();
    const std::vector<sim_event> expected = {
        SIM_EVENT_QUERY_PACKAGE8, SIM_EVENT_INSTALLED_LOCATION,   SIM_EVENT_QUERY_STORAGE_ITEM,
        SIM_EVENT_ITEM_PATH,      SIM_EVENT_RELEASE_STORAGE_ITEM, SIM_EVENT_RELEASE_STORAGE_FOLDER,
        SIM_EVENT_RELEASE_PACKAGE};
    ASSERT_GE(log.size(), expected.size());
    EXPECT_EQ(std::vector<sim_event>(log.end() - expected.size(), log.end()), expected);
    expect_nothing_held();
    sim_fail(SIM_STEP_PACKAGE8, 0);
  }
  sim_set_package8_offered(1);
  sim_fail(SIM_STEP_PACKAGE8, access_denied);
  sim_clear_events();
  path_buffer refused(0x3C);
  const path_buffer::contents before = refused.snapshot();
  lib.bundle_path(refused.data());
  EXPECT_TRUE(refused.unchanged_since(before));
  const std::vector<sim_event> log = events();
  EXPECT_EQ(std::count(log.begin(), log.end(), SIM_EVENT_INSTALLED_LOCATION), 0);
  expect_nothing_held();
}

// The first U+0000 ends the text wherever it lies, in paths short and long
// enough for every way the scan for it takes the units.
// The path lies right before a no-access page: the scan reads nothing past
// the zero that follows its counted length.
TEST(BundlePath, FirstZeroEndsTheTextWhereverItLies) {
  sim_set_guarded_strings(1);
  library lib;
  for (size_t length = 1; length <= 40; ++length) {
    for (size_t zero = 0; zero <= length; ++zero) {  // `length`: no zero
      std::u16string path = repeat(u"\u00E9", length);
      if (zero < length) {
        path[zero] = u'\0';
        path[length - 1] = u'\0';  // a later zero changes nothing
      }
      set_install_path(path);
      const std::string expected = repeat("\xC3\xA9", zero < length ? zero : length);
      path_buffer buffer;
      lib.bundle_file_path(buffer.data(), "f");
      ASSERT_EQ(buffer.text(), expected + "\\f") << length << " units, zero at " << zero;
    }
  }
}

TEST(BundlePath, NullInstallPathReadsAsEmpty) {
  library lib;
  sim_set_null_install_path();
  expect_answers(lib, {"null string", u"", "name.txt", "", "\\name.txt"});
}

// The bound is 1023 bytes of UTF-8, counted over the whole output. A text that
// does not fit reads as empty; a write outside the buffer would fault on the
// no-access page behind it (or before it).
TEST(BundlePath, DeliversAtMost1023Bytes) {
  struct bound_case {
    const char* what;
    std::u16string install_path;
    std::string file_name;
    std::optional<std::string> bundle_path;       // nullopt: not delivered
    std::optional<std::string> bundle_file_path;  // nullopt: not delivered
  };
  const std::string a1021 = repeat("a", 1021);
  const std::string a1000 = repeat("a", 1000);
  const std::string name22 = repeat("n", 22);
  const std::vector<bound_case> cases = {
      {"1023 bytes of three-byte characters", repeat(u"\u20AC", 341), "",
       repeat("\xE2\x82\xAC", 341), std::nullopt},
      {"342 three-byte characters: 1026 bytes", repeat(u"\u20AC", 342), "", std::nullopt,
       std::nullopt},
      {"1024 bytes of two-byte characters", repeat(u"\u00E9", 512), "", std::nullopt, std::nullopt},
      {"a four-byte character across the bound", repeat(u"a", 1020) + u"\U0001F3AE", "",
       std::nullopt, std::nullopt},
      {"1021 bytes, backslash and one byte", repeat(u"a", 1021), "b", a1021, a1021 + "\\b"},
      {"1021 bytes, backslash and two bytes", repeat(u"a", 1021), "bc", a1021, std::nullopt},
      {"fits only without its file name", repeat(u"a", 1020), "abc", a1000 + repeat("a", 20),
       std::nullopt},
      {"the name's zero exactly at the bound", repeat(u"a", 1000), name22, a1000,
       a1000 + "\\" + name22},
      {"the name's zero one past the bound", repeat(u"a", 1000), name22 + "x", a1000, std::nullopt},
      {"thousands of units", repeat(u"\u00E9", 5000), "x", std::nullopt, std::nullopt},
  };
  sim_set_guarded_strings(1);  // each install path right before a no-access page
  library lib;
  for (const bound_case& c : cases) {
    for (guard_side side : {guard_side::after, guard_side::before}) {
      SCOPED_TRACE(c.what);
      set_install_path(c.install_path);
      path_buffer path(0x5A, side);
      lib.bundle_path(path.data());
      path_buffer file_path(0x5A, side);
      // The name ends right before a no-access page: reading past its zero
      // faults.
      path_buffer name_memory(0x5A, guard_side::after);
      char* name = name_memory.data() + path_buffer::size - c.file_name.size() - 1;
      memcpy(name, c.file_name.c_str(), c.file_name.size() + 1);
      // No answer, however long, changes the host's last-error value (the
      // converter's refusal of an over-long text sets one).
      SetLastError(0x0BADF00D);
      lib.bundle_file_path(file_path.data(), name);
      EXPECT_EQ(GetLastError(), 0x0BADF00Du);

      for (auto [buffer, expected] :
           {std::pair{&path, &c.bundle_path}, std::pair{&file_path, &c.bundle_file_path}}) {
        if (expected->has_value()) {
          EXPECT_EQ(buffer->text(), **expected);
        } else {
          EXPECT_EQ((*buffer)[0], 0);
        }
      }
    }
  }
}

// The file name is copied in wide pieces: at every alignment of its start,
// for names short and long, the buffer holds the path, the backslash, the
// name and its zero, and every byte after that zero is as the host left it.
TEST(BundlePath, FileNameIsCopiedExactlyAtEveryAlignment) {
  set_install_path(u"C:\\Apps");
  library lib;
  const std::string prefix = "C:\\Apps\\";
  path_buffer name_memory(0x00, guard_side::after);
  for (size_t length : {0, 1, 2, 3, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33, 64, 255, 900}) {
    for (size_t alignment = 0; alignment < 16; ++alignment) {
      SCOPED_TRACE(testing::Message() << length << " bytes at alignment " << alignment);
      // Near the no-access page, so a read past the name's own blocks faults.
      char* name = name_memory.data() +
                   (path_buffer::size - 1 - length - 15 + alignment) / 16 * 16 - 16 + alignment;
      for (size_t i = 0; i < length; ++i) {
        name[i] = static_cast<char>('a' + (i + alignment) % 26);
      }
      name[length] = '\0';
      path_buffer path(0xA5);
      lib.bundle_file_path(path.data(), name);
      const std::string expected = prefix + std::string(name, length);
      EXPECT_EQ(path.text(), expected);
      size_t changed_after = 0;
      for (size_t i = expected.size() + 1; i < path_buffer::size; ++i) {
        changed_after += path[i] != 0xA5 ? 1 : 0;
      }
      EXPECT_EQ(changed_after, 0u) << "bytes after the terminator were written";
    }
  }
}

// At every alignment, a name whose zero lies exactly at the bound is
// delivered, one whose zero lies one past it is not, and one with no zero
// before the bound is read no further than it, though its last byte sits
// right before a no-access page.
TEST(BundlePath, FileNameIsReadNoFurtherThanTheBoundAtEveryAlignment) {
  library lib;
  path_buffer name_memory(0x6E, guard_side::after);
  char* const page_end = name_memory.data() + path_buffer::size;
  for (size_t path_units = 990; path_units < 1006; ++path_units) {
    set_install_path(repeat(u"p", path_units));
    const size_t limit = path_buffer::size - path_units - 1;  // name bytes with the zero
    SCOPED_TRACE(testing::Message()
                 << "name start alignment " << reinterpret_cast<uintptr_t>(page_end - limit) % 16);
    memset(name_memory.data(), 'n', path_buffer::size);
    char* fits = page_end - limit;  // its zero is the buffer's last byte
    fits[limit - 1] = '\0';
    path_buffer path(0xA5);
    lib.bundle_file_path(path.data(), fits);
    EXPECT_EQ(path.text(), repeat("p", path_units) + "\\" + repeat("n", limit - 1));

    memset(name_memory.data(), 'n', path_buffer::size);
    char* one_past = page_end - limit - 1;  // its zero one past the bound
    one_past[limit] = '\0';
    path_buffer over(0xA5);
    lib.bundle_file_path(over.data(), one_past);
    EXPECT_EQ(over[0], 0);

    memset(name_memory.data(), 'n', path_buffer::size);  // no zero: the guard page follows
    path_buffer unterminated(0xA5);
    lib.bundle_file_path(unterminated.data(), page_end - limit);
    EXPECT_EQ(unterminated[0], 0);
  }
}

// Null pointers are outside the contract, and crash nothing: a null buffer
// asks nothing and writes nothing; a null file name empties the buffer when
// the query succeeds and leaves it when the query fails.
TEST(BundlePath, NullPointersAreNeverDereferenced) {
  library lib;
  lib.bundle_path(nullptr);
  lib.bundle_file_path(nullptr, "a.txt");
  lib.bundle_file_path(nullptr, nullptr);
  EXPECT_EQ(sim_activation_requests(SIM_PATH_REGISTERED), 0u);
  EXPECT_EQ(sim_count(SIM_EVENT_CURRENT), 0u);

  path_buffer emptied(0x3C);
  lib.bundle_file_path(emptied.data(), nullptr);
  EXPECT_EQ(emptied[0], 0);

  sim_fail(SIM_STEP_CURRENT, static_cast<int32_t>(0x80073D54));
  path_buffer kept(0x3C);
  const path_buffer::contents before = kept.snapshot();
  lib.bundle_file_path(kept.data(), nullptr);
  EXPECT_TRUE(kept.unchanged_since(before));
  expect_nothing_held();
}

// A file name inside the buffer is outside the contract. One that begins
// past the install path and its backslash is still copied whole; one that
// begins within them is overwritten, but the buffer still holds a C string of
// at most 1023 bytes, and nothing past the buffer is written (it ends at a
// no-access page).
TEST(BundlePath, FileNameInsideTheBufferLeavesACString) {
  set_install_path(u"C:\\Apps");  // 7 bytes: the name's copy starts at byte 8
  const std::string folder = "C:\\Apps\\";
  library lib;
  auto check = [&](size_t at, size_t length) {
    SCOPED_TRACE(testing::Message() << length << " bytes at byte " << at);
    path_buffer path(0x3C);
    std::string name;
    for (size_t i = 0; i < length; ++i) {
      name += static_cast<char>('a' + i % 26);
    }
    memcpy(path.data() + at, name.c_str(), length + 1);
    lib.bundle_file_path(path.data(), path.data() + at);
    ASSERT_NE(memchr(path.data(), 0, path_buffer::size), nullptr) << "no terminator";
    if (at >= folder.size()) {
      EXPECT_EQ(path.text(), folder + name);
    }
  };
  for (size_t length : {0, 1, 5, 7, 8, 15, 16, 17, 40, 100}) {
    for (size_t at = 0; at < 60; ++at) {
      check(at, length);
    }
  }
  // Names whose zero lies where the backslash goes, as a host that passes
  // the end of an earlier answer gives them.
  for (size_t at = 0; at <= 7; ++at) {
    check(at, 7 - at);
  }
  // Names near the buffer's end, the last one empty.
  for (size_t at : {1000, 1015, 1016, 1022, 1023}) {
    check(at, path_buffer::size - 1 - at);
  }
}

}  // namespace
