#include <gtest/gtest.h>

#include "shell/core/grants.h"

namespace tessmaren::shell {
namespace {

TEST(LabelPattern, PlainLabelsMatchExactlyAndWildcardsGlob) {
  struct Case {
    const char* pattern;
    const char* label;
    bool matches;
  } cases[] = {
      {"main", "main", true},   {"main", "Main", false},  {"main", "main2", false},
      {"main", "mai", false},   {"main", "", false},      {"m*", "main", true},
      {"*", "", true},          {"ma?n", "main", true},   {"ma?n", "man", false},
      {"a*b*c", "aXbYc", true}, {"a*b*c", "aXbY", false},
  };
  for (const auto& c : cases) {
    auto p = LabelPattern::parse(c.pattern);
    ASSERT_TRUE(p.ok()) << c.pattern;
    EXPECT_EQ(p.value().matches(c.label), c.matches) << c.pattern << " ~ " << c.label;
  }
  for (const char* bad : {"", "ma in", "main!", "ma\xc3\xafn"})
    EXPECT_FALSE(LabelPattern::parse(bad).ok()) << bad;
}

TEST(ContentKind, LocalIsTheShellsOwnContent) {
  LocalOrigins origins{"tessmaren", "localhost", std::nullopt, {"tessmaren"}};
  struct Case {
    const char* url;
    ContentKind kind;
  } cases[] = {
      {"tessmaren://localhost/index.html", ContentKind::local},
      {"tessmaren://other/x", ContentKind::local},  // the shell's own scheme
      {"https://scada.example:474/", ContentKind::remote},
      {"http://localhost/", ContentKind::remote},
      {"http://127.0.0.1:18474/", ContentKind::remote},
      {"about:blank", ContentKind::remote},
      {"", ContentKind::remote},
      {"not a url", ContentKind::remote},
  };
  for (const auto& c : cases) EXPECT_EQ(content_kind(c.url, origins), c.kind) << c.url;

  // Where the internal address is http, its https twin is local too, and a
  // frontend base address makes its own origin local.
  LocalOrigins windows_like{
      "http", "tessmaren.localhost", parse_url("http://dev.local:8080/").value(), {}};
  EXPECT_EQ(content_kind("http://tessmaren.localhost/index.html", windows_like),
            ContentKind::local);
  EXPECT_EQ(content_kind("https://tessmaren.localhost/", windows_like), ContentKind::local);
  EXPECT_EQ(content_kind("http://dev.local:8080/a", windows_like), ContentKind::local);
  EXPECT_EQ(content_kind("http://dev.local:8081/a", windows_like), ContentKind::remote);
  EXPECT_EQ(content_kind("http://tessmaren.localhost.evil/", windows_like), ContentKind::remote);
}

TEST(GrantTable, AGrantNeedsTheWindowAndTheKindOfContent) {
  GrantTable table;
  auto main = LabelPattern::parse("main").value();
  table.allowed["window|title"].push_back({{ContentKind::local, {}}, {main}, {}, {}});
  table.allowed["app|name"].push_back(
      {{ContentKind::remote, {"https://scada.example:474/*"}}, {main}, {}, {}});
  table.denied["app|name"].push_back(
      {{ContentKind::remote, {"https://scada.example:474/private/*"}}, {main}, {}, {}});
  struct Case {
    const char* command;
    const char* window;
    ContentKind content;
    const char* url;
    bool allowed;
  } cases[] = {
      {"window|title", "main", ContentKind::local, "tessmaren://localhost/", true},
      {"window|title", "main", ContentKind::remote, "https://scada.example:474/", false},
      {"window|title", "other", ContentKind::local, "tessmaren://localhost/", false},
      {"window|set_title", "main", ContentKind::local, "tessmaren://localhost/", false},
      {"Window|title", "main", ContentKind::local, "tessmaren://localhost/", false},
      {"app|name", "main", ContentKind::remote, "https://scada.example:474/plant", true},
      {"app|name", "main", ContentKind::remote, "https://evil.example/", false},
      {"app|name", "main", ContentKind::remote, "https://scada.example:474/private/x", false},
      {"app|name", "main", ContentKind::local, "tessmaren://localhost/", false},
  };
  for (const auto& c : cases) {
    CallSite site{c.window, c.window, c.content, c.url};
    EXPECT_EQ(table.allows(c.command, site), c.allowed)
        << c.command << " from " << c.window << " " << c.url;
  }
}

}  // namespace
}  // namespace tessmaren::shell
