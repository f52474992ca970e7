// What a freedesktop notification server gets for markup in the body, and
// the answer about it the notification workers share.
#include <gtest/gtest.h>

#include "shell/core/body_markup.h"

#include <string>
#include <vector>

namespace tessmaren::shell {
namespace {

TEST(ServerBody, EscapedForAMarkupServerUnchangedForAnyOther) {
  struct Case {
    const char* name;
    std::string text;
    std::string for_markup;
  } cases[] = {
      {"empty", "", ""},
      {"plain", "Druck zu hoch", "Druck zu hoch"},
      {"each special character", "&<>'\"", "&amp;&lt;&gt;&apos;&quot;"},
      {"tags and quotes", "<b>Tank</b> & 'x' &amp; \"q\"",
       "&lt;b&gt;Tank&lt;/b&gt; &amp; &apos;x&apos; &amp;amp; &quot;q&quot;"},
      {"entities stay text", "&amp; &lt; &#x41; &#65; &quot; &nbsp;",
       "&amp;amp; &amp;lt; &amp;#x41; &amp;#65; &amp;quot; &amp;nbsp;"},
      {"a link", "<a href=\"https://x/\">x</a>",
       "&lt;a href=&quot;https://x/&quot;&gt;x&lt;/a&gt;"},
      {"non-ASCII, line breaks and tabs",
       "\xc3\x9c"
       "berdruck \xe2\x9a\xa0\n\tEnde\r\n",
       "\xc3\x9c"
       "berdruck \xe2\x9a\xa0\n\tEnde\r\n"},
      {"a NUL stays (the bus cuts it later)", std::string("a\0<", 3), std::string("a\0&lt;", 6)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(server_body(c.text, true), c.for_markup) << c.name;
    EXPECT_EQ(server_body(c.text, false), c.text) << c.name;
  }
}

TEST(ServerBody, OnlyTheBodyMarkupCapabilityMeansMarkup) {
  using Caps = std::vector<std::string>;
  struct Case {
    Caps capabilities;
    bool markup;
  } cases[] = {
      {{}, false},
      {{"body"}, false},
      {{"body", "body-markup"}, true},
      {{"actions", "body-markup", "body", "persistence"}, true},
      {{"body-markup"}, true},
      {{"body", "body-hyperlinks", "body-images"}, false},
      {{"Body-Markup"}, false},
      {{"body-markup "}, false},
      {{"body-markup-x"}, false},
      {{"x-body-markup"}, false},
      {{""}, false},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& name : c.capabilities) shown += "[" + name + "]";
    EXPECT_EQ(renders_body_markup(c.capabilities), c.markup) << shown;
  }
}

TEST(BodyMarkupAnswer, KnownOnlyForTheGenerationItCameFrom) {
  BodyMarkupAnswer answer;
  for (std::uint64_t g : {0u, 1u, 7u}) EXPECT_EQ(answer.find(g), std::nullopt) << g;
  answer.remember(0, false);
  EXPECT_EQ(answer.find(0), false);
  EXPECT_EQ(answer.find(1), std::nullopt);
  answer.remember(1, true);
  EXPECT_EQ(answer.find(1), true);
  EXPECT_EQ(answer.find(0), std::nullopt) << "the earlier server's answer is gone";
  EXPECT_EQ(answer.find(2), std::nullopt) << "a later server has not been asked";
}

TEST(BodyMarkupAnswer, AnAnswerAboutAnOlderServerNeverReplacesANewerOne) {
  BodyMarkupAnswer answer;
  answer.remember(5, true);
  answer.remember(4, false);
  answer.remember(0, false);
  EXPECT_EQ(answer.find(5), true);
  EXPECT_EQ(answer.find(4), std::nullopt);
  answer.remember(6, false);
  EXPECT_EQ(answer.find(6), false);
  EXPECT_EQ(answer.find(5), std::nullopt);
}

}  // namespace
}  // namespace tessmaren::shell
