// A stand-in for the installed runtime's library, for the loader's test only
// (never shipped): its environment export records its arguments and creates
// nothing.
#include "runtime_recorder.h"

#include <cwchar>

namespace {
RecordedEnvironmentCall recorded{};
}

extern "C" __declspec(dllexport) HRESULT WINAPI
    CreateWebViewEnvironmentWithOptionsInternal(bool check_running_instance, int runtime_type,
                                                PCWSTR user_data_folder, void* environment_options,
                                                void* handler) {
  ++recorded.calls;
  recorded.check_running_instance = check_running_instance;
  recorded.runtime_type = runtime_type;
  recorded.user_data_folder_given = user_data_folder != nullptr;
  if (user_data_folder != nullptr)
    wcsncpy(recorded.user_data_folder, user_data_folder, MAX_PATH - 1);
  recorded.environment_options = environment_options;
  recorded.handler = handler;
  return recorder_result;
}

extern "C" __declspec(dllexport) const RecordedEnvironmentCall* recorded_call() {
  return &recorded;
}
