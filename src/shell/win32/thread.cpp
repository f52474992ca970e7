// The settings thread on Windows: CreateThread with the stack size as a
// reservation, named through SetThreadDescription where the system has it.
#include "shell/thread.h"

#include <windows.h>

#include "shell/win32/text.h"

namespace tessmaren::shell {
namespace {

struct ThreadStart {
  const char* name;
  std::function<void()> work;
};

using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);

void name_current_thread(const char* name) {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto set_description = kernel == nullptr
                             ? nullptr
                             : reinterpret_cast<SetThreadDescriptionFn>(reinterpret_cast<void*>(
                                   GetProcAddress(kernel, "SetThreadDescription")));
  if (set_description != nullptr) set_description(GetCurrentThread(), win32::to_wide(name).c_str());
}

DWORD WINAPI thread_main(void* arg) {
  auto* start = static_cast<ThreadStart*>(arg);
  name_current_thread(start->name);
  start->work();
  return 0;
}

}  // namespace

Status run_on_thread_and_wait(const char* name, std::size_t stack_bytes,
                              std::function<void()> work) {
  ThreadStart start{name, std::move(work)};
  HANDLE thread = CreateThread(nullptr, stack_bytes, thread_main, &start,
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return Error{win32::system_error_text(GetLastError())};
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return ok_status();
}

}  // namespace tessmaren::shell
