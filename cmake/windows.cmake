# The Windows backend and tessmaren.exe, cross-built with mingw-w64
# (scripts/build-windows.sh; toolchain cmake/mingw-w64.cmake). Included by the
# top-level CMakeLists.txt after the platform-free libraries.
option(TESSMAREN_WINDOWS_TESTS "build the Windows test programs of tests/windows" OFF)

# Windows 10 API level; wide-character Win32 calls.
set(TESSMAREN_WIN32_DEFINITIONS UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
    _WIN32_WINNT=0x0A00 WINVER=0x0A00 NTDDI_VERSION=0x0A000006)

# The backend sits on the shell, which sits on the core (tessmaren_core of the
# top-level CMakeLists.txt, the same target in this build: compiled against
# an include root holding only the core, so a core file cannot include this
# backend or the shell; nothing here is added to it).
add_library(tessmaren_win32 STATIC
  src/shell/win32/backend.cpp
  src/shell/win32/dpi.cpp
  src/shell/win32/engine_requests.cpp
  src/shell/win32/engine_setup.cpp
  src/shell/win32/engine_terms.cpp
  src/shell/win32/environment_options.cpp
  src/shell/win32/fullscreen_notice.cpp
  src/shell/win32/icon.cpp
  src/shell/win32/missing_runtime_dialog.cpp
  src/shell/win32/native_window.cpp
  src/shell/win32/notifications.cpp
  src/shell/win32/page_messages.cpp
  src/shell/win32/program_path.cpp
  src/shell/win32/save_dialog.cpp
  src/shell/win32/server_probe.cpp
  src/shell/win32/stale_bar.cpp
  src/shell/win32/text.cpp
  src/shell/win32/thread.cpp
  src/shell/win32/toast_activator.cpp
  src/shell/win32/top_level_window.cpp
  src/shell/win32/tray.cpp
  src/shell/win32/ui_queue.cpp
  src/shell/win32/web_message.cpp
  src/shell/win32/webview2_loader.cpp
  src/shell/win32/webview_host.cpp
  src/shell/win32/window_primitives.cpp
  src/shell/win32/window_state.cpp
  src/shell/win32/window_calls_check.cpp
  src/shell/run_platform.cpp)
target_compile_definitions(tessmaren_win32 PUBLIC ${TESSMAREN_WIN32_DEFINITIONS})
# COM interfaces are released through Release(), never deleted through a base.
target_compile_options(tessmaren_win32 PUBLIC -Wno-non-virtual-dtor)
target_link_libraries(tessmaren_win32 PUBLIC tessmaren_shell
  user32 gdi32 comdlg32 shell32 shlwapi ole32 uuid bcrypt advapi32 version winhttp)

# --- resources: version block, icon group 32512, common-controls manifest
string(REPLACE "." "," TESSMAREN_VERSION_COMMAS "${PROJECT_VERSION}.0")
set(TESSMAREN_ICON_FILE "${CMAKE_SOURCE_DIR}/icons/icon.ico")
set(TESSMAREN_MANIFEST_FILE "${CMAKE_SOURCE_DIR}/src/shell/win32/resources/tessmaren.manifest")
configure_file(src/shell/win32/resources/tessmaren.rc.in "${GEN}/tessmaren.rc" @ONLY)
set_source_files_properties("${GEN}/tessmaren.rc" PROPERTIES
  OBJECT_DEPENDS "${TESSMAREN_ICON_FILE};${TESSMAREN_MANIFEST_FILE}")

# Programs carry libgcc, libstdc++ and winpthreads inside: no DLL beside them
# but the system's.
set(TESSMAREN_WIN32_STATIC_RUNTIME -static -static-libgcc -static-libstdc++)

# A GUI-subsystem program (no console).
add_executable(tessmaren WIN32 src/main.cpp "${GEN}/tessmaren.rc")
target_link_libraries(tessmaren PRIVATE tessmaren_lib tessmaren_win32)
# The main thread reserves the image's usual 1 MiB of stack (the linker's own
# default is 2 MiB); deep work runs on threads sized for it.
target_link_options(tessmaren PRIVATE ${TESSMAREN_WIN32_STATIC_RUNTIME} -Wl,--stack,1048576)

# The installer's custom action that warns of a missing web view runtime
# (packaging/windows/tessmaren.wxs, built by scripts/build-msi.sh).
add_library(tessmaren_runtime_notice MODULE packaging/windows/runtime_notice.cpp)
set_target_properties(tessmaren_runtime_notice PROPERTIES PREFIX "" OUTPUT_NAME runtime_notice)
target_compile_definitions(tessmaren_runtime_notice PRIVATE ${TESSMAREN_WIN32_DEFINITIONS})
target_link_libraries(tessmaren_runtime_notice PRIVATE msi)
target_link_options(tessmaren_runtime_notice PRIVATE ${TESSMAREN_WIN32_STATIC_RUNTIME})

if(TESSMAREN_WINDOWS_TESTS)
  add_subdirectory(tests/windows)
endif()
