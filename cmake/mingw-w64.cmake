# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (POSIX thread
# model, so std::thread and friends work), against the libraries that
# scripts/build-windows.sh builds into build-windows-deps/prefix.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TESSMAREN_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TESSMAREN_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TESSMAREN_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TESSMAREN_MINGW}-windres)
set(CMAKE_AR ${TESSMAREN_MINGW}-gcc-ar-posix CACHE FILEPATH "archiver")
set(CMAKE_RANLIB ${TESSMAREN_MINGW}-gcc-ranlib-posix CACHE FILEPATH "ranlib")

# The prefix with the cross-built libraries (override for another location).
if(NOT TESSMAREN_WINDOWS_DEPS)
  if(DEFINED ENV{TESSMAREN_WINDOWS_DEPS})
    set(TESSMAREN_WINDOWS_DEPS "$ENV{TESSMAREN_WINDOWS_DEPS}")
  else()
    get_filename_component(TESSMAREN_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build-windows-deps/prefix" ABSOLUTE)
  endif()
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TESSMAREN_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${TESSMAREN_MINGW} "${TESSMAREN_WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)  # build tools run on this machine
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees the cross prefix only, never this machine's libraries.
set(ENV{PKG_CONFIG_LIBDIR} "${TESSMAREN_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# One self-contained .exe: the C and C++ runtimes and winpthreads linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
