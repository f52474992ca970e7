// Finds another program's top-level window by title and program name,
// prints what it shows as one JSON object, and can press one of its buttons
// or ask it to close.
//
//   window_probe.exe TITLE PROGRAM.exe TIMEOUT_MS [BUTTON_TEXT | --close]
//
// Prints {"title", "class", "owner", "parent", "children": [{"class", "text",
// "style", "icon"}...]} and exits 0; exits 1 when no such window appears in
// time, 2 when the button is not there.
//
//   window_probe.exe --notify-icon CLASS PROGRAM.exe TIMEOUT_MS MESSAGE ITEM
//
// Plays the shell for a notification icon: the program's (hidden) window of
// that class gets the icon's callback MESSAGE for a right click (both
// versions' forms, until a popup menu of the program's opens), then the menu
// gets the keys that choose its ITEM-th item (from 1). Exits 0 once the item
// is chosen, 1 when there is no such window, 3 when no menu opens.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "shell/win32/text.h"

namespace {

using tessmaren::shell::win32::to_utf8;

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::wstring window_text(HWND hwnd) {
  // Another process's controls answer WM_GETTEXT (GetWindowText would not).
  auto length = SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  SendMessageW(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

std::wstring class_of(HWND hwnd) {
  wchar_t name[256] = {};
  GetClassNameW(hwnd, name, 256);
  return name;
}

std::wstring program_of(HWND hwnd) {
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return {};
  wchar_t path[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  BOOL ok = QueryFullProcessImageNameW(process, 0, path, &size);
  CloseHandle(process);
  if (!ok) return {};
  std::wstring full(path, size);
  auto slash = full.find_last_of(L"\\/");
  return slash == std::wstring::npos ? full : full.substr(slash + 1);
}

struct Search {
  std::wstring title;
  std::wstring program;
  HWND found = nullptr;
};

BOOL CALLBACK consider_window(HWND hwnd, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  if (!IsWindowVisible(hwnd) || window_text(hwnd) != search->title) return TRUE;
  if (lstrcmpiW(program_of(hwnd).c_str(), search->program.c_str()) != 0) return TRUE;
  search->found = hwnd;
  return FALSE;
}

struct ClassSearch {
  std::wstring cls;
  std::wstring program;
  bool visible_only;
  HWND found = nullptr;
};

BOOL CALLBACK consider_class(HWND hwnd, LPARAM data) {
  auto* search = reinterpret_cast<ClassSearch*>(data);
  if (search->visible_only && !IsWindowVisible(hwnd)) return TRUE;
  if (lstrcmpiW(class_of(hwnd).c_str(), search->cls.c_str()) != 0) return TRUE;
  if (lstrcmpiW(program_of(hwnd).c_str(), search->program.c_str()) != 0) return TRUE;
  search->found = hwnd;
  return FALSE;
}

HWND wait_for_class(const wchar_t* cls, const wchar_t* program, bool visible_only, DWORD timeout) {
  DWORD start = GetTickCount();
  for (;;) {
    ClassSearch search{cls, program, visible_only};
    EnumWindows(consider_class, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr || GetTickCount() - start > timeout) return search.found;
    Sleep(100);
  }
}

int choose_from_notify_icon_menu(wchar_t** argv) {
  const wchar_t* program = argv[3];
  DWORD timeout = static_cast<DWORD>(_wtoi(argv[4]));
  UINT message = static_cast<UINT>(_wtoi(argv[5]));
  int item = _wtoi(argv[6]);
  HWND owner = wait_for_class(argv[2], program, false, timeout);
  if (owner == nullptr) return 1;
  // The right button pressed on the icon, as the shell sends it (the event
  // and icon in lparam, the anchor in wparam, in every version); then the
  // release's messages, which open no second menu.
  PostMessageW(owner, message, MAKEWPARAM(100, 100), MAKELPARAM(WM_RBUTTONDOWN, 1));
  // The system's popup menu class.
  HWND menu = wait_for_class(L"#32768", program, true, 3000);
  if (menu == nullptr) return 3;
  PostMessageW(owner, message, MAKEWPARAM(100, 100), MAKELPARAM(WM_RBUTTONUP, 1));
  PostMessageW(owner, message, MAKEWPARAM(100, 100), MAKELPARAM(WM_CONTEXTMENU, 1));
  // The menu's own loop reads the keys: down to the item, then Enter.
  for (int i = 0; i < item; ++i) PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
  PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
  return 0;
}

BOOL CALLBACK collect_child(HWND hwnd, LPARAM data) {
  reinterpret_cast<std::vector<HWND>*>(data)->push_back(hwnd);
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: window_probe TITLE PROGRAM.exe TIMEOUT_MS [BUTTON_TEXT | --close]\n"
                 "       window_probe --notify-icon CLASS PROGRAM.exe TIMEOUT_MS MESSAGE ITEM\n");
    return 64;
  }
  if (lstrcmpW(argv[1], L"--notify-icon") == 0) {
    if (argc < 7) return 64;
    return choose_from_notify_icon_menu(argv);
  }
  bool close = argc > 4 && lstrcmpW(argv[4], L"--close") == 0;
  Search search{argv[1], argv[2]};
  DWORD timeout = static_cast<DWORD>(_wtoi(argv[3]));
  DWORD start = GetTickCount();
  while (search.found == nullptr) {
    EnumWindows(consider_window, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) break;
    if (GetTickCount() - start > timeout) {
      std::fprintf(stderr, "no window titled %s from %s\n", to_utf8(search.title).c_str(),
                   to_utf8(search.program).c_str());
      return 1;
    }
    Sleep(100);
  }
  HWND window = search.found;
  std::vector<HWND> children;
  EnumChildWindows(window, collect_child, reinterpret_cast<LPARAM>(&children));

  std::string out =
      "{\"title\":" + json_string(to_utf8(window_text(window))) +
      ",\"class\":" + json_string(to_utf8(class_of(window))) +
      ",\"owner\":" + (GetWindow(window, GW_OWNER) != nullptr ? "true" : "false") +
      ",\"parent\":" + (GetAncestor(window, GA_PARENT) != GetDesktopWindow() ? "true" : "false") +
      ",\"children\":[";
  HWND button = nullptr;
  for (std::size_t i = 0; i < children.size(); ++i) {
    HWND child = children[i];
    LONG style = GetWindowLongW(child, GWL_STYLE);
    std::wstring cls = class_of(child);
    std::wstring text = window_text(child);
    bool icon = lstrcmpiW(cls.c_str(), L"Static") == 0 && (style & SS_TYPEMASK) == SS_ICON;
    if (argc > 4 && lstrcmpiW(cls.c_str(), L"Button") == 0 && text == argv[4]) button = child;
    if (i > 0) out += ',';
    out += "{\"class\":";
    out += json_string(to_utf8(cls));
    out += ",\"text\":";
    out += json_string(to_utf8(text));
    out += ",\"visible\":";
    out += IsWindowVisible(child) ? "true" : "false";
    out += ",\"icon\":";
    out += icon ? "true" : "false";
    out += '}';
  }
  out += "]}";
  std::printf("%s\n", out.c_str());
  std::fflush(stdout);
  if (close) {
    PostMessageW(window, WM_CLOSE, 0, 0);
  } else if (argc > 4) {
    if (button == nullptr) return 2;
    PostMessageW(button, BM_CLICK, 0, 0);
  }
  return 0;
}
