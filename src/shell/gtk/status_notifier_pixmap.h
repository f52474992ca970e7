// A tray image as a StatusNotifierItem carries it (no GTK or D-Bus types:
// the unit tests build it without them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "shell/core/settings.h"

namespace tessmaren::shell::gtk {

// The pixels of an RGBA image as ARGB32 words in network byte order (each
// pixel A, R, G, B), as the IconPixmap properties carry them. An image whose
// buffer does not match its size gives nothing: the host shows no image
// rather than a garbled one.
inline std::vector<std::uint8_t> argb32_network_order(const RgbaIcon& icon) {
  const std::size_t pixels = std::size_t{icon.width} * icon.height;
  if (pixels == 0 || icon.rgba.size() != pixels * 4) return {};
  std::vector<std::uint8_t> out(pixels * 4);
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* rgba = &icon.rgba[i * 4];
    std::uint8_t* argb = &out[i * 4];
    argb[0] = rgba[3];
    argb[1] = rgba[0];
    argb[2] = rgba[1];
    argb[3] = rgba[2];
  }
  return out;
}

}  // namespace tessmaren::shell::gtk
