#include <gtest/gtest.h>

#include "shell/core/bridge_protocol.h"

namespace tessmaren::shell {
namespace {

const std::string key(64, 'c');

TEST(BridgeProtocol, ParsesJsonAndBytesPayloads) {
  auto json = parse_page_message(
      R"({"key":")" + key +
          R"(","cmd":"notify","payload":{"json":{"title":"t"}},"options":{"headers":{}}})",
      key);
  ASSERT_TRUE(json);
  EXPECT_EQ(json->command, "notify");
  EXPECT_EQ(std::get<Json>(json->args), (Json{{"title", "t"}}));
  EXPECT_EQ(json->options, (Json{{"headers", Json::object()}}));

  auto bytes = parse_page_message(
      R"({"key":")" + key + R"(","cmd":"x","payload":{"bytes":[0,1,255]},"options":null})", key);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(bytes->args),
            (std::vector<std::uint8_t>{0, 1, 255}));
}

TEST(BridgeProtocol, DropsMessagesWithoutTheKeyOrMalformed) {
  const std::string good_tail = R"(","cmd":"notify","payload":{"json":{}}})";
  const std::string cases[] = {
      R"({"cmd":"notify","payload":{"json":{}}})",       // no key
      R"({"key":")" + std::string(64, 'd') + good_tail,  // wrong key
      R"({"key":")" + key.substr(1) + good_tail,         // shorter key
      R"({"key":")" + key + "c" + good_tail,             // longer key
      R"({"key":")" + std::string(64, 'C') + good_tail,  // other case
      R"({"key":5,"cmd":"notify","payload":{"json":{}}})",
      R"({"key":")" + key + R"(","payload":{"json":{}}})",  // no command
      R"({"key":")" + key + R"(","cmd":5,"payload":{"json":{}}})",
      R"({"key":")" + key + R"(","cmd":"notify"})",  // no payload
      R"({"key":")" + key + R"(","cmd":"n","payload":{"bytes":[256]}})",
      R"({"key":")" + key + R"(","cmd":"n","payload":{"bytes":[-1]}})",
      R"({"key":")" + key + R"(","cmd":"n","payload":{"bytes":"ab"}})",
      R"({"key":")" + key + R"(","cmd":"n","payload":{"json":1,"bytes":[]}})",
      R"({"key":")" + key + R"(","cmd":"n","payload":{}})",
      "not json",
      "[]",
      "",
  };
  for (const auto& message : cases) EXPECT_FALSE(parse_page_message(message, key)) << message;
  // No channel key configured: nothing gets through.
  EXPECT_FALSE(parse_page_message(R"({"key":"","cmd":"notify","payload":{"json":{}}})", ""));
}

TEST(BridgeProtocol, RepliesAndTexts) {
  EXPECT_EQ(encode_reply(Reply{true, nullptr}), R"({"ok":null})");
  EXPECT_EQ(encode_reply(Reply{false, "Command foo not found"}),
            R"({"err":"Command foo not found"})");
  // Not valid UTF-8 (a name from a bytes-level fuzz, say) still gives an answer.
  EXPECT_EQ(encode_reply(Reply{false, std::string("a\xff")}), "{\"err\":\"a\xef\xbf\xbd\"}");
  EXPECT_EQ(command_not_found("Notify "), "Command Notify  not found");
  EXPECT_EQ(command_not_allowed("window|title"), "Command window|title not allowed by ACL");

  auto split = split_namespaced("window|set_title|x");
  ASSERT_TRUE(split);
  EXPECT_EQ(split->family, "window");
  EXPECT_EQ(split->operation, "set_title|x");
  EXPECT_FALSE(split_namespaced("request_attention"));

  EXPECT_EQ(bridge_script_with_key(R"(const k = "__TESSMAREN_CHANNEL_KEY__";)", key),
            "const k = \"" + key + "\";");
}

TEST(BridgeProtocol, LoneSurrogateEscapesBecomeReplacementCharacters) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: nothing to replace
  } cases[] = {
      {R"({"t":"\ud800"})", R"({"t":"\ufffd"})"},
      {R"({"t":"a\udc00b"})", R"({"t":"a\ufffdb"})"},
      {R"({"t":"\ud83d\ude00"})", nullptr},                    // a proper pair stays
      {R"({"t":"\ude00\ud83d"})", R"({"t":"\ufffd\ufffd"})"},  // reversed pair
      {R"({"t":"\ud83d\u0041"})", R"({"t":"\ufffd\u0041"})"},
      {R"({"t":"\\ud800"})", nullptr},             // an escaped backslash, then text
      {R"({"\ud800":"x"})", R"({"\ufffd":"x"})"},  // keys too
      {R"({"t":"\"\ud800"})", R"({"t":"\"\ufffd"})"},
      {R"({"t":"plain","n":1})", nullptr},
      {R"({"t":"\ud8)", nullptr},  // cut short: left to the parser
  };
  for (const auto& c : cases) {
    auto repaired = replace_lone_surrogate_escapes(c.in);
    if (c.out == nullptr) {
      EXPECT_FALSE(repaired) << c.in;
    } else {
      ASSERT_TRUE(repaired) << c.in;
      EXPECT_EQ(*repaired, c.out) << c.in;
      EXPECT_TRUE(Json::accept(*repaired)) << c.in;
    }
  }
}

TEST(BridgeProtocol, AMessageWithLoneSurrogatesIsStillUnderstood) {
  auto request = parse_page_message(
      R"({"key":")" + key +
          R"(","cmd":"notify","payload":{"json":{"title":"x\ud800y","body":"\udfff"}}})",
      key);
  ASSERT_TRUE(request);
  EXPECT_EQ(std::get<Json>(request->args)["title"], "x\xef\xbf\xbdy");
  EXPECT_EQ(std::get<Json>(request->args)["body"], "\xef\xbf\xbd");
}

}  // namespace
}  // namespace tessmaren::shell

namespace tessmaren::shell {
namespace {

TEST(BridgeProtocol, MessagesAreScreenedByTheKeyAtEitherEnd) {
  const std::string other(64, 'd');
  const std::string call = R"("cmd":"notify","payload":{"json":{}})";
  struct Case {
    std::string message;
    MessageScreen screen;
  } cases[] = {
      {R"({"key":")" + key + "\"," + call + "}", MessageScreen::read},
      {"{" + call + R"(,"key":")" + key + "\"}", MessageScreen::read},
      {"{" + call + R"(, "key" : ")" + key + "\" }\n", MessageScreen::read},
      {R"({"key":")" + other + "\"," + call + "}", MessageScreen::drop},
      {"{" + call + R"(,"key":")" + other + "\"}", MessageScreen::drop},
      {R"({"key": ")" + key + "\"," + call + "}", MessageScreen::drop},  // not as the script writes
      {R"({"a":1,"key":")" + key + "\"," + call + "}", MessageScreen::drop},  // in the middle
      {"{" + call + R"(,"key":")" + key + "\"}x", MessageScreen::drop},
      {"{" + call + R"(,"yek":")" + key + "\"}", MessageScreen::drop},
      {"{" + call + R"(,"key":")" + key + "c\"}", MessageScreen::drop},
      {"{" + call + R"(,"key":"é)" + key.substr(1) + "\"}", MessageScreen::drop},
      {"", MessageScreen::drop},
      {"\"", MessageScreen::drop},
  };
  for (const auto& c : cases)
    EXPECT_EQ(screen_page_message(Utf8MessageText(c.message), key), c.screen) << c.message;
  EXPECT_EQ(screen_page_message(Utf8MessageText(cases[0].message), ""), MessageScreen::drop);
}

TEST(BridgeProtocol, MessageTextIsCountedInUtf16CodeUnits) {
  Utf8MessageText text("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z");  // a é € 😀 z
  EXPECT_EQ(text.length(), 6u);
  EXPECT_EQ(text.slice(0, 3), "a\xc3\xa9\xe2\x82\xac");
  EXPECT_EQ(text.slice(1, 1), "\xc3\xa9");
  EXPECT_EQ(text.slice(3, 2), "\xf0\x9f\x98\x80");
  EXPECT_EQ(text.slice(3, 1), "");  // half a surrogate pair is not cut out
  EXPECT_EQ(text.slice(5, 10), "z");
  EXPECT_EQ(text.slice(9, 1), "");
}

TEST(BridgeProtocol, NestingIsCountedOutsideStrings) {
  EXPECT_FALSE(nests_deeper_than(R"({"a":[[1]]})", 3));
  EXPECT_TRUE(nests_deeper_than(R"({"a":[[[1]]]})", 3));
  EXPECT_FALSE(nests_deeper_than(R"({"a":"[[[[[[\"[[["})", 1));
  EXPECT_FALSE(
      nests_deeper_than("[]"
                        "[]"
                        "[]"
                        "[]",
                        1));
}

}  // namespace
}  // namespace tessmaren::shell
