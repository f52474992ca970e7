#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "settings/build_config.h"
#include "settings/shell_settings.h"
#include "shell/core/embedded_content.h"

namespace tessmaren::shell {
namespace {

std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

TEST(EmbeddedContent, RedirectPageRoundTripsFromItsBrotliForm) {
  auto compressed = settings::build_config::redirect_page_brotli();
  auto page = brotli_decompress(compressed);
  ASSERT_TRUE(page.ok()) << page.error().message;
  // The page as generated at build time, before compression.
  std::ifstream source(TESSMAREN_GENERATED_PAGE, std::ios::binary);
  std::string expected((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(text_of(page.value()), expected);
  EXPECT_LT(compressed.size(), expected.size());

  std::string html = text_of(page.value());
  EXPECT_TRUE(html.starts_with("<!DOCTYPE html>"));
  EXPECT_NE(html.find("<meta charset=\"UTF-8\">"), std::string::npos);
  EXPECT_NE(html.find("<title>Tessmaren Designer</title>"), std::string::npos);
  EXPECT_NE(html.find("window.location.replace(\"" +
                      std::string(settings::build_config::scada_base_url) + "\")"),
            std::string::npos);
  EXPECT_NE(html.find("<body>Redirecting to Tessmaren...</body>"), std::string::npos);
  // The redirect runs in the head, before the body is parsed.
  EXPECT_LT(html.find("location.replace"), html.find("<body>"));
}

TEST(EmbeddedContent, TheOutagePathServesTheOutagePageEveryOtherOneTheRedirectPage) {
  auto s = settings::build_shell_settings(settings::shipped_settings_source());
  ASSERT_TRUE(s.ok());
  const EmbeddedContent& content = s.value().content;
  ASSERT_EQ(content.files.size(), 2u);
  auto redirect = brotli_decompress(settings::build_config::redirect_page_brotli()).value();
  auto outage = brotli_decompress(settings::build_config::outage_page_brotli()).value();
  for (const char* path :
       {"/index.html", "/", "", "index.html", "/index.html/", "/index", "/other", "/a/b/c.js",
        "/../../etc/passwd", "//", "/%2e%2e/", "/outage.htm", "/x/outage.html"}) {
    auto served = serve_content(content, path);
    ASSERT_TRUE(served) << path;
    EXPECT_EQ(served->path, "/index.html") << path;
    EXPECT_EQ(served->mime_type, "text/html") << path;
    EXPECT_EQ(served->body, redirect) << path;
  }
  for (const char* path : {"/outage.html", "/outage", "outage.html", "/outage.html/"}) {
    auto served = serve_content(content, path);
    ASSERT_TRUE(served) << path;
    EXPECT_EQ(served->path, "/outage.html") << path;
    EXPECT_EQ(served->content_type(), "text/html; charset=utf-8") << path;
    EXPECT_EQ(served->body, outage) << path;
  }
}

TEST(EmbeddedContent, TheOutagePageCarriesTheIconAndNeedsNothingFromOutside) {
  auto page = brotli_decompress(settings::build_config::outage_page_brotli());
  ASSERT_TRUE(page.ok()) << page.error().message;
  std::string html = text_of(page.value());
  EXPECT_TRUE(html.starts_with("<!DOCTYPE html>"));
  EXPECT_NE(html.find("Cannot reach the SCADA server"), std::string::npos);
  EXPECT_NE(html.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
  EXPECT_EQ(html.find('@'), std::string::npos) << "every placeholder filled in";
  EXPECT_EQ(html.find("<?xml"), std::string::npos);
  // No address of its own to load: it is shown when the network is not there.
  for (const char* outside : {"src=", "href=", "url(", "fetch(", "XMLHttpRequest", "__TESSMAREN"})
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;
}

TEST(EmbeddedContent, LookupOrderPrefersTheMostSpecificEntry) {
  static const std::uint8_t empty_brotli[] = {0x3b};  // an empty stream
  EmbeddedContent content;
  for (const char* p : {"/index.html", "/about.html", "/docs/index.html", "/docs", "/app.js"})
    content.files.push_back({p, empty_brotli});
  struct Case {
    const char* request;
    const char* entry;
  } cases[] = {
      {"/about", "/about.html"},
      {"/about/", "/about.html"},
      {"/about.html", "/about.html"},
      {"/docs", "/docs"},
      {"/docs/", "/docs"},
      {"/docs/index.html", "/docs/index.html"},
      {"/app.js", "/app.js"},
      {"/app", "/index.html"},
      {"/docs//", "/index.html"},
      {"", "/index.html"},
  };
  for (const auto& c : cases) {
    const EmbeddedFile* f = resolve_content_path(content, c.request);
    ASSERT_NE(f, nullptr) << c.request;
    EXPECT_EQ(f->path, c.entry) << c.request;
  }
  EXPECT_EQ(mime_type_for("/app.js"), "text/javascript");
}

TEST(EmbeddedContent, DamagedOrMissingDataServesNothing) {
  static const std::uint8_t damaged[] = {0x1b, 0xff, 0x00, 0x12};
  EmbeddedContent content{{{"/index.html", damaged}}};
  EXPECT_FALSE(serve_content(content, "/"));
  EXPECT_FALSE(brotli_decompress(damaged).ok());
  auto truncated = settings::build_config::redirect_page_brotli();
  EXPECT_FALSE(brotli_decompress(truncated.first(truncated.size() - 3)).ok());
  EXPECT_FALSE(serve_content(EmbeddedContent{}, "/"));
}

}  // namespace
}  // namespace tessmaren::shell
