// Page messages as WebView2 hands them over: the message's text read only as
// far as the shell reads it, the sender the engine names, the document and
// call number at its end, and the answer posted back to the view.
#include <cwchar>

#include "shell/win32/web_message.h"
#include "shell/win32/webview_parts.h"

namespace tessmaren::shell::win32 {
namespace {

// A page message as the web view handed it over: converted to UTF-8 only as
// far as the shell reads it. The engine names the document that sent it.
class WideMessageText final : public PageMessageText {
 public:
  WideMessageText(LPWSTR text, std::string source) : text_(text), source_(std::move(source)) {}
  ~WideMessageText() override { CoTaskMemFree(text_); }
  WideMessageText(const WideMessageText&) = delete;
  WideMessageText& operator=(const WideMessageText&) = delete;
  std::size_t length() const override { return std::wcslen(text_); }
  std::string slice(std::size_t from, std::size_t units) const override {
    std::wstring_view text(text_, length());
    return from < text.size() ? to_utf8(text.substr(from, units)) : std::string();
  }
  std::string whole() const override { return to_utf8(text_); }
  std::optional<std::string_view> source() const override { return source_; }

 private:
  LPWSTR text_;
  std::string source_;
};

}  // namespace

void on_page_message(const std::shared_ptr<State>& state,
                     ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR raw = nullptr;
  if (FAILED(args->TryGetWebMessageAsString(&raw)) || raw == nullptr)
    return;  // not from our script
  LPWSTR source = nullptr;
  args->get_Source(&source);
  WideMessageText message(raw, take_string(source));
  if (!state->config.events.page_message) return;
  // The document and the call number sit at the envelope's end, read
  // without converting the rest.
  std::size_t length = message.length();
  std::size_t tail_start = length > call_tag_tail_length ? length - call_tag_tail_length : 0;
  auto tag = call_tag_of(to_utf8(std::wstring_view(raw + tail_start, length - tail_start)));
  if (!tag) return;  // not from our script: never answered
  std::weak_ptr<State> weak = state;
  state->config.events.page_message(message, [weak, tag = *tag](std::string reply) {
    auto live = weak.lock();
    if (!live) return;
    // The shell answers on the UI thread, in the order the answers are given.
    if (live->webview)
      live->webview->PostWebMessageAsJson(to_wide(reply_with_call_tag(tag, reply)).c_str());
  });
}

}  // namespace tessmaren::shell::win32
