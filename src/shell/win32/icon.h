// The default window icon (RGBA) as a Windows icon.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "shell/core/settings.h"

namespace tessmaren::shell::win32 {

// The pixels in the order a 32-bit DIB holds them: blue, green, red, alpha.
std::vector<std::uint8_t> rgba_to_bgra(const std::vector<std::uint8_t>& rgba);

// An icon of the image's size with its alpha channel; null when the image is
// malformed or the system refuses. The caller destroys it (DestroyIcon).
HICON icon_from_rgba(const RgbaIcon& image);

}  // namespace tessmaren::shell::win32
