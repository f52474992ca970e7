#include "shell/core/embedded_content.h"

#include <brotli/decode.h>

namespace tessmaren::shell {

const EmbeddedFile* EmbeddedContent::find(std::string_view path) const {
  for (const auto& f : files)
    if (f.path == path) return &f;
  return nullptr;
}

Result<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return Error{"cannot create Brotli decoder"};
  std::vector<std::uint8_t> out;
  const std::uint8_t* next_in = compressed.data();
  std::size_t avail_in = compressed.size();
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t chunk[4096];
    std::uint8_t* next_out = chunk;
    std::size_t avail_out = sizeof chunk;
    r = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.insert(out.end(), chunk, next_out);
  }
  BrotliDecoderDestroyInstance(state);
  if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return Error{"damaged Brotli data"};
  return out;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string content_name(std::string_view path) {
  std::string name;
  for (std::size_t i = 0; i < path.size(); ++i) {
    int high = i + 2 < path.size() && path[i] == '%' ? hex_value(path[i + 1]) : -1;
    int low = high >= 0 ? hex_value(path[i + 2]) : -1;
    if (low >= 0) {
      name += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      name += path[i];
    }
  }
  if (!name.empty() && name.front() == '/') name.erase(0, 1);
  if (!name.empty() && name.back() == '/') name.pop_back();
  return name;
}

bool names_entry(std::string_view path, std::string_view entry) {
  if (!entry.starts_with('/') || !entry.ends_with(".html")) return false;
  std::string_view file = entry.substr(1);
  std::string_view stem = file.substr(0, file.size() - 5);
  std::string name = content_name(path);
  return name == file || name == stem;
}

const EmbeddedFile* resolve_content_path(const EmbeddedContent& content, std::string_view path) {
  std::string name = content_name(path);
  std::string base = name.empty() ? std::string("index.html") : name;
  const std::string candidates[] = {"/" + base, "/" + base + ".html", "/" + base + "/index.html",
                                    "/index.html"};
  for (const auto& candidate : candidates)
    if (const EmbeddedFile* f = content.find(candidate)) return f;
  return nullptr;
}

std::optional<ServedFile> serve_content(const EmbeddedContent& content, std::string_view path) {
  const EmbeddedFile* file = resolve_content_path(content, path);
  if (file == nullptr) return std::nullopt;
  auto body = brotli_decompress(file->brotli);
  if (!body) return std::nullopt;
  return ServedFile{file->path, mime_type_for(file->path), std::move(body).value()};
}

std::string mime_type_for(std::string_view path) {
  struct Kind {
    std::string_view suffix, type;
  };
  static constexpr Kind kinds[] = {
      {".html", "text/html"},        {".js", "text/javascript"}, {".css", "text/css"},
      {".json", "application/json"}, {".svg", "image/svg+xml"},  {".png", "image/png"},
  };
  for (const auto& k : kinds)
    if (path.ends_with(k.suffix)) return std::string(k.type);
  return "application/octet-stream";
}

std::string ServedFile::content_type() const {
  return mime_type + (mime_type.starts_with("text/") ? "; charset=utf-8" : "");
}

}  // namespace tessmaren::shell
