// A page message's text as the engine holds it, counted and cut in UTF-16
// code units, and the same for text already held as UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessmaren::shell {

// A page message as the engine holds it, read only as far as needed.
class PageMessageText {
 public:
  virtual ~PageMessageText() = default;
  virtual std::size_t length() const = 0;  // in UTF-16 code units
  // The code units [from, from + units) (cut at the end), as UTF-8.
  virtual std::string slice(std::size_t from, std::size_t units) const = 0;
  virtual std::string whole() const = 0;  // as UTF-8; may throw std::bad_alloc
};

// A message already held as UTF-8 text.
class Utf8MessageText final : public PageMessageText {
 public:
  explicit Utf8MessageText(std::string_view text) : text_(text) {}
  std::size_t length() const override;
  std::string slice(std::size_t from, std::size_t units) const override;
  std::string whole() const override { return std::string(text_); }

 private:
  std::string_view text_;
};

}  // namespace tessmaren::shell
