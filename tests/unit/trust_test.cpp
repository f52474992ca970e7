// What the window trusts, with the base URL this build was configured with
// and content addresses of both kinds the backends use (a scheme of the
// program's own, a reserved http host).
#include <gtest/gtest.h>

#include "settings/build_config.h"
#include "shell/core/trust.h"

namespace tessmaren::shell {
namespace {

const std::string scada_base(settings::build_config::scada_base_url);

struct ContentAddress {
  std::string_view scheme;
  std::string_view host;
};
constexpr ContentAddress gtk_content_address{"tessmaren", "localhost"};
constexpr ContentAddress win32_content_address{"http", "tessmaren.localhost"};

TrustedOrigins trusted_for(ContentAddress content, std::vector<std::string> extra = {}) {
  auto trusted = make_trusted_origins(scada_base, content.scheme, content.host, extra);
  EXPECT_TRUE(trusted.ok()) << trusted.error().message;
  return trusted.value();
}

TEST(Origin, SchemeHostAndPortAsTheEngineSeesThem) {
  struct Case {
    const char* url;
    const char* origin;  // nullptr: none
  } cases[] = {
      {"https://SCADA.Example:474/plant?x#y", "https://scada.example:474"},
      {"https://scada.example/", "https://scada.example:443"},
      {"https://scada.example:443/", "https://scada.example:443"},
      {"http://127.0.0.1:18474/", "http://127.0.0.1:18474"},
      {"http://[::1]:8080/", "http://[::1]:8080"},
      {"tessmaren://localhost/index.html", "tessmaren://localhost"},
      {"blob:https://scada.example:474/1b4e28ba", "https://scada.example:474"},
      {"blob:blob:https://scada.example:474/x", nullptr},
      {"data:text/html,<p>x</p>", nullptr},
      {"about:blank", nullptr},
      {"file:///etc/passwd", nullptr},
      {"javascript:alert(1)", nullptr},
      {"not a url", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto origin = origin_of(c.url);
    if (c.origin == nullptr) {
      EXPECT_FALSE(origin) << c.url;
    } else {
      ASSERT_TRUE(origin) << c.url;
      EXPECT_EQ(origin_text(*origin), c.origin) << c.url;
    }
  }
}

TEST(TrustedOrigins, OnlyTheScadaOriginAndTheExactContentOriginGetTheBridge) {
  const std::string scada = origin_text(*origin_of(scada_base));
  const auto scada_url = origin_of(scada_base).value();
  const std::string other_port =
      scada_url.scheme + "://" + scada_url.host + ":" + std::to_string(*scada_url.port + 1) + "/";
  const std::string other_scheme = std::string(scada_url.scheme == "https" ? "http" : "https") +
                                   "://" + scada_url.host + ":" + std::to_string(*scada_url.port) +
                                   "/";
  struct Case {
    ContentAddress content;
    std::string url;
    PageKind kind;
  } cases[] = {
      {gtk_content_address, scada_base + "plant/view?id=3", PageKind::scada},
      {gtk_content_address, "tessmaren://localhost/index.html", PageKind::internal},
      {gtk_content_address, "tessmaren://other/x", PageKind::foreign},
      {gtk_content_address, "tessmaren://localhost:8080/x", PageKind::foreign},
      {gtk_content_address, "http://localhost/", PageKind::foreign},
      {gtk_content_address, other_port, PageKind::foreign},
      {gtk_content_address, other_scheme, PageKind::foreign},
      {gtk_content_address, "blob:" + scada + "/uuid", PageKind::foreign},
      {gtk_content_address, "about:blank", PageKind::foreign},
      {gtk_content_address, "", PageKind::foreign},
      {win32_content_address, "http://tessmaren.localhost/index.html", PageKind::internal},
      {win32_content_address, "http://TESSMAREN.localhost:80/", PageKind::internal},
      {win32_content_address, "https://tessmaren.localhost/", PageKind::foreign},
      {win32_content_address, "http://tessmaren.localhost:8080/", PageKind::foreign},
      {win32_content_address, "http://evil.example/", PageKind::foreign},
      {win32_content_address, "http://tessmaren.localhost.evil/", PageKind::foreign},
      {win32_content_address, "tessmaren://localhost/index.html", PageKind::foreign},
      {win32_content_address, scada_base, PageKind::scada},
  };
  for (const auto& c : cases) {
    auto trusted = trusted_for(c.content);
    EXPECT_EQ(page_kind(trusted, c.url), c.kind) << c.url << " on " << c.content.scheme;
    bool ours = c.kind == PageKind::scada || c.kind == PageKind::internal;
    EXPECT_EQ(gets_bridge(trusted, c.url), ours) << c.url;
    EXPECT_EQ(content_kind(trusted, c.url),
              c.kind == PageKind::internal ? ContentKind::local : ContentKind::remote)
        << c.url;
  }
  // What the page-side guard compares the document's location with.
  EXPECT_EQ(bridge_origin_texts(trusted_for(win32_content_address)),
            (std::vector<std::string>{scada, "http://tessmaren.localhost:80"}));
  EXPECT_EQ(bridge_origin_texts(trusted_for(gtk_content_address)),
            (std::vector<std::string>{scada, "tessmaren://localhost"}));
}

TEST(TrustedOrigins, SettingsThatCannotBeTrustedAreRefused) {
  EXPECT_FALSE(make_trusted_origins("not a url", "tessmaren", "localhost", {}));
  EXPECT_FALSE(make_trusted_origins("file:///x", "tessmaren", "localhost", {}));
  EXPECT_FALSE(make_trusted_origins(scada_base, "tessmaren", "localhost", {"ftp://x.example/"}));
  EXPECT_FALSE(make_trusted_origins(scada_base, "tessmaren", "", {}));
}

TEST(Navigation, TheWindowStaysWithItsServer) {
  auto trusted = trusted_for(gtk_content_address, {"https://login.plant.example"});
  using V = NavigationVerdict;
  struct Case {
    std::string url;
    bool click, new_window;
    V verdict;
  } cases[] = {
      {scada_base + "other/page", false, false, V::allow},
      {scada_base + "other/page", true, false, V::allow},
      {"tessmaren://localhost/index.html", false, false, V::allow},
      {"https://login.plant.example/sso?x=1", false, false, V::allow},  // extra origin
      {"https://login.plant.example:8443/", false, false, V::refuse},   // not its port
      {"https://evil.example/", false, false, V::refuse},               // script, redirect, frame
      {"https://evil.example/", true, false, V::open_in_browser},
      {"http://evil.example/x?y", true, true, V::open_in_browser},
      {"https://evil.example/", false, true, V::refuse},  // window.open without a click
      {scada_base + "popup", true, true, V::refuse},      // never a second window
      {"mailto:ops@plant.example", true, false, V::refuse},
      {"file:///etc/passwd", true, false, V::refuse},
      {"data:text/html,x", true, false, V::refuse},
      {"blob:" + scada_base + "uuid", false, false, V::refuse},
      {"about:blank", false, false, V::refuse},
      {"javascript:alert(1)", true, false, V::refuse},
      {"", true, false, V::refuse},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decide_navigation(trusted, {c.url, c.click, c.new_window}), c.verdict)
        << c.url << " click=" << c.click << " new_window=" << c.new_window;
  // Redirects: only the program's own content is refused at once, in any frame.
  for (const char* to : {"tessmaren://localhost/index.html", "tessmaren://localhost/outage.html"})
    EXPECT_EQ(decide_navigation(trusted, NavigationRequest{to, false, false, 0, true}),
              NavigationVerdict::refuse)
        << to;
  for (const char* to : {"https://cameras.example/", scada_base.c_str()})
    EXPECT_EQ(decide_navigation(trusted, NavigationRequest{to, false, false, 0, true}),
              NavigationVerdict::allow)
        << to;
}

TEST(Downloads, OnlyFromTheScadaServerOrItsPage) {
  auto trusted = trusted_for(gtk_content_address);
  const std::string scada_page = scada_base + "reports";
  struct Case {
    std::string url;
    std::string shown;
    bool allowed;
  } cases[] = {
      {scada_base + "export.csv", scada_page, true},
      {"blob:" + origin_text(*origin_of(scada_base)) + "/uuid", scada_page, true},
      {"data:text/csv,a;b", scada_page, true},
      {"data:text/csv,a;b", "tessmaren://localhost/index.html", false},
      {"https://evil.example/evil.desktop", scada_page, false},
      {"blob:https://evil.example/uuid", scada_page, false},
      {"tessmaren://localhost/index.html", scada_page, false},
      {"file:///etc/passwd", scada_page, false},
  };
  for (const auto& c : cases) EXPECT_EQ(may_download(trusted, c.url, c.shown), c.allowed) << c.url;
}

TEST(Authentication, OnlyTheScadaServersOwnDocument) {
  auto trusted = trusted_for(gtk_content_address);
  EXPECT_TRUE(may_authenticate(trusted, scada_base, true));
  EXPECT_FALSE(may_authenticate(trusted, scada_base, false));
  EXPECT_FALSE(may_authenticate(trusted, "https://evil.example/", true));
  EXPECT_FALSE(may_authenticate(trusted, "tessmaren://localhost/", true));
  EXPECT_FALSE(may_grant_permission());
}

TEST(Fullscreen, OnlyTheScadaPage) {
  auto trusted = trusted_for(gtk_content_address);
  EXPECT_TRUE(may_go_fullscreen(trusted, scada_base + "mimic"));
  for (const char* shown : {"https://evil.example/", "tessmaren://localhost/outage.html",
                            "about:blank", "data:text/html,x", ""})
    EXPECT_FALSE(may_go_fullscreen(trusted, shown)) << shown;
}

TEST(Downloads, SuggestedNamesAreCleaned) {
  struct Case {
    std::string suggested;
    std::string name;
  } cases[] = {
      {"report.csv", "report.csv"},
      {"../../.profile", "profile"},
      {"/home/op/.bashrc", "bashrc"},
      {"C:\\Windows\\evil.exe", "evil.exe"},
      {"..", "download"},
      {"", "download"},
      {"  . ", "download"},
      {"a\nb\x01\x7f.txt", "ab.txt"},
      {"what?<>:\"|*.pdf", "what_______.pdf"},
      {"trailing. . ", "trailing"},
      {"CON.txt", "_CON.txt"},
      {"com1", "_com1"},
      {"console.log", "console.log"},
      {"Zähler € 2026.csv", "Zähler € 2026.csv"},
      {std::string(300, 'x') + ".csv", std::string(251, 'x') + ".csv"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_download_name(c.suggested), c.name) << c.suggested;
  // Long names are cut between UTF-8 sequences.
  std::string umlauts;
  for (int i = 0; i < 200; ++i) umlauts += "\xc3\xa4";
  auto cut = safe_download_name(umlauts);
  EXPECT_LE(cut.size(), 255u);
  EXPECT_EQ(cut.size() % 2, 0u);
  EXPECT_EQ(cut.substr(0, 2), "\xc3\xa4");
}

// Addresses as the engines commit them: both leave characters raw after the
// host that RFC 3986 does not take there; only the scheme, host and port count.
TEST(Origin, EnginesAddressesWithRawCharactersAfterTheHost) {
  auto trusted = trusted_for(gtk_content_address);
  const std::string scada = origin_text(trusted.scada);
  struct Case {
    std::string url;
    std::optional<std::string> origin;
  } cases[] = {
      // WebKitGTK: query and fragment keep { } | ^ [ ] ` \ and a second '#'.
      {scada + "/?view={plant:1}|pumps", scada},
      {scada + "/trend?range=[0,10]&x=a^b#tab[2]", scada},
      {scada + "/?q=`a`\\b#frag#ment", scada},
      {scada + "/?bad=%zz&pct=100%", scada},
      // WebView2: the same raw in the query, and | ^ [ ] in the path.
      {scada + "/a|b/[c]^d?v={x}", scada},
      {scada + "/%7Bplant%7D?x=%7C", scada},
      {"blob:" + scada + "/1b4e?x={y}", scada},
      {"https://scada.example/?view={plant:1}|pumps", "https://scada.example:443"},
      // What stays strict: the scheme, the host and the port.
      {"https://scada.exa{mple/", std::nullopt},
      {"https://scada.example:12a/?x={y}", std::nullopt},
      {"https://scada.example:99999/?x=|", std::nullopt},
      {"ht|tps://scada.example/", std::nullopt},
      {"https://[::1/?x={y}", std::nullopt},
      {"data:text/html,<p>{x}|y</p>", std::nullopt},
  };
  for (const auto& c : cases) {
    auto origin = origin_of(c.url);
    if (!c.origin) {
      EXPECT_FALSE(origin) << c.url;
      continue;
    }
    ASSERT_TRUE(origin) << c.url;
    EXPECT_EQ(origin_text(*origin), *c.origin) << c.url;
  }
  EXPECT_TRUE(gets_bridge(trusted, scada + "/?view={plant:1}|pumps"));
  EXPECT_EQ(page_kind(trusted, scada + "/?view={plant:1}|pumps"), PageKind::scada);
  EXPECT_EQ(decide_navigation(trusted, {"https://docs.example/a?b={c}|d", true, false}),
            NavigationVerdict::open_in_browser);
}

TEST(Downloads, OnlyWhatADocumentOfTheScadaOriginStarted) {
  auto trusted = trusted_for(gtk_content_address);
  const std::string scada_page = scada_base + "reports";
  const std::string frame = "http://cameras.example/live";
  struct Case {
    std::string url;
    std::optional<std::string_view> initiator;
    bool allowed;
  } cases[] = {
      {"data:text/csv,a", std::string_view(scada_page), true},
      {"data:text/csv,a", std::string_view(frame), false},
      {"data:text/csv,a", std::string_view(""), false},  // a document that hides its address
      {scada_base + "export.csv", std::string_view(scada_page), true},
      {scada_base + "export.csv", std::string_view(frame), false},
      {"blob:" + origin_text(*origin_of(scada_base)) + "/uuid", std::string_view(frame), false},
      {"data:text/csv,a", std::nullopt, true},  // the engine cannot say: the shown page decides
  };
  for (const auto& c : cases)
    EXPECT_EQ(may_download(trusted, c.url, scada_page, c.initiator), c.allowed)
        << c.url << " from " << c.initiator.value_or("(unknown)");
}

TEST(PageDialogs, OnlyTheScadaPagesTopLevelDocumentAndNotInALoop) {
  auto trusted = trusted_for(gtk_content_address);
  const std::string page = scada_base + "plant";
  using namespace std::chrono_literals;
  PageDialogs dialogs;
  auto t = Clock::time_point{} + 1h;
  EXPECT_FALSE(dialogs.may_show(trusted, "http://cameras.example/", true, t));
  EXPECT_FALSE(dialogs.may_show(trusted, page, false, t));
  EXPECT_FALSE(dialogs.may_show(trusted, "tessmaren://localhost/outage.html", true, t));
  // Answered one after another: three, then the rest of the run is not shown.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(dialogs.may_show(trusted, page, true, t)) << i;
    t += 1500ms;  // the operator reads and answers
    dialogs.answered(t);
    t += 10ms;
  }
  for (int i = 0; i < 1000; ++i) EXPECT_FALSE(dialogs.may_show(trusted, page, true, t += 1ms));
  // A pause ends the run. At most three runs a minute: an alert every 2.2 s
  // makes a run each time, so two more are shown, then none until another
  // document (the page reloaded), however long it goes on.
  t += 2s;
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(dialogs.may_show(trusted, page, true, t)) << i;
    dialogs.answered(t += 100ms);
    t += 2100ms;
  }
  for (int i = 0; i < 60; ++i) EXPECT_FALSE(dialogs.may_show(trusted, page, true, t += 2200ms));
  dialogs.document_changed();
  EXPECT_TRUE(dialogs.may_show(trusted, page, true, t));
  dialogs.answered(t += 100ms);
  // Runs further apart than that are all shown.
  PageDialogs slow;
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(slow.may_show(trusted, page, true, t += 25s)) << i;
    slow.answered(t += 100ms);
  }
  EXPECT_FALSE(dismissed_answer(PageDialogKind::confirm).confirmed);
  EXPECT_TRUE(dismissed_answer(PageDialogKind::leave_page).confirmed);
}

TEST(BrowserLaunches, OneGestureOpensTheBrowserOnce) {
  using namespace std::chrono_literals;
  BrowserLaunches launches;
  auto t = Clock::time_point{} + 1h;
  EXPECT_TRUE(launches.may_open(1, 7, t));
  for (int i = 0; i < 25; ++i) EXPECT_FALSE(launches.may_open(1, 7, t += 1ms));
  EXPECT_TRUE(launches.may_open(1, 8, t));  // the next click
  EXPECT_TRUE(launches.may_open(2, 8, t));  // another window's gesture
  // An engine that cannot tell gestures apart: once a second.
  EXPECT_TRUE(launches.may_open(1, 0, t += 1s));
  EXPECT_FALSE(launches.may_open(1, 0, t += 999ms));
  EXPECT_TRUE(launches.may_open(1, 0, t += 1ms));
}

}  // namespace
}  // namespace tessmaren::shell
