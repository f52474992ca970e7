// UTF-8 and UTF-16 at the Windows API boundary.
#include <gtest/gtest.h>

#include <windows.h>

#include "shell/win32/text.h"

namespace tessmaren::shell::win32 {
namespace {

TEST(Win32Text, RoundTrips) {
  struct Case {
    std::string utf8;
    std::wstring wide;
  } cases[] = {
      {"", L""},
      {"Tessmaren", L"Tessmaren"},
      {"\xC3\xA4\xC3\xB6", L"\u00E4\u00F6"},
      {"\xE6\x97\xA5\xE6\x9C\xAC", L"\u65E5\u672C"},
      {"\xF0\x9F\x98\x80", L"\xD83D\xDE00"},  // outside the BMP: a surrogate pair
      {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_wide(c.utf8), c.wide);
    EXPECT_EQ(to_utf8(c.wide), c.utf8);
  }
}

TEST(Win32Text, InvalidUtf8BecomesReplacementCharacters) {
  EXPECT_EQ(to_wide("a\xFF"
                    "b"),
            L"a\uFFFDb");
}

TEST(Win32Text, SystemErrorTextIsOneLineWithTheCode) {
  std::string text = system_error_text(ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(text.ends_with(" (os error 2)")) << text;
  EXPECT_GT(text.size(), std::string(" (os error 2)").size()) << text;
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  EXPECT_EQ(text.find('\r'), std::string::npos) << text;
}

}  // namespace
}  // namespace tessmaren::shell::win32
