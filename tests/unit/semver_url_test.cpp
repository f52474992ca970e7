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
      {"HTTP://op@[FE80::A]:8080/a%2Fb?q#f", "http", "fe80::a", 8080, 8080, "/a%2Fb"},
      {"https://host:/", "https", "host", std::nullopt, 443, "/"},
      {"file:///etc/passwd", "file", "", std::nullopt, std::nullopt, "/etc/passwd"},
      {"mailto:ops@plant.example", "mailto", "", std::nullopt, std::nullopt, "ops@plant.example"},
      {"blob:https://h:474/x", "blob", "", std::nullopt, std::nullopt, "https://h:474/x"},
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
        "https://exa mple/", "https://", "http://host/<script>", "://x", "http://[::1/",
        "https://h/%zz", "http://host:1:2/", "//host/"}) {
    EXPECT_FALSE(parse_url(text).ok()) << "'" << text << "'";
  }
}

TEST(Url, ErrorsSayWhatIsWrongAndWhere) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"index.html", "invalid URL: relative URL without a base"},
      {"//host/", "invalid URL: relative URL without a base"},
      {"", "invalid URL: relative URL without a base"},
      {"https://host:99999/", "invalid URL: invalid port number"},
      {"https://", "invalid URL: empty host"},
      {"http://:80/", "invalid URL: empty host"},
      {"https://exa mple/", "invalid URL: syntax error at position 11"},
      {"https://host:12a/", "invalid URL: syntax error at position 15"},
      {"https://h/%zz", "invalid URL: syntax error at position 11"},
      {"://x", "invalid URL: syntax error at position 0"},
  };
  for (const auto& c : cases) {
    auto url = parse_url(c.text);
    ASSERT_FALSE(url.ok()) << c.text;
    EXPECT_EQ(url.error().message, c.error) << c.text;
  }
}

}  // namespace
}  // namespace tessmaren::shell
