#include <gtest/gtest.h>

#include "shell/core/notification_content.h"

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
  EXPECT_EQ(xml_escape("&amp;"), "&amp;amp;");
  EXPECT_EQ(xml_escape("\xf0\x9f\x94\xa5 plain"), "\xf0\x9f\x94\xa5 plain");
}

}  // namespace
}  // namespace tessmaren::shell
