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
