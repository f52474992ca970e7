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

// A request path as the table's names are written, without their leading
// slash: percent-escapes decoded, then one leading and one trailing slash
// dropped.
std::string content_name(std::string_view path);

// Whether a request path names this entry ("/name.html"): as "name.html" or
// "name", with or without a trailing slash. Exactly the paths the lookup
// below answers with that entry when the table holds no "/name" of its own.
bool names_entry(std::string_view path, std::string_view entry);

// Which table entry answers a request path: its content name (empty means
// "index.html"), then that with ".html", with "/index.html", and last
// "index.html".
const EmbeddedFile* resolve_content_path(const EmbeddedContent& content, std::string_view path);

// Looks the path up and decompresses the file; nothing when no entry answers
// or the stored data is damaged.
std::optional<ServedFile> serve_content(const EmbeddedContent& content, std::string_view path);

std::string mime_type_for(std::string_view path);

}  // namespace tessmaren::shell
