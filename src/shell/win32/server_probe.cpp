#include "shell/win32/server_probe.h"

#include <windows.h>

#include <winhttp.h>

#include <memory>

#include "shell/win32/text.h"

namespace tessmaren::shell::win32 {
namespace {

struct Handle {
  HINTERNET h = nullptr;
  ~Handle() {
    if (h != nullptr) WinHttpCloseHandle(h);
  }
};

bool ask(const std::wstring& url, DWORD limit_ms) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return false;
  std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  if (path.empty()) path = L"/";
  // The system's proxy, as the web view's pages get it.
  Handle session{WinHttpOpen(L"Tessmaren", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                             WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)};
  if (session.h == nullptr)
    session.h = WinHttpOpen(L"Tessmaren", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, 0);
  if (session.h == nullptr) return false;
  int each = static_cast<int>(limit_ms);
  WinHttpSetTimeouts(session.h, each, each, each, each);
  Handle connection{WinHttpConnect(session.h, host.c_str(), parts.nPort, 0)};
  if (connection.h == nullptr) return false;
  DWORD flags =
      WINHTTP_FLAG_REFRESH | (parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
  Handle request{WinHttpOpenRequest(connection.h, L"HEAD", path.c_str(), nullptr,
                                    WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags)};
  if (request.h == nullptr) return false;
  // No cookies and no sign-in of the operator's: the answer alone counts.
  DWORD no_cookies = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION;
  WinHttpSetOption(request.h, WINHTTP_OPTION_DISABLE_FEATURE, &no_cookies, sizeof no_cookies);
  DWORD no_logon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
  WinHttpSetOption(request.h, WINHTTP_OPTION_AUTOLOGON_POLICY, &no_logon, sizeof no_logon);
  if (!WinHttpSendRequest(request.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                          0, 0))
    return false;
  if (!WinHttpReceiveResponse(request.h, nullptr)) return false;
  DWORD status = 0, size = sizeof status;
  if (!WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    return false;
  return status > 0;
}

struct Question {
  std::wstring url;
  DWORD limit_ms;
  std::function<void(bool)> done;
  std::function<bool(std::function<void()>)> post_to_ui;
};

DWORD WINAPI run(void* data) {
  std::unique_ptr<Question> q(static_cast<Question*>(data));
  bool answered = ask(q->url, q->limit_ms);
  q->post_to_ui([done = std::move(q->done), answered] { done(answered); });
  return 0;
}

}  // namespace

void probe_server(const std::string& url, std::chrono::milliseconds limit,
                  std::function<void(bool)> done,
                  std::function<bool(std::function<void()>)> post_to_ui) {
  auto* q = new Question{to_wide(url), static_cast<DWORD>(limit.count()), std::move(done),
                         std::move(post_to_ui)};
  // The image's usual stack: WinHTTP's TLS and proxy code needs more than
  // a small one (64 KiB overflowed under Wine).
  HANDLE thread = CreateThread(nullptr, 0, run, q, 0, nullptr);
  if (thread == nullptr) {
    std::unique_ptr<Question> lost(q);
    lost->done(false);
    return;
  }
  CloseHandle(thread);
}

}  // namespace tessmaren::shell::win32
