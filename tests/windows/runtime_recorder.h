// What the stand-in runtime library (runtime_recorder.cpp) saw of its
// environment call, read back by the loader's test through recorded_call().
#pragma once

#include <windows.h>

struct RecordedEnvironmentCall {
  int calls;
  bool check_running_instance;
  int runtime_type;
  bool user_data_folder_given;
  wchar_t user_data_folder[MAX_PATH];
  void* environment_options;
  void* handler;
};

// What the stand-in's environment call answers, so the test sees it passed on.
inline constexpr HRESULT recorder_result = 0x00000001;  // S_FALSE
