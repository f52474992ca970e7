#include "shell/core/utf16_text.h"

namespace tessmaren::shell {

std::size_t Utf8MessageText::length() const {
  std::size_t units = 0;
  for (char c : text_) {
    auto u = static_cast<unsigned char>(c);
    if ((u & 0xC0) != 0x80) units += u >= 0xF0 ? 2 : 1;  // four-byte sequences are surrogate pairs
  }
  return units;
}

std::string Utf8MessageText::slice(std::size_t from, std::size_t units) const {
  // Byte offsets of the code units from and from + units.
  std::size_t begin = text_.size(), end = text_.size(), unit = 0;
  for (std::size_t i = 0; i < text_.size(); ++i) {
    auto u = static_cast<unsigned char>(text_[i]);
    if ((u & 0xC0) == 0x80) continue;
    if (unit >= from && begin == text_.size()) begin = i;
    std::size_t width = u >= 0xF0 ? 2 : 1;
    if (unit + width > from + units) {
      end = i;
      break;
    }
    unit += width;
  }
  if (begin > end) begin = end;
  return std::string(text_.substr(begin, end - begin));
}

}  // namespace tessmaren::shell
