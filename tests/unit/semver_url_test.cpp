#include <gtest/gtest.h>

#include "shell/core/semver.h"
#include "shell/core/url.h"

namespace tessmaren::shell {
namespace {

TEST(SemVer, ParsesValidVersions) {
  struct Case {
    const char* text;
    SemVer expected;
  } cases[] = {
      {"0.1.0", {0, 1, 0, "", ""}},
      {"10.20.30", {10, 20, 30, "", ""}},
      {"1.0.0-alpha.1", {1, 0, 0, "alpha.1", ""}},
      {"1.0.0-rc.1+build.5", {1, 0, 0, "rc.1", "build.5"}},
      {"1.0.0+001", {1, 0, 0, "", "001"}},
      {"18446744073709551615.0.0", {18446744073709551615ull, 0, 0, "", ""}},
  };
  for (const auto& c : cases) {
    auto v = parse_semver(c.text);
    ASSERT_TRUE(v.ok()) << c.text << ": " << v.error().message;
    EXPECT_EQ(v.value(), c.expected) << c.text;
  }
}

TEST(SemVer, RejectsInvalidVersions) {
  for (const char* text :
       {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.00.0", "1.0.0-", "1.0.0-01", "1.0.0+", "1.0.0-a..b",
        "a.b.c", " 1.0.0", "1.0.0 ", "1.-1.0", "18446744073709551616.0.0", "1.0.0-é"}) {
    EXPECT_FALSE(parse_semver(text).ok()) << "'" << text << "'";
  }
}

TEST(Url, ParsesAbsoluteUrls) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
    std::optional<std::uint16_t> port, effective_port;
    const char* path;
  } cases[] = {
      {"https://scada.plant.example:474/", "https", "scada.plant.example", 474, 474, "/"},
      {"https://SCADA.Example:474", "https", "scada.example", 474, 474, "/"},
      {"http://127.0.0.1:8474/app/index.html", "http", "127.0.0.1", 8474, 8474, "/app/index.html"},
      {"https://[::1]/", "https", "::1", std::nullopt, 443, "/"},
      {"http://host/", "http", "host", std::nullopt, 80, "/"},
      {"tessmaren://localhost/index.html", "tessmaren", "localhost", std::nullopt, std::nullopt,
       "/index.html"},
  };
  for (const auto& c : cases) {
    auto url = parse_url(c.text);
    ASSERT_TRUE(url.ok()) << c.text << ": " << url.error().message;
    EXPECT_EQ(url.value().scheme, c.scheme) << c.text;
    EXPECT_EQ(url.value().host, c.host) << c.text;
    EXPECT_EQ(url.value().port, c.port) << c.text;
    EXPECT_EQ(url.value().port_or_known_default(), c.effective_port) << c.text;
    EXPECT_EQ(url.value().path, c.path) << c.text;
  }
}

TEST(Url, RejectsInvalidUrls) {
  for (const char* text :
       {"", "index.html", "/index.html", "https://host:99999/", "https://host:12a/",
        "https://exa mple/", "https://", "http://host/<script>", "://x"}) {
    EXPECT_FALSE(parse_url(text).ok()) << "'" << text << "'";
  }
}

}  // namespace
}  // namespace tessmaren::shell
