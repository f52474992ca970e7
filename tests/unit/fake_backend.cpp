#include "fake_backend.h"

namespace tessmaren::testing {

std::string fake_channel_key() {
  std::string key;
  for (int i = 0; i < 32; ++i) key += "ab";
  return key;
}

std::string page_message(const std::string& command, const shell::Json& args,
                         const std::string& key) {
  // In the page-side script's order: the key first.
  return R"({"key":)" + shell::Json(key).dump() + R"(,"cmd":)" + shell::Json(command).dump() +
         R"(,"payload":{"json":)" + args.dump() + R"(},"options":null})";
}

void FakeWindow::commit_document(const std::string& url) {
  document_url = url;
  options.events.document_committed(url);
}

std::vector<std::string> FakeWindow::send_page_message(const std::string& message,
                                                       const std::string& url) {
  std::vector<std::string> answers;
  if (url != document_url) commit_document(url);
  options.events.page_message(shell::Utf8MessageText(message),
                              [&answers](std::string a) { answers.push_back(std::move(a)); });
  return answers;
}

void FakeDesktop::drain() {
  while (!queued.empty()) {
    auto work = std::move(queued.front());
    queued.pop_front();
    work();
  }
}

shell::Status FakeBackend::initialise(const shell::ShellSettings&) {
  if (d_.fail_initialise) return shell::Error{"no display"};
  return shell::ok_status();
}

void FakeBackend::run_loop(std::function<void()> on_ready) {
  on_ready();
  d_.drain();
  if (d_.inside_loop) d_.inside_loop();
  d_.drain();
  d_.loop_ended = true;
}

// Takes work at any time, as a platform queue does: refusing it once the loop
// has ended is the shell's own rule.
bool FakeBackend::post_to_ui(std::function<void()> work) {
  d_.queued.push_back(std::move(work));
  return true;
}

shell::Result<std::unique_ptr<shell::NativeWindow>> FakeBackend::create_window(
    shell::NativeWindowOptions options) {
  if (d_.fail_window) return shell::Error{"cannot create the web view"};
  d_.window_options.push_back(options);
  auto w = std::make_unique<FakeWindow>(d_.log, std::move(options));
  d_.windows.push_back(w.get());
  return std::unique_ptr<shell::NativeWindow>(std::move(w));
}

shell::Result<std::unique_ptr<shell::NativeTray>> FakeBackend::create_tray(
    shell::NativeTrayOptions options) {
  if (d_.fail_tray) return shell::Error{"no tray service"};
  d_.tray_options.push_back(options);
  auto t = std::make_unique<FakeTray>(d_.log, std::move(options));
  d_.trays.push_back(t.get());
  return std::unique_ptr<shell::NativeTray>(std::move(t));
}

}  // namespace tessmaren::testing
