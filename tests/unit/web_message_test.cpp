// The call tags of the WebView2 message channel and the content address.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shell/win32/web_message.h"

namespace tessmaren::shell::win32 {
namespace {

constexpr const char* doc = "0123456789abcdef0123456789abcdef";

std::string envelope_ending(std::string_view tail) {
  return R"({"key":"k","cmd":"notify","payload":{"json":{"a":"}"}},"options":null)" +
         std::string(tail);
}

TEST(WebMessage, CallTagIsTheDocumentAndNumberAtTheEnvelopesEnd) {
  const std::string d = doc;
  struct Case {
    std::string tail;
    std::optional<std::uint64_t> id;  // nothing: no tag
  } cases[] = {
      {R"(,"doc":")" + d + R"(","id":17})", 17},
      {R"(,"doc":")" + d + R"(","id":1})", 1},
      {R"(,"doc":")" + d + R"(","id":18446744073709551615})", 18446744073709551615ull},
      {R"(,"doc":")" + d + R"(","id":18446744073709551616})", std::nullopt},
      {R"(,"doc":")" + d + R"(","id":100000000000000000000})", std::nullopt},
      {R"(,"doc":")" + d + R"(","id":017})", std::nullopt},
      {R"(,"doc":")" + d + R"(","id":-3})", std::nullopt},
      {R"(,"doc":")" + d + R"(","id":"5"})", std::nullopt},
      {R"(,"doc":")" + d + R"(","id":5} )", std::nullopt},
      {R"(,"id":17})", std::nullopt},  // the old envelope, without a document
      {R"(,"doc":")" + d + R"(,"id":17})", std::nullopt},
      {R"(,"id":17,"doc":")" + d + R"("})", std::nullopt},
      {R"(,"doc":"0123456789ABCDEF0123456789abcdef","id":17})", std::nullopt},
      {R"(,"doc":"0123456789abcdef0123456789abcde","id":17})", std::nullopt},
      {R"(,"doc":"x0123456789abcdef0123456789abcdef","id":17})", std::nullopt},
      {R"(,"doc":"0123456789abcdef0123456789abcdeg","id":17})", std::nullopt},
      {R"(,"doc": ")" + d + R"(","id":17})", std::nullopt},
      {R"(,"xdoc":")" + d + R"(","id":17})", std::nullopt},
  };
  for (const auto& c : cases) {
    std::string whole = envelope_ending(c.tail);
    auto tag = call_tag_of(whole);
    if (c.id) {
      ASSERT_TRUE(tag) << whole;
      EXPECT_EQ(*tag, (CallTag{doc, *c.id})) << whole;
    } else {
      EXPECT_FALSE(tag) << whole;
    }
  }
  for (const char* text : {"", "}", "1}", R"("id":1})", R"(","id":1})"})
    EXPECT_FALSE(call_tag_of(text)) << text;
}

TEST(WebMessage, TheTagIsReadFromTheTailTheShellTakes) {
  // The longest tag fits the tail the web view host converts; the tail
  // alone, cut anywhere before the tag, reads the same.
  std::string tail = std::string(R"(,"doc":")") + doc + R"(","id":18446744073709551615})";
  ASSERT_LE(tail.size(), call_tag_tail_length);
  std::string whole = envelope_ending(tail);
  for (std::size_t keep : {tail.size(), tail.size() + 1, call_tag_tail_length, whole.size()}) {
    std::string_view cut = std::string_view(whole).substr(whole.size() - keep);
    auto tag = call_tag_of(cut);
    ASSERT_TRUE(tag) << cut;
    EXPECT_EQ(tag->id, 18446744073709551615ull);
  }
  EXPECT_FALSE(call_tag_of(std::string_view(tail).substr(1)));
}

TEST(WebMessage, ReplyCarriesTheDocumentAndNumberBesideTheAnswer) {
  struct Case {
    const char* reply;
    const char* member;
  } cases[] = {{R"({"ok":null})", "ok"},
               {R"({"ok":{"doc":"page's own","id":1}})", "ok"},
               {R"({"err":"Command foo not found"})", "err"}};
  for (const auto& c : cases) {
    std::string text = reply_with_call_tag(CallTag{doc, 42}, c.reply);
    EXPECT_TRUE(text.starts_with(std::string(R"({"doc":")") + doc + R"(","id":42,)")) << text;
    auto parsed = nlohmann::json::parse(text);
    EXPECT_EQ(parsed["doc"], doc) << c.reply;
    EXPECT_EQ(parsed["id"], 42) << c.reply;
    EXPECT_EQ(parsed[c.member], nlohmann::json::parse(c.reply)[c.member]) << c.reply;
    EXPECT_EQ(parsed.size(), 3u) << c.reply;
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
