// The save dialog downloads are offered through: its configuration, and the
// dialog itself on a real desktop (cancel, save, and a file that exists).
#include <gtest/gtest.h>

#include <objbase.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "shell/win32/save_dialog.h"
#include "shell/win32/text.h"

namespace tessmaren::shell::win32 {
namespace {

TEST(SaveDialog, OpensInTheEnginesFolderWithTheSuggestedNameCleaned) {
  struct Case {
    const wchar_t* engine_path;
    const wchar_t* folder;
    const wchar_t* name;
  } cases[] = {
      {L"C:\\Users\\op\\Downloads\\report.csv", L"C:\\Users\\op\\Downloads", L"report.csv"},
      {L"C:\\Users\\op\\Downloads\\Bericht \u00d6l.pdf", L"C:\\Users\\op\\Downloads",
       L"Bericht \u00d6l.pdf"},
      {L"C:\\D\\report?<1>.csv", L"C:\\D", L"report__1_.csv"},
      {L"C:\\D\\..profile", L"C:\\D", L"profile"},
      {L"C:\\D\\CON.txt", L"C:\\D", L"_CON.txt"},
      {L"C:\\D\\tab\there.csv", L"C:\\D", L"tabhere.csv"},
      {L"C:/D/x.csv", L"C:/D", L"x.csv"},
      {L"C:\\D\\", L"C:\\D", L"download"},
      {L"report.csv", L"", L"report.csv"},
      {L"", L"", L"download"},
  };
  for (const auto& c : cases) {
    SaveDialogStart start = save_dialog_start(c.engine_path);
    EXPECT_EQ(start.folder, c.folder) << to_utf8(c.engine_path);
    EXPECT_EQ(start.name, c.name) << to_utf8(c.engine_path);
  }
}

TEST(SaveDialog, AsksBeforeReplacingAndWritesNothingItself) {
  SaveDialogStart start{L"C:\\Users\\op\\Downloads", L"report.csv"};
  std::vector<wchar_t> path;
  HWND owner = reinterpret_cast<HWND>(0x1234);
  OPENFILENAMEW config = save_dialog_config(owner, start, path);
  EXPECT_EQ(config.lStructSize, sizeof(OPENFILENAMEW));
  EXPECT_EQ(config.hwndOwner, owner);
  EXPECT_EQ(config.lpstrFile, path.data());
  EXPECT_EQ(std::wstring(config.lpstrFile), L"report.csv");
  EXPECT_EQ(config.nMaxFile, path.size());
  EXPECT_GE(config.nMaxFile, 32768u) << "room for a long path";
  EXPECT_EQ(std::wstring(config.lpstrInitialDir), start.folder);
  for (DWORD flag : {OFN_OVERWRITEPROMPT, OFN_NOTESTFILECREATE, OFN_NODEREFERENCELINKS,
                     OFN_NOCHANGEDIR, OFN_NOREADONLYRETURN, OFN_PATHMUSTEXIST, OFN_EXPLORER})
    EXPECT_NE(config.Flags & flag, 0u) << std::hex << flag;
  for (DWORD flag : {OFN_ALLOWMULTISELECT, OFN_ENABLEHOOK, OFN_ENABLETEMPLATE, OFN_CREATEPROMPT})
    EXPECT_EQ(config.Flags & flag, 0u) << std::hex << flag;

  SaveDialogStart anywhere{L"", L"x.csv"};
  EXPECT_EQ(save_dialog_config(nullptr, anywhere, path).lpstrInitialDir, nullptr);
}

// --- The dialog on the desktop, answered from the test's thread.

// A dialog box (the save dialog, or the box it asks with) of the thread.
HWND find_dialog_of(DWORD thread, HWND owned_by = nullptr) {
  struct Search {
    DWORD thread;
    HWND owner;
    HWND found;
  } search{thread, owned_by, nullptr};
  EnumThreadWindows(
      thread,
      [](HWND hwnd, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        wchar_t name[16] = {};
        GetClassNameW(hwnd, name, 16);
        if (std::wstring(name) != L"#32770" || !IsWindowVisible(hwnd)) return TRUE;
        if (s->owner != nullptr && GetWindow(hwnd, GW_OWNER) != s->owner) return TRUE;
        if (s->owner == nullptr && GetWindow(hwnd, GW_OWNER) != nullptr) return TRUE;
        s->found = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND wait_for_dialog_of(DWORD thread, HWND owned_by = nullptr) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    if (HWND found = find_dialog_of(thread, owned_by)) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return nullptr;
}

// ask_where_to_save on a thread of its own, as the UI thread would run it.
class DialogRun {
 public:
  explicit DialogRun(std::wstring engine_path) {
    thread_ = std::thread([this, engine_path] {
      CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
      thread_id_ = GetCurrentThreadId();
      result_ = ask_where_to_save(nullptr, engine_path);
      CoUninitialize();
      done_ = true;
    });
    while (thread_id_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~DialogRun() {
    if (!thread_.joinable()) return;
    // A test that failed halfway: close whatever is still open.
    for (int i = 0; i < 3 && !done_; ++i) {
      if (HWND box = find_dialog_of(thread_id_)) PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    thread_.join();
  }
  DWORD thread_id() const { return thread_id_; }
  std::optional<std::wstring> result() {
    thread_.join();
    return result_;
  }

 private:
  std::thread thread_;
  std::atomic<DWORD> thread_id_{0};
  std::atomic<bool> done_{false};
  std::optional<std::wstring> result_;
};

class SaveDialogOnTheDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    folder_ = std::wstring(temp) + L"tessmaren-save-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder_.c_str(), nullptr);
  }
  void TearDown() override {
    for (const wchar_t* name : {L"existing.csv", L"report_1_.csv"})
      DeleteFileW((folder_ + L"\\" + name).c_str());
    RemoveDirectoryW(folder_.c_str());
  }
  std::wstring path_of(const wchar_t* name) const { return folder_ + L"\\" + name; }
  std::wstring folder_;
};

std::string file_text(const std::wstring& path) {
  std::ifstream in(to_utf8(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(SaveDialogOnTheDesktop, CancelledSavesNothing) {
  DialogRun run(path_of(L"report<1>.csv"));
  HWND dialog = wait_for_dialog_of(run.thread_id());
  ASSERT_NE(dialog, nullptr) << "the save dialog did not appear";
  PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  EXPECT_EQ(run.result(), std::nullopt);
  EXPECT_EQ(GetFileAttributesW(path_of(L"report_1_.csv").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(SaveDialogOnTheDesktop, ConfirmedGivesTheCleanedNameInTheEnginesFolder) {
  DialogRun run(path_of(L"report<1>.csv"));
  HWND dialog = wait_for_dialog_of(run.thread_id());
  ASSERT_NE(dialog, nullptr) << "the save dialog did not appear";
  PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  auto chosen = run.result();
  ASSERT_TRUE(chosen);
  EXPECT_EQ(CompareStringOrdinal(chosen->c_str(), -1, path_of(L"report_1_.csv").c_str(), -1, TRUE),
            CSTR_EQUAL)
      << to_utf8(*chosen);
  EXPECT_EQ(GetFileAttributesW(chosen->c_str()), INVALID_FILE_ATTRIBUTES)
      << "the dialog itself created the file";
}

TEST_F(SaveDialogOnTheDesktop, AnExistingFileIsOnlyChosenOnceTheOperatorAgreesToReplaceIt) {
  std::wstring existing = path_of(L"existing.csv");
  { std::ofstream(to_utf8(existing), std::ios::binary) << "kept,as,it,was\n"; }

  {  // Declined: the dialog stays open; then cancelled.
    DialogRun run(existing);
    HWND dialog = wait_for_dialog_of(run.thread_id());
    ASSERT_NE(dialog, nullptr) << "the save dialog did not appear";
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    HWND question = wait_for_dialog_of(run.thread_id(), dialog);
    ASSERT_NE(question, nullptr) << "no question before replacing the file";
    PostMessageW(question, WM_COMMAND, IDNO, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(IsWindow(dialog)) << "declining closed the save dialog";
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(run.result(), std::nullopt);
  }
  {  // Agreed: the path comes back; the file is still untouched.
    DialogRun run(existing);
    HWND dialog = wait_for_dialog_of(run.thread_id());
    ASSERT_NE(dialog, nullptr) << "the save dialog did not appear";
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    HWND question = wait_for_dialog_of(run.thread_id(), dialog);
    ASSERT_NE(question, nullptr) << "no question before replacing the file";
    PostMessageW(question, WM_COMMAND, IDYES, 0);
    auto chosen = run.result();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(CompareStringOrdinal(chosen->c_str(), -1, existing.c_str(), -1, TRUE), CSTR_EQUAL);
  }
  EXPECT_EQ(file_text(existing), "kept,as,it,was\n");
}

}  // namespace
}  // namespace tessmaren::shell::win32
