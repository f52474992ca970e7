// The pattern the frames' request rules know the SCADA origin by. The
// engine's rule expressions are a subset of ECMAScript's, so std::regex reads
// them as the engine does.
#include <gtest/gtest.h>

#include <regex>

#include "shell/core/frame_requests.h"

namespace tessmaren::shell {
namespace {

TEST(FrameRequests, TheScadaOriginsUrlsAndNoOthers) {
  struct Case {
    Origin origin;
    const char* url;
    bool matches;
  };
  const Origin loopback{"http", "127.0.0.1", 18474};
  const Origin plain{"http", "scada.plant", 80};
  const Origin secure{"https", "scada.plant", 443};
  const Origin v6{"http", "[::1]", 8080};
  const Case cases[] = {
      {loopback, "http://127.0.0.1:18474/", true},
      {loopback, "http://127.0.0.1:18474/plant/data?by=x", true},
      {loopback, "http://127.0.0.1:18474?q", true},
      {loopback, "HTTP://127.0.0.1:18474/", true},  // the engine's rules ignore case
      {loopback, "http://127.0.0.1:184745/", false},
      {loopback, "http://127.0.0.1:1847/", false},
      {loopback, "http://127x0x0x1:18474/", false},  // a dot is a dot
      {loopback, "http://127.0.0.10:18474/", false},
      {loopback, "https://127.0.0.1:18474/", false},
      {loopback, "http://evil/?http://127.0.0.1:18474/", false},
      {plain, "http://scada.plant/", true},
      {plain, "http://scada.plant:80/", true},
      {plain, "http://scada.plant:8080/", false},
      {plain, "http://scada.plant.evil/", false},
      {plain, "http://scada.plant@evil/", false},
      {secure, "https://scada.plant/x", true},
      {secure, "https://scada.plant:443/x", true},
      {secure, "http://scada.plant/x", false},
      {v6, "http://[::1]:8080/", true},
      {v6, "http://[::2]:8080/", false},
  };
  for (const auto& c : cases) {
    std::regex pattern(origin_url_pattern(c.origin), std::regex::ECMAScript | std::regex::icase);
    EXPECT_EQ(std::regex_search(c.url, pattern), c.matches)
        << c.url << " against " << origin_url_pattern(c.origin);
  }
}

}  // namespace
}  // namespace tessmaren::shell
