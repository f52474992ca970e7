// A page message's text as the engine holds it, counted and cut in UTF-16
// code units, and the same for text already held as UTF-8.
#pragma once

#include <cstddef>
#include <optional>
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
  // The document that sent it as the engine names it; nothing where the
  // engine names none.
  virtual std::optional<std::string_view> source() const { return std::nullopt; }
};

// A message already held as UTF-8 text.
class Utf8MessageText final : public PageMessageText {
 public:
  explicit Utf8MessageText(std::string_view text,
                           std::optional<std::string_view> source = std::nullopt)
      : text_(text), source_(source) {}
  std::size_t length() const override;
  std::string slice(std::size_t from, std::size_t units) const override;
  std::string whole() const override { return std::string(text_); }
  std::optional<std::string_view> source() const override { return source_; }

 private:
  std::string_view text_;
  std::optional<std::string_view> source_;
};

}  // namespace tessmaren::shell
