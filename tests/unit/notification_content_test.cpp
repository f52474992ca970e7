#include <gtest/gtest.h>

#include "shell/core/notification_content.h"

#include <string>

namespace tessmaren::shell {
namespace {

const std::string app_id = "com.tessmaren.runtime";
const std::string powershell =
    "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe";

TEST(NotificationIdentity, DevelopmentBuildDirectoriesBorrowPowerShellsIdentity) {
  struct Case {
    const char* directory;
    const std::string& identity;
  } cases[] = {
      {"C:\\src\\tessmaren\\target\\debug", powershell},
      {"C:\\src\\tessmaren\\target\\release", powershell},
      {"\\target\\debug", powershell},
      {"C:\\src\\tessmaren\\target\\debugger", app_id},
      {"C:\\src\\tessmaren\\target\\debug\\deps", app_id},
      {"C:\\src\\tessmaren\\TARGET\\DEBUG", app_id},
      {"C:\\src\\tessmaren\\Target\\Release", app_id},
      {"C:\\src\\tessmaren\\target\\debug\\", app_id},
      {"/home/op/tessmaren/target/debug", app_id},
      {"/home/op/tessmaren/target\\release", app_id},
      {"C:\\src\\tessmaren\\mytarget\\debug", app_id},  // "\\target" is a whole name
      {"C:\\Program Files\\Tessmaren", app_id},
      {"C:\\", app_id},
      {"/", app_id},
      {"", app_id},
  };
  for (const auto& c : cases)
    EXPECT_EQ(notification_identity(c.directory, app_id), c.identity) << c.directory;
}

TEST(NotificationIdentity, DirectoryOfAProgramPath) {
  EXPECT_EQ(directory_of("C:\\src\\target\\debug\\tessmaren.exe"), "C:\\src\\target\\debug");
  EXPECT_EQ(directory_of("/usr/bin/tessmaren"), "/usr/bin");
  EXPECT_EQ(directory_of("/tessmaren"), "/");
  EXPECT_EQ(directory_of("tessmaren"), "");
}

TEST(NotificationText, ControlCharactersDroppedAndCutBetweenCharacters) {
  struct Case {
    std::string text;
    std::size_t limit;
    bool body;
    std::string shown;
  } cases[] = {
      {"Tank 3\tlevel\nhigh\r\x07\x1b[31m\x7f", 64, true, "Tank 3\tlevel\nhigh[31m"},
      {"Tank 3\tlevel\nhigh", 64, false, "Tank 3levelhigh"},
      {"a\xc2\x85"
       "b\xc2\x9f"
       "c\xc2\xa0"
       "d",
       64, false,
       "abc\xc2\xa0"
       "d"},                                                       // C1 dropped, NBSP kept
      {"\xc3\xa4\xc3\xb6\xc3\xbc", 5, false, "\xc3\xa4\xc3\xb6"},  // never half a character
      {"\xe2\x82\xac\xe2\x82\xac", 4, false, "\xe2\x82\xac"},
      {"\xf0\x9f\x9a\xa8!", 3, false, ""},
      {"\xf0\x9f\x9a\xa8!", 5, false, "\xf0\x9f\x9a\xa8!"},
      {"", 10, true, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(notification_text(c.text, c.limit, c.body), c.shown) << c.text;
  // The limits themselves, on texts far beyond them.
  std::string title = notification_text(std::string(1 << 20, 'x'), notification_title_limit, false);
  EXPECT_EQ(title.size(), 1024u);
  std::string umlauts;
  for (int i = 0; i < 10000; ++i) umlauts += "\xc3\xa4";
  std::string body = notification_text(umlauts, notification_body_limit, true);
  EXPECT_EQ(body.size(), 16u * 1024);
  EXPECT_EQ(notification_text(std::string(16 << 20, '\x01'), notification_body_limit, true), "");
}

// Each ill-formed sequence, as far as it could have begun a character, gives
// one U+FFFD (as the page bridge turns lone surrogates); it counts toward the
// limit like any character and is never cut in half.
TEST(NotificationText, InvalidUtf8BecomesReplacementCharacters) {
  const std::string r = "\xef\xbf\xbd";
  struct Case {
    std::string text;
    std::size_t limit;
    std::string shown;
  } cases[] = {
      {"a\xff"
       "b",
       64, "a" + r + "b"},
      {"\x80\x80", 64, r + r},  // stray continuation bytes
      {"\xc0\xaf", 64, r + r},  // an overlong form
      {"\xe2\x82"
       "x",
       64, r + "x"},                            // a sequence cut short: one
      {"\xed\xa0\x80", 64, r + r + r},          // a surrogate
      {"\xf4\x90\x80\x80", 64, r + r + r + r},  // above U+10FFFF
      {"\xf0\x9f\x9a", 64, r},                  // cut short at the end
      {"a\xff", 3, "a"},                        // never half a replacement
      {"\xc2\x85\xc2", 64, r},                  // C1 dropped, the stray lead replaced
  };
  for (const auto& c : cases)
    EXPECT_EQ(notification_text(c.text, c.limit, true), c.shown) << c.text;
}

TEST(ToastDocument, ShortSilentTitleEmptyLineBody) {
  EXPECT_EQ(toast_document("Tank T-12", "Level high", 10),
            "<toast duration=\"short\"><visual><binding template=\"ToastGeneric\">"
            "<text id=\"1\">Tank T-12</text><text id=\"2\"></text><text id=\"3\">Level high</text>"
            "</binding></visual><audio silent=\"true\" /></toast>");
}

TEST(ToastDocument, TemplateByWindowsMajorVersion) {
  for (unsigned major : {7u, 10u, 11u})
    EXPECT_NE(toast_document("", "", major).find("template=\"ToastGeneric\""), std::string::npos);
  for (unsigned major : {0u, 6u})
    EXPECT_NE(toast_document("", "", major).find("template=\"ToastText04\""), std::string::npos);
}

TEST(ToastDocument, TextsAreEscapedAndEmptyTextsStayEmpty) {
  EXPECT_NE(toast_document("", "", 10)
                .find("<text id=\"1\"></text><text id=\"2\"></text><text id=\"3\"></text>"),
            std::string::npos);
  EXPECT_NE(toast_document("a&b<c>d'e\"f", "</text><image src=\"x\"/>", 10)
                .find("<text id=\"1\">a&amp;b&lt;c&gt;d&apos;e&quot;f</text>"
                      "<text id=\"2\"></text>"
                      "<text id=\"3\">&lt;/text&gt;&lt;image src=&quot;x&quot;/&gt;</text>"),
            std::string::npos);
  // Control characters never reach the document (XML 1.0 allows none but
  // tab and line breaks, escaped or not); the rest of each text stays.
  EXPECT_NE(toast_document("Tank\x01 T-12\x1b\x7f", "Level\n\thigh\r\x02\xc2\x85!", 10)
                .find("<text id=\"1\">Tank T-12</text><text id=\"2\"></text>"
                      "<text id=\"3\">Level\n\thigh!</text>"),
            std::string::npos);
  EXPECT_EQ(xml_escape("&amp;"), "&amp;amp;");
  EXPECT_EQ(xml_escape("\xf0\x9f\x94\xa5 plain"), "\xf0\x9f\x94\xa5 plain");
}

}  // namespace
}  // namespace tessmaren::shell
