// The outage rule: which failed loads get the outage page, the retry delays,
// where an attempt goes and what the page is told.
#include <gtest/gtest.h>

#include "shell/core/embedded_content.h"
#include "shell/core/outage.h"

namespace tessmaren::shell {
namespace {

using std::chrono::milliseconds;

constexpr const char* base = "https://scada.plant.example:474/";
const std::string root = base;

TrustedOrigins plant() {
  auto trusted =
      make_trusted_origins(base, "tessmaren", "localhost", {"https://login.plant.example"});
  EXPECT_TRUE(trusted.ok());
  return trusted.value();
}

TEST(Outage, WhichFailedLoadsAreOutagesAndTheirCause) {
  using K = LoadFailureKind;
  using C = OutageCause;
  const char* scada = "https://scada.plant.example:474/trends?unit=3";
  const char* signin = "https://login.plant.example/authorize?state=x";
  struct Case {
    const char* url;
    K kind;
    int status;
    std::optional<C> cause;
  } cases[] = {
      {scada, K::name_not_resolved, 0, C::name_not_found},
      {scada, K::connection_refused, 0, C::refused},
      {scada, K::no_answer, 0, C::no_answer},
      {scada, K::certificate, 0, C::certificate},
      {scada, K::other, 0, C::failed},
      // A server error for the base URL; for another address of the server
      // while its base URL may answer, the server's own answer is shown.
      {base, K::http_status, 500, C::server_error},
      {base, K::http_status, 503, C::server_error},
      {base, K::http_status, 599, C::server_error},
      {scada, K::http_status, 500, std::nullopt},
      {scada, K::http_status, 503, std::nullopt},
      // The server's own answer: a missing page or a sign-in is the application's.
      {scada, K::http_status, 404, std::nullopt},
      {scada, K::http_status, 401, std::nullopt},
      {scada, K::http_status, 600, std::nullopt},
      {scada, K::http_status, 0, std::nullopt},
      // Replaced by another load, or stopped: nothing failed.
      {scada, K::cancelled, 0, std::nullopt},
      // The document came with success before the connection ended (the page
      // stopped loading): no outage, whatever the engine calls the end.
      {scada, K::connection_refused, 200, std::nullopt},
      {scada, K::other, 204, std::nullopt},
      {scada, K::no_answer, 299, std::nullopt},
      // An answer that was no success says nothing of the connection's end.
      {scada, K::connection_refused, 304, C::refused},
      {scada, K::connection_refused, 199, C::refused},
      // The sign-in server is on the way to the SCADA page.
      {signin, K::connection_refused, 0, C::refused},
      {signin, K::http_status, 502, C::server_error},
      // Anything else is not the window's server: the window never went there.
      {"https://scada.plant.example:475/", K::connection_refused, 0, std::nullopt},
      {"http://scada.plant.example:474/", K::connection_refused, 0, std::nullopt},
      {"https://elsewhere.example/", K::name_not_resolved, 0, std::nullopt},
      {"tessmaren://localhost/outage.html", K::other, 0, std::nullopt},
      {"about:blank", K::other, 0, std::nullopt},
      {"", K::connection_refused, 0, std::nullopt},
  };
  const TrustedOrigins trusted = plant();
  for (const auto& c : cases) {
    auto cause = outage_cause(trusted, LoadFailure{c.url, c.kind, c.status}, base);
    EXPECT_EQ(cause, c.cause) << c.url << " kind " << int(c.kind) << " status " << c.status;
  }
}

TEST(Outage, RetriesAfterTwoSecondsDoublingToTenAndCertificatesAtThirty) {
  std::vector<long> delays, certificate;
  for (int failures = 0; failures < 9; ++failures) {
    delays.push_back(retry_delay(OutageCause::refused, failures).count());
    certificate.push_back(retry_delay(OutageCause::certificate, failures).count());
  }
  EXPECT_EQ(delays,
            (std::vector<long>{2000, 4000, 8000, 10000, 10000, 10000, 10000, 10000, 10000}));
  EXPECT_EQ(certificate, std::vector<long>(9, 30000));
  EXPECT_EQ(retry_delay(OutageCause::no_answer, 1'000'000).count(), 10000) << "no overflow";
  // The jitter takes up to a second off the long waits only, never adds.
  EXPECT_EQ(retry_delay(OutageCause::refused, 1, 0.99).count(), 4000);
  EXPECT_EQ(retry_delay(OutageCause::refused, 5, 0.5).count(), 9500);
  EXPECT_EQ(retry_delay(OutageCause::refused, 5, 7.0).count(), 9000) << "out of range, clamped";
}

TEST(Outage, BackoffCountsFailuresInARowAndStartsOverAfterAShownDocument) {
  OutageBackoff backoff;
  auto fail = [&](LoadFailureKind kind, const std::string& url = root, int status = 0) {
    LoadFailure f{url, kind, status};
    return backoff.delay_after(f, *outage_cause(plant(), f, base)).count();
  };
  std::vector<long> seen;
  for (int i = 0; i < 5; ++i) seen.push_back(fail(LoadFailureKind::connection_refused));
  EXPECT_EQ(seen.size(), 5u);
  EXPECT_EQ(std::vector<long>(seen.begin(), seen.begin() + 3),
            (std::vector<long>{2000, 4000, 8000}));
  for (long later : {seen[3], seen[4]}) {
    EXPECT_GT(later, 9000);
    EXPECT_LE(later, 10000);
  }

  // The server is back; later it goes away again: 2 s first.
  backoff.document_shown(root);
  EXPECT_EQ(fail(LoadFailureKind::connection_refused), 2000);
  EXPECT_EQ(fail(LoadFailureKind::http_status, root, 503), 4000);

  // An engine that shows the 503 answer's page and then reports the failure
  // for it: still the same outage.
  backoff.document_shown(root);
  EXPECT_EQ(fail(LoadFailureKind::http_status, root, 503), 8000);
  // A page of the server was up, then another address of it fails.
  backoff.document_shown(root);
  EXPECT_EQ(fail(LoadFailureKind::no_answer, root + "trends"), 2000);
  // The page was up, and a reload of the same address (a load of its own)
  // is answered with a 503: a new outage, 2 s first.
  fail(LoadFailureKind::connection_refused);
  backoff.document_shown(root);
  backoff.load_started();
  EXPECT_EQ(fail(LoadFailureKind::http_status, root, 503), 2000);
  // A load started during an outage, with no page shown, counts on.
  backoff.load_started();
  EXPECT_EQ(fail(LoadFailureKind::connection_refused), 4000);

  // A certificate failure waits 30 s but counts like the others.
  EXPECT_EQ(fail(LoadFailureKind::certificate), 30000);
  EXPECT_GT(fail(LoadFailureKind::connection_refused), 9000);
}

TEST(Outage, TheLongWaitsOfTwoPcsDoNotKeepInStep) {
  OutageBackoff one(1), other(2);
  LoadFailure f{root, LoadFailureKind::connection_refused, 0};
  int apart = 0;
  for (int i = 0; i < 20; ++i) {
    auto a = one.delay_after(f, OutageCause::refused);
    auto b = other.delay_after(f, OutageCause::refused);
    if (i >= 3 && a != b) ++apart;
  }
  EXPECT_GE(apart, 15);
}

// Whatever a page or the server does, the window ends on a page of the
// server or on its own page: (failed address, kind, status, where the load
// began, may the window show the address, is the page before still there) ->
// what the window does.
TEST(Outage, AFailedLoadEndsOnAPageOfTheServerOrOnTheProgramsOwn) {
  using K = LoadFailureKind;
  using A = FailedLoadAction;
  using C = OutageCause;
  const std::string back = root + "overview";  // the last SCADA page shown
  const std::string frame_link = root + "redirect?to=about:blank";
  struct Case {
    const char* name;
    std::string failed;
    K kind;
    int status;
    std::string start;
    bool may_show;
    bool intact;
    FailedLoadVerdict verdict;
  } cases[] = {
      // A redirect the window may not follow.
      {"a frame's link through an open redirect left an empty document",
       "about:blank",
       K::cancelled,
       0,
       frame_link,
       false,
       false,
       {A::go_back, C::failed}},
      {"a page's own redirect refused before anything came: the page stays",
       "https://elsewhere.example/",
       K::cancelled,
       0,
       root + "away",
       false,
       true,
       {}},
      {"the way back itself redirects away: the program's page, trying again",
       "https://elsewhere.example/",
       K::cancelled,
       0,
       back,
       false,
       false,
       {A::sent_away, C::sent_away}},
      {"the way back redirects to data:",
       "data:text/html,x",
       K::other,
       0,
       back,
       false,
       false,
       {A::sent_away, C::sent_away}},
      {"the way back redirects away while its page is still shown",
       "https://elsewhere.example/",
       K::cancelled,
       0,
       back,
       false,
       true,
       {}},
      // The engine refused a redirect to the program's own page and would show
      // its error text.
      {"a redirect to the start page",
       "tessmaren://localhost/index.html",
       K::other,
       0,
       root + "r",
       true,
       false,
       {A::go_back, C::failed}},
      {"... while the page is still shown",
       "tessmaren://localhost/index.html",
       K::other,
       0,
       root + "r",
       true,
       true,
       {}},
      {"... refused on the way, the page left",
       "tessmaren://localhost/index.html",
       K::cancelled,
       0,
       root + "r",
       true,
       false,
       {A::go_back, C::failed}},
      {"the program's own page the shell went to, replaced by another load",
       "tessmaren://localhost/outage.html?cause=refused",
       K::cancelled,
       0,
       "tessmaren://localhost/outage.html?cause=refused",
       true,
       false,
       {}},
      // Server errors: an outage for the base URL only.
      {"500 for an address a frame chose",
       root + "broken",
       K::http_status,
       500,
       root + "broken",
       true,
       true,
       {}},
      {"503 for the base URL",
       root,
       K::http_status,
       503,
       root,
       true,
       false,
       {A::outage, C::server_error}},
      {"503 for the base URL with a page shown",
       root,
       K::http_status,
       503,
       root,
       true,
       true,
       {A::outage, C::server_error}},
      {"404 is the server's answer", back, K::http_status, 404, back, true, true, {}},
      // The server cannot be reached: an outage, page or no page.
      {"refused",
       root + "trends",
       K::connection_refused,
       0,
       root + "trends",
       true,
       true,
       {A::outage, C::refused}},
      {"no answer for the way back",
       back,
       K::no_answer,
       0,
       back,
       true,
       false,
       {A::outage, C::no_answer}},
      {"a sign-in server's certificate",
       "https://login.plant.example/",
       K::certificate,
       0,
       back,
       true,
       true,
       {A::outage, C::certificate}},
      // Another load took its place; the page stopped its own load.
      {"replaced by another load", back, K::cancelled, 0, back, true, true, {}},
      {"answered with success, then stopped",
       back,
       K::connection_refused,
       200,
       back,
       true,
       true,
       {}},
  };
  const TrustedOrigins trusted = plant();
  for (const auto& c : cases) {
    FailedLoad load{
        LoadFailure{c.failed, c.kind, c.status}, root, back, c.start, c.may_show, c.intact};
    EXPECT_EQ(judge_failed_load(trusted, load), c.verdict) << c.name;
  }
  // At start the way back is the base URL.
  FailedLoad start{
      LoadFailure{"https://elsewhere.example/", K::cancelled, 0}, root, root, root, false, false};
  EXPECT_EQ(judge_failed_load(trusted, start).action, A::sent_away);
}

TEST(Outage, ThePageAddressCarriesEverythingItShowsEncoded) {
  OutagePage page;
  page.cause = OutageCause::server_error;
  page.server = "https://scada.plant.example:474";
  page.http_status = 503;
  page.retry_in = milliseconds(4000);
  page.attempt_time_ms = 1765800000123;
  page.retry_url = "https://scada.plant.example:474/a b?x=1&y=\"<é>\"#f";
  EXPECT_EQ(
      outage_page_url("tessmaren://localhost", page),
      "tessmaren://localhost/outage.html?cause=server-error"
      "&server=https%3A%2F%2Fscada.plant.example%3A474&status=503&retry=4000"
      "&at=1765800000123"
      "&url=https%3A%2F%2Fscada.plant.example%3A474%2Fa%20b%3Fx%3D1%26y%3D%22%3C%C3%A9%3E%22%23f");
  // The status only where it says something.
  page.cause = OutageCause::refused;
  EXPECT_EQ(outage_page_url("http://tessmaren.localhost", page).find("status="), std::string::npos);

  std::vector<std::string> tokens;
  for (auto cause : {OutageCause::name_not_found, OutageCause::refused, OutageCause::no_answer,
                     OutageCause::server_error, OutageCause::certificate, OutageCause::failed})
    tokens.emplace_back(cause_token(cause));
  EXPECT_EQ(tokens, (std::vector<std::string>{"name", "refused", "no-answer", "server-error",
                                              "certificate", "failed"}));
}

TEST(Outage, TheOutagePageIsKnownByItsPathUnderTheProgramsOwnContent) {
  struct Case {
    const char* url;
    bool outage;
  } cases[] = {
      {"tessmaren://localhost/outage.html?cause=refused&retry=2000", true},
      {"tessmaren://localhost/outage.html", true},
      {"TESSMAREN://LOCALHOST/outage.html#x", true},
      {"tessmaren://localhost/index.html", false},
      {"tessmaren://localhost/", false},
      {"tessmaren://localhost/outage.html/x", false},
      {"tessmaren://localhost.evil/outage.html", false},
      {"https://scada.plant.example:474/outage.html", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_outage_page(plant(), c.url), c.outage) << c.url;
}

// One rule for both: the paths the content answers with the outage page are
// exactly those the window takes for it.
TEST(Outage, TheContentServesTheOutagePageUnderExactlyThePathsTheWindowTakesForIt) {
  static const std::uint8_t empty_brotli[] = {0x3b};
  EmbeddedContent content{{{"/index.html", empty_brotli}, {"/outage.html", empty_brotli}}};
  struct Case {
    const char* path;
    bool outage;
  } cases[] = {
      {"/outage.html", true},
      {"/outage", true},
      {"/outage/", true},
      {"/outage.html/", true},
      {"outage.html", true},
      {"/outage%2Ehtml", true},
      {"/%6Futage", true},
      {"/outage.htm", false},
      {"/outage.html//", false},
      {"//outage", false},
      {"/x/outage.html", false},
      {"/outage.html/x", false},
      {"/OUTAGE.html", false},
      {"/outage.html.html", false},
      {"/", false},
      {"/index.html", false},
      {"/outage%2", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_outage_path(c.path), c.outage) << c.path;
    const EmbeddedFile* served = resolve_content_path(content, c.path);
    ASSERT_NE(served, nullptr) << c.path;
    EXPECT_EQ(served->path == outage_page_path, c.outage) << c.path;
    std::string url = std::string("tessmaren://localhost") + (*c.path == '/' ? "" : "/") + c.path;
    EXPECT_EQ(is_outage_page(plant(), url + "?cause=refused"), c.outage) << url;
  }
}

// The window shows the program's own pages only where the shell sends it.
TEST(Outage, OnlyTheShellsOwnOutagePageAndStartPageMayBeShown) {
  const std::string start = "tessmaren://localhost/index.html";
  const std::string up = "tessmaren://localhost/outage.html?cause=refused&server=x&retry=2000";
  struct Case {
    std::string url, start_page, outage_page;
    bool shown;
  } cases[] = {
      {up, "", up, true},
      {up, start, "", false},  // an old one from the history, or a page's
      {"tessmaren://localhost/outage.html?cause=certificate&server=call", "", up, false},
      {"tessmaren://localhost/outage?cause=refused&server=x&retry=2000", "", up, false},
      {start, start, "", true},
      {start, "", up, false},
      {"tessmaren://localhost/", start, "", false},
      {"", "", "", true},  // not the program's own: other rules decide
      {"https://scada.plant.example:474/outage.html", "", "", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(may_show_own_page(plant(), c.url, c.start_page, c.outage_page), c.shown)
        << c.url << " start=" << c.start_page << " outage=" << c.outage_page;
}

// What an engine reports as a failed load by its answer's status; only 5xx
// of those is an outage (above).
TEST(Outage, ErrorAnswersAreThoseOf400AndAbove) {
  for (int status : {0, 100, 200, 204, 301, 304, 399})
    EXPECT_FALSE(is_error_answer(status)) << status;
  for (int status : {400, 401, 404, 499, 500, 503, 599, 600})
    EXPECT_TRUE(is_error_answer(status)) << status;
}

}  // namespace
}  // namespace tessmaren::shell
