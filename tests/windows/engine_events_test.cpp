// How the web view's events reach the shell's rules.
#include <gtest/gtest.h>

#include "shell/win32/engine_events.h"

namespace tessmaren::shell::win32 {
namespace {

TEST(EngineEvents, MessagesCountOnlyFromTheCommittedDocumentsOrigin) {
  const char* committed = "http://127.0.0.1:18474/plant/overview?unit=3";
  struct Case {
    const char* source;
    const char* committed;
    bool accepted;
  } cases[] = {
      {"http://127.0.0.1:18474/plant/overview?unit=3", committed, true},
      // The same document after a fragment or history.pushState change.
      {"http://127.0.0.1:18474/plant/overview?unit=3#alarms", committed, true},
      {"http://127.0.0.1:18474/plant/trends", committed, true},
      {"HTTP://127.0.0.1:18474/", committed, true},
      {"http://127.0.0.1:18475/plant/overview", committed, false},
      {"https://127.0.0.1:18474/plant/overview", committed, false},
      {"http://localhost:18474/plant/overview", committed, false},
      {"http://127.0.0.1:18474.evil.example/", committed, false},
      {"about:blank", committed, false},
      {"", committed, false},
      {"http://tessmaren.localhost/index.html", "http://tessmaren.localhost/", true},
      {"http://tessmaren.localhost.evil.example/", "http://tessmaren.localhost/", false},
      {"http://evil.example/", "http://tessmaren.localhost/", false},
      // After an error page, or before any document: nothing.
      {"http://127.0.0.1:18474/", "", false},
      {"", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(from_committed_document(c.source, c.committed), c.accepted)
        << c.source << " / " << c.committed;
}

TEST(EngineEvents, NavigationsJudgedAndWhatCountsAsAClick) {
  const char* uri = "https://elsewhere.example/";
  struct Case {
    bool user_initiated, redirected, top_level;
    bool judged, click;
  } cases[] = {
      {true, false, true, true, true},      // a link clicked in the page
      {false, false, true, true, false},    // a script, or a frame moving the top
      {true, true, true, true, false},      // a redirect after a click
      {false, true, true, true, false},     // a redirect
      {true, false, false, true, true},     // a link clicked in a frame
      {false, false, false, false, false},  // a frame navigating by itself
      {true, true, false, false, false},    // a frame's redirect
  };
  for (const auto& c : cases) {
    auto request = navigation_to_judge(uri, c.user_initiated, c.redirected, c.top_level);
    SCOPED_TRACE(testing::Message() << "user " << c.user_initiated << " redirect " << c.redirected
                                    << " top " << c.top_level);
    ASSERT_EQ(request.has_value(), c.judged);
    if (!request) continue;
    EXPECT_EQ(request->url, uri);
    EXPECT_EQ(request->user_click, c.click);
    EXPECT_FALSE(request->new_window);
  }
}

}  // namespace
}  // namespace tessmaren::shell::win32
