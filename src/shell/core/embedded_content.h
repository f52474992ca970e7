// Content compiled into the program, Brotli-compressed, served under the
// shell's own content address.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/result.h"

namespace tessmaren::shell {

struct EmbeddedFile {
  std::string path;  // begins with '/'
  std::span<const std::uint8_t> brotli;
};

struct EmbeddedContent {
  std::vector<EmbeddedFile> files;

  const EmbeddedFile* find(std::string_view path) const;
};

struct ServedFile {
  std::string path;  // the table entry that answered
  std::string mime_type;
  std::vector<std::uint8_t> body;

  // What the Content-Type header says: text is always UTF-8.
  std::string content_type() const;
};

Result<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed);

// Which table entry answers a request path: one trailing slash and the leading
// slash dropped (empty means "index.html"), then the path itself, with ".html",
// with "/index.html", and last "index.html".
const EmbeddedFile* resolve_content_path(const EmbeddedContent& content, std::string_view path);

// Looks the path up and decompresses the file; nothing when no entry answers
// or the stored data is damaged.
std::optional<ServedFile> serve_content(const EmbeddedContent& content, std::string_view path);

std::string mime_type_for(std::string_view path);

}  // namespace tessmaren::shell
