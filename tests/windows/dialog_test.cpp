// The missing-runtime dialog's configuration (the dialog itself is checked
// live under Wine by wine_checks.py).
#include <gtest/gtest.h>

#include <string>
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

}  // namespace
}  // namespace tessmaren::shell::win32
