// The stand-in runtime's link to the test: a loopback TCP connection to the
// port named by TESSMAREN_STANDIN_PORT, one JSON object per line each way,
// and the queue that runs work on the UI thread (the thread that created the
// environment), as the real runtime raises its events there.
#pragma once

#include <windows.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace standin {

using Json = nlohmann::json;

// Text the runtime and the program exchange, as UTF-8 for the test.
std::string utf8(const wchar_t* text);
std::string utf8(const std::wstring& text);
std::wstring wide(const std::string& text);
// A string the caller frees with CoTaskMemFree, as the reference says.
LPWSTR co_string(const std::wstring& text);
// Watches COM's task allocator, so that the strings co_string handed out are
// seen freed through CoTaskMemFree; false when the spy cannot be registered.
bool watch_string_frees();
// How many strings were handed out, how many of them freed, how many not yet.
Json string_counts();

class Channel {
 public:
  // On the UI thread: makes the queue's window there and connects to the
  // test (without the variable, records go nowhere and no command comes).
  // Each command line received is handed to on_command on the UI thread.
  void open(std::function<void(const Json&)> on_command);
  bool is_open() const { return queue_ != nullptr; }
  // Runs work on the UI thread later, from its message loop.
  void post(std::function<void()> work) const;
  // Runs work on the UI thread once the delay has passed (UI thread only).
  void post_after(UINT milliseconds, std::function<void()> work) const;
  // Sends one record to the test (UI thread only).
  void send(const Json& record) const;
  DWORD ui_thread() const { return ui_thread_; }

 private:
  HWND queue_ = nullptr;
  DWORD ui_thread_ = 0;
  UINT_PTR socket_ = ~static_cast<UINT_PTR>(0);
};

}  // namespace standin
