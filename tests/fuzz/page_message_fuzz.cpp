// Arbitrary bytes as a page message from the main window, decoded and
// dispatched through the real shell and the program's commands; and decoded
// alone, where the envelope reader must decide as the whole-tree decoder it
// replaced did.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "envelope_reference.h"
#include "fake_backend.h"
#include "lib/startup.h"
#include "settings/build_config.h"
#include "settings/shell_settings.h"
#include "shell/core/bridge_protocol.h"
#include "shell/running_shell.h"

namespace {

using namespace tessmaren;

struct Program {
  testing::FakeDesktop desktop;
  std::shared_ptr<shell::RunningShell> core;

  Program() {
    core = std::make_shared<shell::RunningShell>(
        app::assemble_shell(),
        settings::build_shell_settings(settings::shipped_settings_source()).value(),
        std::make_unique<testing::FakeBackend>(desktop));
    if (!core->build()) std::abort();
    core->run_loop();  // the fake's loop makes the window, runs the setup hook and returns
    if (desktop.windows.size() != 1) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Program* program = new Program();
  std::string message(reinterpret_cast<const char*>(data), size);
  static const std::string key = testing::fake_channel_key();
  auto read = shell::parse_page_message(message, key);
  auto reference = testing::reference_parse_page_message(message, key);
  if (read.has_value() != reference.has_value()) std::abort();
  if (read && (read->command != reference->command || read->args != reference->args ||
               read->options.dump() != reference->options.dump()))
    std::abort();
  // Both kinds of content the bridge serves (grants differ between them), and
  // a page of another origin, which gets nothing.
  static const std::string scada_page = std::string(settings::build_config::scada_base_url) + "x";
  for (const std::string& url : {scada_page, std::string("tessmaren://localhost/index.html"),
                                 std::string("https://other.example/")}) {
    auto answers = program->desktop.windows[0]->send_page_message(message, url);
    if (answers.size() > 1) std::abort();  // a call is answered at most once
    for (const auto& a : answers)
      if (!shell::Json::accept(a)) std::abort();  // every answer is valid JSON
  }
  program->desktop.log->calls.clear();
  program->desktop.drain();
  return 0;
}
