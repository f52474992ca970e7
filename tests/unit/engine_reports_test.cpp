// How the engines' events reach the shell's rules.
#include <gtest/gtest.h>

#include "shell/core/engine_reports.h"

namespace tessmaren::shell {
namespace {

TEST(EngineReports, MessagesCountOnlyFromTheCommittedDocumentsOrigin) {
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
  // An engine that names no source leaves the message to the key.
  EXPECT_TRUE(from_committed_document(std::nullopt, committed));
  EXPECT_TRUE(from_committed_document(std::nullopt, ""));
}

TEST(EngineReports, NavigationsJudgedAndWhatCountsAsAClick) {
  using F = NavigationFrame;
  const char* uri = "https://elsewhere.example/";
  struct Case {
    const char* name;
    bool clicked, redirect, new_window;
    F frame;
    bool judged, click, as_redirect;
    std::uint64_t gesture;
  } cases[] = {
      // The engine tells the top-level document's from a frame's.
      {"a link clicked in the page", true, false, false, F::top_level, true, true, false, 7},
      {"a script, or a frame moving the top", false, false, false, F::top_level, true, false, false,
       0},
      {"a redirect after a click", true, true, false, F::top_level, true, false, false, 0},
      {"a redirect of the page", false, true, false, F::top_level, true, false, false, 0},
      {"a link clicked in a frame", true, false, false, F::frame, true, true, false, 7},
      {"a frame navigating by itself", false, false, false, F::frame, false, false, false, 0},
      {"a frame's redirect", true, true, false, F::frame, false, false, false, 0},
      // The engine tells only when the answer comes.
      {"a click, either document", true, false, false, F::unknown, true, true, false, 7},
      {"a navigation nobody clicked", false, false, false, F::unknown, false, false, false, 0},
      {"a new window nobody clicked", false, false, true, F::unknown, true, false, false, 0},
      {"a new window clicked", true, false, true, F::unknown, true, true, false, 7},
      {"a redirect, either document", false, true, false, F::unknown, true, false, true, 0},
      {"a redirect after a click, either", true, true, false, F::unknown, true, false, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = navigation_to_judge(
        NavigationStart{uri, c.clicked, c.redirect, c.new_window, c.frame, /*gesture=*/7});
    ASSERT_EQ(request.has_value(), c.judged);
    if (!request) continue;
    EXPECT_EQ(request->url, uri);
    EXPECT_EQ(request->user_click, c.click);
    EXPECT_EQ(request->new_window, c.new_window);
    EXPECT_EQ(request->redirect, c.as_redirect);
    EXPECT_EQ(request->gesture, c.gesture);
  }
}

TEST(EngineReports, TheWindowFollowsOnlyAnAllowedNavigationAndOpensNoSecondWindow) {
  using V = NavigationVerdict;
  struct Case {
    bool redirect, new_window;
    V verdict;
    bool follows;
  } cases[] = {
      {false, false, V::allow, true},
      {false, false, V::refuse, false},
      {false, false, V::open_in_browser, false},
      {false, true, V::allow, false},
      {false, true, V::open_in_browser, false},
      {true, false, V::allow, true},
      {true, false, V::refuse, false},
      {true, true, V::allow, true},
  };
  for (const auto& c : cases) {
    NavigationRequest request{"https://x.example/", false, c.new_window, 0, c.redirect};
    EXPECT_EQ(window_follows(request, c.verdict), c.follows)
        << "redirect " << c.redirect << " new window " << c.new_window << " verdict "
        << static_cast<int>(c.verdict);
  }
}

TEST(EngineReports, AFramesDocumentTheEngineCannotShowIsADownloadTheFrameStarted) {
  const char* url = "https://elsewhere.example/report.bin";
  EXPECT_FALSE(frame_response_download(url, true));
  auto ask = frame_response_download(url, false);
  ASSERT_TRUE(ask);
  EXPECT_EQ(ask->url, url);
  ASSERT_TRUE(ask->initiator);
  EXPECT_EQ(*ask->initiator, url);
}

}  // namespace
}  // namespace tessmaren::shell
