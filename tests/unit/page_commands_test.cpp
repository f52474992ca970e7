// Page commands end to end through the shell: channel key, routing, grants,
// the program's dispatcher and its two commands.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "fake_backend.h"
#include "lib/startup.h"
#include "program_runner.h"
#include "settings/build_config.h"
#include "settings/shell_settings.h"
#include "shell/notification_service.h"
#include "shell/running_shell.h"

namespace tessmaren {
namespace {

using shell::Json;
using testing::FakeDesktop;
using testing::page_message;

// The SCADA server's page: the base URL this build was configured with.
const std::string remote_page = std::string(settings::build_config::scada_base_url) + "plant";
constexpr const char* local_page = "tessmaren://localhost/index.html";

struct Exchange {
  std::vector<std::string> answers;
  std::vector<std::string> calls;  // native window calls made while answering
};

// Starts the program over the fake desktop, sends one page message from the
// main window and collects what came back.
Exchange round_trip(const std::string& message, const std::string& url,
                    std::function<void(testing::FakeWindow&)> arrange = {}) {
  FakeDesktop desktop;
  Exchange out;
  desktop.inside_loop = [&] {
    auto& window = *desktop.windows[0];
    if (arrange) arrange(window);
    desktop.log->calls.clear();
    out.answers = window.send_page_message(message, url);
    out.calls = desktop.log->calls;
  };
  testing::run_program(desktop);
  return out;
}

std::string ok_null() {
  return R"({"ok":null})";
}
std::string err(const std::string& text) {
  return Json{{"err", text}}.dump();
}

TEST(PageCommands, AnswersForTheProgramsCommands) {
  const std::string missing_title =
      "invalid args `title` for command `notify`: command notify missing required key title";
  const std::string missing_body =
      "invalid args `body` for command `notify`: command notify missing required key body";
  struct Case {
    std::string command;
    Json args;
    std::string answer;
  } cases[] = {
      {"notify", Json{{"title", "T"}, {"body", "B"}}, ok_null()},
      {"notify", Json{{"title", ""}, {"body", ""}}, ok_null()},
      {"notify", Json{{"title", "T"}, {"body", "B"}, {"app", 1}, {"icon", "x"}}, ok_null()},
      {"notify", Json::object(), err(missing_title)},
      {"notify", Json{{"title", "T"}}, err(missing_body)},
      {"notify", Json{{"body", "B"}}, err(missing_title)},
      {"notify", "a string", err(missing_title)},
      {"notify", 42, err(missing_title)},
      {"notify", Json{{"title", 5}, {"body", "B"}},
       err("invalid args `title` for command `notify`: invalid type: integer `5`, expected a "
           "string")},
      {"notify", Json{{"title", nullptr}, {"body", "B"}},
       err("invalid args `title` for command `notify`: invalid type: null, expected a string")},
      {"notify", Json{{"title", "T"}, {"body", Json::array()}},
       err("invalid args `body` for command `notify`: invalid type: sequence, expected a string")},
      {"request_attention", Json::object(), ok_null()},
      {"request_attention", Json{{"anything", 1}}, ok_null()},
      {"request_attention", 7, ok_null()},
      {"foo", Json::object(), err("Command foo not found")},
      {"Notify", Json::object(), err("Command Notify not found")},
      {"notify ", Json::object(), err("Command notify  not found")},
      {"request_attentio", Json::object(), err("Command request_attentio not found")},
      {"", Json::object(), err("Command  not found")},
      {"plugin|foo", Json::object(), err("Command plugin|foo not found")},
  };
  for (const auto& c : cases) {
    auto out = round_trip(page_message(c.command, c.args), remote_page);
    EXPECT_EQ(out.answers, std::vector<std::string>{c.answer}) << c.command << " " << c.args.dump();
  }
}

TEST(PageCommands, RawBytesArgumentsAreRefusedByNotifyAndIgnoredByRequestAttention) {
  auto bytes_message = [](const std::string& command) {
    return R"({"key":")" + testing::fake_channel_key() + R"(","cmd":)" + Json(command).dump() +
           R"(,"payload":{"bytes":[1,2]}})";
  };
  EXPECT_EQ(
      round_trip(bytes_message("notify"), remote_page).answers,
      std::vector<std::string>{err("invalid args `title` for command `notify`: command notify "
                                   "expected a value for key title but the IPC call used a bytes "
                                   "payload")});
  auto attention = round_trip(bytes_message("request_attention"), remote_page);
  EXPECT_EQ(attention.answers, std::vector<std::string>{ok_null()});
  EXPECT_EQ(attention.calls, std::vector<std::string>{"flash"});
}

TEST(PageCommands, RequestAttentionTakesEffectBeforeTheAnswer) {
  struct Case {
    bool active, minimized;
    std::vector<std::string> calls;
  } cases[] = {{true, false, {}}, {false, false, {"flash"}}, {true, true, {"flash"}}};
  for (const auto& c : cases) {
    auto out = round_trip(page_message("request_attention", Json::object()), remote_page,
                          [&](testing::FakeWindow& w) {
                            w.active = c.active;
                            w.minimized = c.minimized;
                          });
    EXPECT_EQ(out.answers, std::vector<std::string>{ok_null()});
    EXPECT_EQ(out.calls, c.calls);
  }
}

TEST(PageCommands, MessagesWithoutTheChannelKeyAreNeitherRunNorAnswered) {
  for (const std::string& key :
       {std::string(""), std::string(64, '0'), testing::fake_channel_key() + "0"}) {
    auto out = round_trip(page_message("request_attention", Json::object(), key), remote_page);
    EXPECT_TRUE(out.answers.empty());
    EXPECT_TRUE(out.calls.empty());
  }
  EXPECT_TRUE(round_trip(R"({"cmd":"request_attention","payload":{"json":{}}})", remote_page)
                  .answers.empty());
}

TEST(PageCommands, ShellOperationsNeedAGrantForLocalContentInMain) {
  struct Case {
    std::string command;
    std::string url;
    std::string answer;
  } cases[] = {
      {"window|title", local_page, R"({"ok":"Tessmaren"})"},
      {"app|name", local_page, R"({"ok":"Tessmaren"})"},
      {"app|version", local_page, R"({"ok":"0.1.0"})"},
      {"app|identifier", local_page, R"({"ok":"com.tessmaren.runtime"})"},
      {"window|is_visible", local_page, R"({"ok":true})"},
      {"window|inner_size", local_page, R"({"ok":{"height":800,"width":1280}})"},
      {"menu|new", local_page, err("operation menu|new is not available in this shell")},
      {"window|title", remote_page, err("Command window|title not allowed by ACL")},
      {"app|name", remote_page, err("Command app|name not allowed by ACL")},
      {"window|set_title", local_page, err("Command window|set_title not allowed by ACL")},
      {"window|request_user_attention", local_page,
       err("Command window|request_user_attention not allowed by ACL")},
      {"window|Title", local_page, err("Command window|Title not allowed by ACL")},
      {"notification|show", local_page, err("Command notification|show not allowed by ACL")},
      {"notification|request_permission", remote_page,
       err("Command notification|request_permission not allowed by ACL")},
      {"notification|is_permission_granted", local_page,
       err("Command notification|is_permission_granted not allowed by ACL")},
  };
  for (const auto& c : cases) {
    auto out = round_trip(page_message(c.command, Json::object()), c.url);
    EXPECT_EQ(out.answers, std::vector<std::string>{c.answer}) << c.command << " from " << c.url;
  }
}

TEST(PageCommands, NotifyHandsTheNotificationToTheDesktop) {
  struct Case {
    std::optional<std::string> executable;
    std::size_t delivered;
  } cases[] = {{"/opt/tessmaren/bin/tessmaren", 1}, {std::nullopt, 0}};
  for (const auto& c : cases) {
    FakeDesktop desktop;
    desktop.executable = c.executable;
    std::vector<std::string> answers;
    desktop.inside_loop = [&] {
      answers = desktop.windows[0]->send_page_message(
          page_message("notify", Json{{"title", "<T&>"}, {"body", "B"}}), remote_page);
    };
    testing::run_program(desktop);
    EXPECT_EQ(answers, std::vector<std::string>{ok_null()});  // answered whether shown or not
    ASSERT_EQ(desktop.notifications.size(), c.delivered);
    if (c.delivered == 1) {
      EXPECT_EQ(desktop.notifications[0].identity, "com.tessmaren.runtime");
      EXPECT_EQ(desktop.notifications[0].title, "<T&>");
      EXPECT_EQ(desktop.notifications[0].body, "B");
    }
  }
}

// A notification given no title takes the product name from the settings;
// an empty title is a title, shown empty; no body is an empty one.
TEST(PageCommands, ANotificationWithoutATitleIsTitledWithTheProductName) {
  struct Case {
    std::optional<std::string> title, body;
    const char* shown_title;
    const char* shown_body;
  } cases[] = {
      {std::nullopt, "B", "Plant Desk", "B"},
      {"", "B", "", "B"},
      {"T", std::nullopt, "T", ""},
      {std::nullopt, std::nullopt, "Plant Desk", ""},
  };
  auto settings = testing::shipped_settings();
  settings.product_name = "Plant Desk";  // not the name a window or test spells out
  FakeDesktop desktop;
  auto core = std::make_shared<shell::RunningShell>(
      app::assemble_shell(), std::move(settings), std::make_unique<testing::FakeBackend>(desktop));
  ASSERT_TRUE(core->build().ok());
  desktop.inside_loop = [&] {
    auto app = core->handle();
    auto* service = app.service<shell::NotificationService>();
    ASSERT_NE(service, nullptr);
    for (const auto& c : cases) {
      auto n = service->new_notification(app);
      if (c.title) n.title(*c.title);
      if (c.body) n.body(*c.body);
      EXPECT_TRUE(std::move(n).show().ok());
    }
  };
  core->run_loop();
  core.reset();  // the workers have shown what they were handed
  // The workers show them in any order.
  std::multiset<std::pair<std::string, std::string>> shown, wanted;
  for (const auto& n : desktop.notifications) shown.emplace(n.title, n.body);
  for (const auto& c : cases) wanted.emplace(c.shown_title, c.shown_body);
  EXPECT_EQ(shown, wanted);
}

// A flood through the shell: every call answered at once, the first ten
// handed to the desktop, the rest summed up by one later notification.
TEST(PageCommands, ANotifyFloodShowsTheFirstTenThenOneSummary) {
  FakeDesktop desktop;
  std::size_t answered_null = 0;
  std::vector<std::chrono::milliseconds> timers;
  std::vector<std::string> summary;
  desktop.inside_loop = [&] {
    auto& window = *desktop.windows[0];
    for (int i = 0; i < 2000; ++i) {
      auto answers = window.send_page_message(
          page_message("notify", Json{{"title", "Alarm " + std::to_string(i)}, {"body", "B"}}),
          remote_page);
      answered_null += answers == std::vector<std::string>{ok_null()};
    }
    for (auto& [delay, _] : desktop.later) timers.push_back(delay);
    ASSERT_EQ(desktop.later.size(), 1u) << "one timer for the summary, not one per call";
    // The summary is due once the flood has paused for two seconds.
    std::this_thread::sleep_for(desktop.later[0].first);
    auto fire = std::move(desktop.later[0].second);
    desktop.later.clear();
    fire();
    EXPECT_TRUE(desktop.later.empty()) << "nothing more to come";
  };
  testing::run_program(desktop);
  EXPECT_EQ(answered_null, 2000u);
  ASSERT_EQ(timers.size(), 1u);
  EXPECT_GT(timers[0], std::chrono::milliseconds(1000));
  EXPECT_LE(timers[0], std::chrono::milliseconds(2000));
  ASSERT_EQ(desktop.notifications.size(), 11u);
  std::set<std::string> titles;
  for (std::size_t i = 0; i < 10; ++i) titles.insert(desktop.notifications[i].title);
  EXPECT_EQ(titles.size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(titles.contains("Alarm " + std::to_string(i)));
  EXPECT_EQ(desktop.notifications[10].title, "Tessmaren");
  EXPECT_EQ(desktop.notifications[10].body, "1,990 more notifications");
  EXPECT_EQ(desktop.notifications[10].identity, "com.tessmaren.runtime");
}

// Closed to the tray, the window has no taskbar button: the tray icon asks
// for attention too, until "Open SCADA" shows the window. The answer, the
// window's state and its own request are as for a visible window.
TEST(PageCommands, RequestAttentionOnAHiddenWindowMakesTheTrayAskUntilItIsShown) {
  FakeDesktop desktop;
  std::vector<std::string> answers;
  std::vector<std::vector<std::string>> steps;
  desktop.inside_loop = [&] {
    auto& window = *desktop.windows[0];
    ASSERT_EQ(desktop.trays.size(), 1u);
    auto step = [&](const std::function<void()>& what) {
      desktop.log->calls.clear();
      what();
      desktop.drain();
      steps.push_back(desktop.log->calls);
    };
    auto attention = [&] {
      for (auto& a :
           window.send_page_message(page_message("request_attention", Json::object()), remote_page))
        answers.push_back(a);
    };
    step(attention);  // visible, in the background
    step([&] { window.options.events.close_requested(); });
    step(attention);
    step(attention);  // already asking
    step([&] { desktop.tray_options[0].on_menu_item("open"); });
    step(attention);  // visible again
  };
  testing::run_program(desktop);
  EXPECT_EQ(answers, std::vector<std::string>(4, ok_null()));
  EXPECT_EQ(steps, (std::vector<std::vector<std::string>>{{"flash"},
                                                          {"hide"},
                                                          {"flash", "tray attention"},
                                                          {"flash"},
                                                          {"tray normal", "show", "set_foreground"},
                                                          {"flash"}}));
  ASSERT_EQ(desktop.tray_options.size(), 1u);
  ASSERT_TRUE(desktop.tray_options[0].attention_icon);
  EXPECT_NE(desktop.tray_options[0].attention_icon->rgba, desktop.tray_options[0].icon.rgba)
      << "an attention icon of its own";
}

TEST(Grants, EightyEightOperationsForMainAndLocalContentOnly) {
  const auto& names = settings::granted_operation_names();
  EXPECT_EQ(names.size(), 88u);
  std::map<std::string, int> per_family;
  for (const auto& n : names) per_family[n.substr(0, n.find('|'))]++;
  EXPECT_EQ(per_family, (std::map<std::string, int>{{"app", 7},
                                                    {"event", 4},
                                                    {"image", 5},
                                                    {"menu", 22},
                                                    {"path", 8},
                                                    {"resources", 1},
                                                    {"tray", 11},
                                                    {"webview", 4},
                                                    {"window", 26}}));
  auto table = settings::build_grants({"main"}).value();
  for (const char* never :
       {"window|show", "window|hide", "window|set_focus", "window|close", "window|destroy",
        "window|set_title", "window|set_size", "window|set_position",
        "window|request_user_attention", "window|minimize", "window|maximize", "window|center",
        "notification|show"})
    EXPECT_FALSE(table.allowed.contains(never)) << never;
  EXPECT_EQ(table.allowed.size(), 88u);
  for (const auto& [name, grants] : table.allowed) {
    ASSERT_EQ(grants.size(), 1u) << name;
    EXPECT_EQ(grants[0].context.kind, shell::ContentKind::local);
    ASSERT_EQ(grants[0].windows.size(), 1u);
    EXPECT_EQ(grants[0].windows[0].text(), "main");
    EXPECT_TRUE(grants[0].webviews.empty());
    EXPECT_FALSE(grants[0].scope);
    EXPECT_FALSE(name.starts_with("window|set_")) << name;
    EXPECT_FALSE(name.starts_with("notification|"));
  }
}

// What a hostile page may send: each still gets its exact answer.
TEST(PageCommands, HostileInputGetsItsExactAnswer) {
  const std::string depth_title = [] {
    std::string nested;
    for (int i = 0; i < 100000; ++i) nested += '[';
    for (int i = 0; i < 100000; ++i) nested += ']';
    return nested;
  }();
  const std::string key = testing::fake_channel_key();
  auto raw = [&key](const std::string& cmd_json, const std::string& args_json) {
    return R"({"key":")" + key + R"(","cmd":)" + cmd_json + R"(,"payload":{"json":)" + args_json +
           R"(},"options":null})";
  };
  const std::string big(1 << 20, 'x');
  struct Case {
    const char* name;
    std::string message;
    std::string answer;
  } cases[] = {
      {"arguments nested 100,000 deep", raw(R"("notify")", R"({"title":)" + depth_title + "}"),
       err("invalid args `title` for command `notify`: invalid type: sequence, expected a string")},
      {"a 1 MiB command name", raw("\"" + big + "\"", "{}"), err("Command " + big + " not found")},
      {"a 1 MiB title", raw(R"("notify")", R"({"title":")" + big + R"(","body":""})"), ok_null()},
      {"NUL and control characters",
       raw(R"("notify")", R"({"title":"a\u0000b\u0001\u001f","body":"\t\n"})"), ok_null()},
      {"lone surrogates", raw(R"("notify")", R"({"title":"\ud800","body":"\udc00"})"), ok_null()},
      {"keys that differ by case", raw(R"("notify")", R"({"Title":"t","body":"b"})"),
       err("invalid args `title` for command `notify`: command notify missing required key title")},
      {"keys with an invisible character", raw(R"("notify")", R"({"title\u200b":"t","body":"b"})"),
       err("invalid args `title` for command `notify`: command notify missing required key title")},
  };
  for (const auto& c : cases) {
    auto out = round_trip(c.message, remote_page);
    EXPECT_EQ(out.answers, std::vector<std::string>{c.answer}) << c.name;
  }
}

}  // namespace
}  // namespace tessmaren
