#include "channel.h"

#include <objbase.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "shell/win32/text.h"

namespace standin {
namespace {

constexpr UINT run_work = WM_APP + 1;

// Work waiting for its timer on the queue's window (UI thread only).
std::map<UINT_PTR, std::function<void()>>& delayed_work() {
  static std::map<UINT_PTR, std::function<void()>> work;
  return work;
}

LRESULT CALLBACK queue_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_TIMER) {
    KillTimer(hwnd, wparam);
    auto found = delayed_work().find(wparam);
    if (found == delayed_work().end()) return 0;
    auto work = std::move(found->second);
    delayed_work().erase(found);
    work();
    return 0;
  }
  if (message != run_work) return DefWindowProcW(hwnd, message, wparam, lparam);
  std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(lparam));
  (*work)();
  return 0;
}

struct Reader {
  SOCKET socket;
  HWND queue;
  std::function<void(const Json&)> on_command;
};

// Reads command lines off the socket and hands each to the UI thread.
DWORD WINAPI read_commands(void* data) {
  std::unique_ptr<Reader> reader(static_cast<Reader*>(data));
  auto on_command = std::make_shared<std::function<void(const Json&)>>(reader->on_command);
  std::string pending;
  char buffer[65536];
  for (;;) {
    int n = recv(reader->socket, buffer, sizeof buffer, 0);
    if (n <= 0) return 0;
    pending.append(buffer, static_cast<std::size_t>(n));
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      auto work = new std::function<void()>([on_command, line] {
        Json command = Json::parse(line, nullptr, false);
        (*on_command)(command);
      });
      if (!PostMessageW(reader->queue, run_work, 0, reinterpret_cast<LPARAM>(work))) delete work;
    }
  }
}

// The strings handed out and not yet freed; the allocator may be called from
// any of the program's threads.
struct Strings {
  std::mutex mutex;
  std::set<void*> outstanding;
  long handed_out = 0;
  long freed = 0;
};

Strings& strings() {
  static Strings s;
  return s;
}

// Sees every allocator call of the process; counts frees of the strings handed out.
class FreeSpy final : public IMallocSpy {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID wanted, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(wanted, IID_IUnknown) || IsEqualIID(wanted, IID_IMallocSpy)) {
      *out = static_cast<IMallocSpy*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Lives as long as the library: never deleted.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T size) override { return size; }
  void* STDMETHODCALLTYPE PostAlloc(void* actual) override { return actual; }
  void* STDMETHODCALLTYPE PreFree(void* request, BOOL) override {
    if (request != nullptr) {
      auto& s = strings();
      std::lock_guard lock(s.mutex);
      if (s.outstanding.erase(request) > 0) ++s.freed;
    }
    return request;
  }
  void STDMETHODCALLTYPE PostFree(BOOL) override {}
  SIZE_T STDMETHODCALLTYPE PreRealloc(void* request, SIZE_T size, void** new_request,
                                      BOOL) override {
    *new_request = request;
    return size;
  }
  void* STDMETHODCALLTYPE PostRealloc(void* actual, BOOL) override { return actual; }
  void* STDMETHODCALLTYPE PreGetSize(void* request, BOOL) override { return request; }
  SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T actual, BOOL) override { return actual; }
  void* STDMETHODCALLTYPE PreDidAlloc(void* request, BOOL) override { return request; }
  int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int actual) override { return actual; }
  void STDMETHODCALLTYPE PreHeapMinimize() override {}
  void STDMETHODCALLTYPE PostHeapMinimize() override {}
};

}  // namespace

bool watch_string_frees() {
  static FreeSpy spy;
  HRESULT hr = CoRegisterMallocSpy(&spy);
  return SUCCEEDED(hr) || hr == CO_E_OBJISREG;
}

Json string_counts() {
  auto& s = strings();
  std::lock_guard lock(s.mutex);
  return {{"handed_out", s.handed_out},
          {"freed", s.freed},
          {"outstanding", static_cast<long>(s.outstanding.size())}};
}

std::string utf8(const wchar_t* text) {
  return text == nullptr ? std::string() : utf8(std::wstring(text));
}

// The program's own conversions, so the stand-in reads and writes text as it does.
std::string utf8(const std::wstring& text) {
  return tessmaren::shell::win32::to_utf8(text);
}

std::wstring wide(const std::string& text) {
  return tessmaren::shell::win32::to_wide(text);
}

LPWSTR co_string(const std::wstring& text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (out == nullptr) return nullptr;
  text.copy(out, text.size());
  out[text.size()] = L'\0';
  auto& s = strings();
  std::lock_guard lock(s.mutex);
  s.outstanding.insert(out);
  ++s.handed_out;
  return out;
}

void Channel::open(std::function<void(const Json&)> on_command) {
  ui_thread_ = GetCurrentThreadId();
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = queue_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"TessmarenStandinQueue";
  RegisterClassW(&window_class);
  queue_ = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           window_class.hInstance, nullptr);

  wchar_t port[16] = {};
  if (GetEnvironmentVariableW(L"TESSMAREN_STANDIN_PORT", port, 16) == 0) return;
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(std::wcstoul(port, nullptr, 10)));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    closesocket(s);
    return;
  }
  socket_ = s;
  HANDLE thread = CreateThread(nullptr, 0, read_commands,
                               new Reader{s, queue_, std::move(on_command)}, 0, nullptr);
  if (thread != nullptr) CloseHandle(thread);
}

void Channel::post(std::function<void()> work) const {
  auto* held = new std::function<void()>(std::move(work));
  if (!PostMessageW(queue_, run_work, 0, reinterpret_cast<LPARAM>(held))) delete held;
}

void Channel::post_after(UINT milliseconds, std::function<void()> work) const {
  static UINT_PTR next_timer = 0;
  UINT_PTR timer = ++next_timer;
  delayed_work()[timer] = std::move(work);
  if (SetTimer(queue_, timer, milliseconds, nullptr) == 0) delayed_work().erase(timer);
}

void Channel::send(const Json& record) const {
  if (socket_ == ~static_cast<UINT_PTR>(0)) return;
  std::string line = record.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  const char* at = line.data();
  auto left = static_cast<int>(line.size());
  while (left > 0) {
    int n = ::send(static_cast<SOCKET>(socket_), at, left, 0);
    if (n <= 0) return;
    at += n;
    left -= n;
  }
}

}  // namespace standin
