// What a page message costs before it is read, and where answers may go:
// through the real shell over the fake desktop.
#include <gtest/gtest.h>

#include "fake_backend.h"
#include "program_runner.h"
#include "settings/build_config.h"
#include "settings/shell_settings.h"
#include "shell/core/bridge_protocol.h"
#include "shell/running_shell.h"
#include "shell/shell.h"

namespace tessmaren {
namespace {

using shell::Json;
using testing::FakeDesktop;
using testing::page_message;

const std::string scada_page = std::string(settings::build_config::scada_base_url) + "plant";

// A message of any claimed size whose whole text must never be read.
struct HugeMessage final : shell::PageMessageText {
  std::string start;
  std::size_t units;
  mutable bool read_whole = false;
  HugeMessage(std::string s, std::size_t n) : start(std::move(s)), units(n) {}
  std::size_t length() const override { return units; }
  // The start as given; the rest of the claimed length is blanks.
  std::string slice(std::size_t from, std::size_t n) const override {
    std::string out = from < start.size() ? start.substr(from, n) : std::string();
    std::size_t end = std::min(units, from + n);
    if (end > std::max(from, start.size())) out.append(end - std::max(from, start.size()), ' ');
    return out;
  }
  std::string whole() const override {
    read_whole = true;
    return start;
  }
};

// A shell whose command handler keeps every call unanswered until the test
// answers it.
struct HeldCalls {
  FakeDesktop desktop;
  std::vector<shell::Responder> held;
  std::shared_ptr<shell::RunningShell> core;

  HeldCalls() {
    shell::Builder builder;
    builder.set_command_handler([this](shell::Invocation& call) {
      held.push_back(std::move(call.reply));
      return true;
    });
    core = std::make_shared<shell::RunningShell>(
        std::move(builder),
        settings::build_shell_settings(settings::shipped_settings_source()).value(),
        std::make_unique<testing::FakeBackend>(desktop));
    EXPECT_TRUE(core->build().ok());
  }
};

std::vector<std::string> send(testing::FakeWindow& window, const shell::PageMessageText& text) {
  std::vector<std::string> answers;
  window.options.events.page_message(
      text, [&answers](std::string a) { answers.push_back(std::move(a)); });
  return answers;
}

std::string err(const std::string& text) {
  return Json{{"err", text}}.dump();
}

TEST(PageMessageGate, MessagesAreScreenedBeforeTheyAreRead) {
  const std::string key = testing::fake_channel_key();
  const std::string head = R"({"key":")" + key + R"(","cmd":"notify")";
  struct Case {
    const char* name;
    std::string start;
    std::size_t units;
    std::vector<std::string> answers;
    bool read;
  } cases[] = {
      {"keyless, 1 GiB",
       R"({"cmd":"notify","key":")" + key + "\"",
       std::size_t{1} << 30,
       {},
       false},
      {"wrong key, 1 GiB",
       R"({"key":")" + std::string(64, 'a') + "\"",
       std::size_t{1} << 30,
       {},
       false},
      {"key with a blank before it, not last", R"({"key": ")" + key + "\"", 200, {}, false},
      {"the key, over the limit",
       head,
       shell::max_message_length + 1,
       {err(shell::message_too_large())},
       false},
      {"the key, at the limit", head, shell::max_message_length, {}, true},
  };
  FakeDesktop desktop;
  desktop.inside_loop = [&] {
    auto& window = *desktop.windows[0];
    window.commit_document(scada_page);
    for (const auto& c : cases) {
      HugeMessage message(c.start, c.units);
      EXPECT_EQ(send(window, message), c.answers) << c.name;
      EXPECT_EQ(message.read_whole, c.read) << c.name;
    }
  };
  testing::run_program(desktop);
}

TEST(PageMessageGate, OnlyTheScadaPageAndTheShellsOwnContentAreHeard) {
  const std::string message = page_message("request_attention", Json::object());
  struct Case {
    std::string document;
    bool answered;
  } cases[] = {
      {scada_page, true},
      {"tessmaren://localhost/index.html", true},
      {"https://evil.example/", false},
      {"tessmaren://other/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) {
    FakeDesktop desktop;
    std::vector<std::string> answers;
    std::vector<std::string> calls;
    desktop.inside_loop = [&] {
      desktop.log->calls.clear();
      answers = desktop.windows[0]->send_page_message(message, c.document);
      calls = desktop.log->calls;
    };
    testing::run_program(desktop);
    EXPECT_EQ(answers.size(), c.answered ? 1u : 0u) << c.document;
    if (!c.answered) {
      EXPECT_TRUE(calls.empty()) << c.document << ": nothing happens";
    }
  }
  // One window going from document to document: each one is judged by itself.
  FakeDesktop desktop;
  std::vector<std::size_t> answered;
  desktop.inside_loop = [&] {
    for (const auto& document :
         {scada_page, std::string("https://evil.example/"), scada_page, std::string("about:blank")})
      answered.push_back(desktop.windows[0]->send_page_message(message, document).size());
  };
  testing::run_program(desktop);
  EXPECT_EQ(answered, (std::vector<std::size_t>{1, 0, 1, 0}));
}

// Where the engine names the sender, only the committed document's origin is
// heard: a frame's message posted to the same handler is dropped unanswered.
TEST(PageMessageGate, ASenderTheEngineNamesMustBeTheCommittedDocument) {
  const std::string message = page_message("request_attention", Json::object());
  struct Case {
    std::optional<std::string> source;
    bool answered;
  } cases[] = {
      {std::nullopt, true},
      {scada_page, true},
      {scada_page + "#alarms", true},
      {"https://evil.example/", false},
      {"tessmaren://localhost/index.html", false},
      {"", false},
  };
  for (const auto& c : cases) {
    FakeDesktop desktop;
    std::vector<std::string> answers;
    desktop.inside_loop = [&] {
      auto& window = *desktop.windows[0];
      window.commit_document(scada_page);
      std::optional<std::string_view> source;
      if (c.source) source = *c.source;
      window.options.events.page_message(
          shell::Utf8MessageText(message, source),
          [&answers](std::string a) { answers.push_back(std::move(a)); });
    };
    testing::run_program(desktop);
    EXPECT_EQ(answers.size(), c.answered ? 1u : 0u) << c.source.value_or("(none)");
  }
}

TEST(PageMessageGate, TooDeepIsAnsweredAndGarbageIsDropped) {
  std::string deep = R"({"title":)";
  for (std::size_t i = 0; i < shell::max_message_depth; ++i) deep += '[';
  const std::string message = page_message("notify", Json::object());
  // The arguments' text replaced by one nested past the limit.
  std::string too_deep = message;
  too_deep.replace(too_deep.find("{}"), 2, deep);
  FakeDesktop desktop;
  desktop.inside_loop = [&] {
    auto& window = *desktop.windows[0];
    EXPECT_EQ(window.send_page_message(too_deep, scada_page),
              std::vector<std::string>{err(shell::message_too_deep())});
    // With the key but not JSON: dropped, as before.
    std::string broken = message.substr(0, message.size() - 1);
    EXPECT_TRUE(window.send_page_message(broken, scada_page).empty());
  };
  testing::run_program(desktop);
}

TEST(PageMessageGate, CallsInFlightAreBoundedPerDocument) {
  HeldCalls shell;
  std::vector<std::string> answers;
  shell.desktop.inside_loop = [&] {
    auto& window = *shell.desktop.windows[0];
    auto call = [&window, &answers] {
      window.options.events.page_message(
          shell::Utf8MessageText(page_message("held", Json::object())),
          [&answers](std::string a) { answers.push_back(std::move(a)); });
    };
    window.commit_document(scada_page);
    for (std::size_t i = 0; i < shell::max_calls_in_flight; ++i) call();
    EXPECT_EQ(shell.held.size(), shell::max_calls_in_flight);
    EXPECT_TRUE(answers.empty());
    call();
    EXPECT_EQ(answers, std::vector<std::string>{err(shell::too_many_calls_in_flight())});
    // An answer gives its slot back.
    shell.held.front().resolve(nullptr);
    call();
    EXPECT_EQ(shell.held.size(), shell::max_calls_in_flight + 1);
    // A new document starts with every slot free; the old document's
    // answers go nowhere.
    answers.clear();
    window.commit_document(scada_page + "?next");
    call();
    EXPECT_EQ(shell.held.size(), shell::max_calls_in_flight + 2);
    for (auto& held : shell.held) held.resolve(nullptr);
    EXPECT_EQ(answers, std::vector<std::string>{R"({"ok":null})"});
  };
  shell.core->run_loop();
  shell.core->shut_down();
}

TEST(PageMessageGate, AnAnswerNeverReachesALaterDocument) {
  HeldCalls shell;
  std::vector<std::string> answers;
  shell.desktop.inside_loop = [&] {
    auto& window = *shell.desktop.windows[0];
    window.commit_document(scada_page);
    window.options.events.page_message(
        shell::Utf8MessageText(page_message("held", Json::object())),
        [&answers](std::string a) { answers.push_back(std::move(a)); });
    ASSERT_EQ(shell.held.size(), 1u);
    window.commit_document(scada_page);  // reloaded: another document, same address
    shell.held[0].resolve("late");
    EXPECT_TRUE(answers.empty());

    window.options.events.page_message(
        shell::Utf8MessageText(page_message("held", Json::object())),
        [&answers](std::string a) { answers.push_back(std::move(a)); });
    ASSERT_EQ(shell.held.size(), 2u);
    shell.held[1].resolve("on time");
    EXPECT_EQ(answers, std::vector<std::string>{R"({"ok":"on time"})"});
  };
  shell.core->run_loop();
  shell.core->shut_down();
}

TEST(PageMessageGate, NavigationLinksGoToTheBrowserThroughTheShellAfterTheHandler) {
  FakeDesktop desktop;
  desktop.inside_loop = [&] {
    auto& events = desktop.windows[0]->options.events;
    using V = shell::NavigationVerdict;
    EXPECT_EQ(events.navigation({"https://evil.example/", false, false}), V::refuse);
    EXPECT_EQ(events.navigation({"https://docs.example/manual", true, false}), V::open_in_browser);
    EXPECT_TRUE(desktop.opened_in_browser.empty())
        << "the browser opens only once the engine's handler has returned";
    EXPECT_EQ(events.navigation({scada_page, true, false}), V::allow);
    desktop.windows[0]->commit_document(scada_page);
    EXPECT_TRUE(events.download(scada_page + "/export.csv", std::nullopt));
    EXPECT_TRUE(events.download("data:text/csv,a", std::nullopt));
    EXPECT_FALSE(events.download("https://evil.example/x.sh", std::nullopt));
    EXPECT_FALSE(events.authenticate("https://evil.example/", true));
  };
  testing::run_program(desktop);
  EXPECT_EQ(desktop.opened_in_browser, std::vector<std::string>{"https://docs.example/manual"});
}

// The shell reads time from the desktop's clock: without a gesture to tell
// clicks apart, a second link within a second of the first stays shut, and
// one after the desktop's clock moved on opens.
TEST(PageMessageGate, TheShellAsksTheDesktopsClock) {
  FakeDesktop desktop;
  desktop.inside_loop = [&] {
    auto& events = desktop.windows[0]->options.events;
    events.navigation({"https://docs.example/a", true, false});
    events.navigation({"https://docs.example/b", true, false});
    desktop.time_ahead += std::chrono::milliseconds(1000);
    events.navigation({"https://docs.example/c", true, false});
  };
  testing::run_program(desktop);
  EXPECT_EQ(desktop.opened_in_browser,
            (std::vector<std::string>{"https://docs.example/a", "https://docs.example/c"}));
}

}  // namespace
}  // namespace tessmaren
