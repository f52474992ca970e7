// UTF-8 (the shell's strings) to and from UTF-16 (the Windows API's).
#pragma once

#include <string>
#include <string_view>

namespace tessmaren::shell::win32 {

// Invalid sequences become U+FFFD; embedded NULs are kept.
std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view wide);

// The system's description of an error code, one line, followed by
// " (os error N)".
std::string system_error_text(unsigned long code);

}  // namespace tessmaren::shell::win32
