// The missing-runtime dialog's configuration (the dialog itself is checked
// live under Wine by wine_checks.py).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/win32/missing_runtime_dialog.h"

namespace tessmaren::shell::win32 {
namespace {

std::vector<std::wstring> paragraphs(const std::wstring& text) {
  std::vector<std::wstring> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find(L"\n\n", start);
    out.push_back(text.substr(start, at - start));
    if (at == std::wstring::npos) return out;
    start = at + 2;
  }
}

TEST(MissingRuntimeDialog, IsAnErrorTaskDialogWithOkAndNoParent) {
  std::wstring text = missing_runtime_text();
  TASKDIALOGCONFIG config = missing_runtime_dialog_config(text);
  EXPECT_EQ(config.cbSize, sizeof(TASKDIALOGCONFIG));
  EXPECT_EQ(config.hwndParent, nullptr);
  EXPECT_EQ(std::wstring(config.pszWindowTitle), L"Error");
  EXPECT_EQ(config.pszMainIcon, TD_ERROR_ICON);
  EXPECT_EQ(config.dwCommonButtons, static_cast<TASKDIALOG_COMMON_BUTTON_FLAGS>(TDCBF_OK_BUTTON));
  EXPECT_EQ(config.cButtons, 0u);
  EXPECT_NE(config.dwFlags & TDF_ENABLE_HYPERLINKS, 0) << "the link is clickable";
  EXPECT_EQ(config.dwFlags & TDF_ALLOW_DIALOG_CANCELLATION, 0);
  EXPECT_EQ(config.pszMainInstruction, nullptr);
  EXPECT_EQ(config.pszContent, text.c_str());
  EXPECT_NE(config.pfCallback, nullptr);
}

TEST(MissingRuntimeDialog, TextIsThreeParagraphsWithTheDownloadLink) {
  std::wstring url = webview2_download_url;
  auto parts = paragraphs(missing_runtime_text());
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0], L"Could not find the WebView2 Runtime.");
  EXPECT_EQ(parts[1], L"Make sure it is installed or download it from <a href=\"" + url + L"\">" +
                          url + L"</a>");
  EXPECT_EQ(
      parts[2],
      L"You may have it installed on another user account, but it is not available for this one.");
  EXPECT_TRUE(url.starts_with(L"https://"));
}

// What the desktop's browser was given, one address a line (the file the
// test run's stand-in for it writes, named by TESSMAREN_TEST_OPENED_LINKS).
std::vector<std::string> opened_links(const char* file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The dialog's callback opens the link clicked in the desktop's browser
// (ShellExecuteW, which Wine hands to xdg-open); no other notification opens
// anything.
TEST(MissingRuntimeDialog, AClickOnTheLinkOpensTheDownloadPageInTheBrowser) {
  const char* file = std::getenv("TESSMAREN_TEST_OPENED_LINKS");
  if (file == nullptr) GTEST_SKIP() << "no stand-in for the desktop's browser";
  std::wstring text = missing_runtime_text();
  TASKDIALOGCONFIG config = missing_runtime_dialog_config(text);
  ASSERT_NE(config.pfCallback, nullptr);
  for (UINT other : {TDN_CREATED, TDN_BUTTON_CLICKED, TDN_DESTROYED})
    EXPECT_EQ(config.pfCallback(nullptr, other, IDOK, 0, 0), S_OK);
  std::wstring url = webview2_download_url;
  EXPECT_EQ(config.pfCallback(nullptr, TDN_HYPERLINK_CLICKED, 0,
                              reinterpret_cast<LPARAM>(url.c_str()), 0),
            S_OK);
  // The browser is started by another process; its stand-in writes soon after.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (opened_links(file).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::this_thread::sleep_for(std::chrono::seconds(1));  // and nothing more after it
  std::string expected(url.begin(), url.end());          // ASCII
  EXPECT_EQ(opened_links(file), std::vector<std::string>{expected});
}

}  // namespace
}  // namespace tessmaren::shell::win32
