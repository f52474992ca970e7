# Refuses a relative include ("../backend.h") in a core file: the core's
# include root (CMakeLists.txt) holds only the core, and a path climbing out
# of src/shell/core would reach the shell and the backends past it.
# Usage: cmake -DSTAMP=<file written when all is well> -DFILES=<list> -P check_core_includes.cmake
set(bad "")
foreach(file IN LISTS FILES)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*\\.\\.")
  foreach(line IN LISTS lines)
    string(APPEND bad "\n  ${file}: ${line}")
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "the core may include only itself (shell/core/...), not by a relative path:${bad}")
endif()
file(WRITE "${STAMP}" "")
