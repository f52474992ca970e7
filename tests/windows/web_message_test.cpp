// The call numbers of the WebView2 message channel and the content address.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shell/win32/web_message.h"

namespace tessmaren::shell::win32 {
namespace {

TEST(WebMessage, CallIdIsTheLastMemberOfTheEnvelope) {
  struct Case {
    const char* envelope;
    std::optional<std::uint64_t> id;
  } cases[] = {
      {R"({"key":"k","cmd":"notify","payload":{"json":{}},"options":null,"id":17})", 17},
      {R"({"key":"k","cmd":"x","payload":{"json":null},"options":null,"id":1})", 1},
      {R"({"key":"k","cmd":"x","payload":{"json":null},"options":null,"id":18446744073709551615})",
       18446744073709551615ull},
      {R"({"key":"k","cmd":"x","payload":{"json":null},"options":null,"id":18446744073709551616})",
       std::nullopt},
      {R"({"key":"k","cmd":"x","payload":{"json":null},"options":null})", std::nullopt},
      {R"({"key":"k","cmd":"x","payload":{"json":null},"options":null,"id":017})", std::nullopt},
      {R"({"key":"k","cmd":"x","payload":{"json":null},"options":null,"id":-3})", std::nullopt},
      {R"({"key":"k","cmd":"x","payload":{"json":null},"options":null,"id":"5"})", std::nullopt},
      {R"({"cmd":"a,\"id\":5}"})", std::nullopt},
      {R"({"xid":5})", std::nullopt},
      {"", std::nullopt},
      {"}", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(call_id_of(c.envelope), c.id) << c.envelope;
}

TEST(WebMessage, ReplyCarriesTheCallIdBesideTheAnswer) {
  struct Case {
    const char* reply;
    const char* member;
  } cases[] = {{R"({"ok":null})", "ok"}, {R"({"err":"Command foo not found"})", "err"}};
  for (const auto& c : cases) {
    auto parsed = nlohmann::json::parse(reply_with_call_id(42, c.reply));
    EXPECT_EQ(parsed["id"], 42) << c.reply;
    EXPECT_EQ(parsed[c.member], nlohmann::json::parse(c.reply)[c.member]) << c.reply;
    EXPECT_EQ(parsed.size(), 2u) << c.reply;
  }
}

TEST(WebMessage, ContentPathUnderTheInternalAddress) {
  const std::string origin = "http://tessmaren.localhost";
  struct Case {
    const char* uri;
    std::optional<std::string> path;
  } cases[] = {
      {"http://tessmaren.localhost/", "/"},
      {"http://tessmaren.localhost", "/"},
      {"http://tessmaren.localhost/index.html", "/index.html"},
      {"http://tessmaren.localhost/a/b/?q=1#f", "/a/b/"},
      {"http://tessmaren.localhost?q", "/"},
      {"http://tessmaren.localhost.evil.example/index.html", std::nullopt},
      {"https://tessmaren.localhost/index.html", std::nullopt},
      {"http://other.localhost/", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(content_path_of(c.uri, origin), c.path) << c.uri;
}

}  // namespace
}  // namespace tessmaren::shell::win32
