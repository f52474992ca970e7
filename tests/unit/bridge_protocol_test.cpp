#include <gtest/gtest.h>

#include "shell/core/bridge_protocol.h"

namespace tessmaren::shell {
namespace {

const std::string key(64, 'c');

TEST(BridgeProtocol, ParsesJsonAndBytesPayloads) {
  auto json = parse_page_message(
      R"({"key":")" + key + R"(","cmd":"notify","payload":{"json":{"title":"t"}},"options":{"headers":{}}})",
      key);
  ASSERT_TRUE(json);
  EXPECT_EQ(json->command, "notify");
  EXPECT_EQ(std::get<Json>(json->args), (Json{{"title", "t"}}));
  EXPECT_EQ(json->options, (Json{{"headers", Json::object()}}));

  auto bytes = parse_page_message(
      R"({"key":")" + key + R"(","cmd":"x","payload":{"bytes":[0,1,255]},"options":null})", key);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(bytes->args), (std::vector<std::uint8_t>{0, 1, 255}));
}

TEST(BridgeProtocol, DropsMessagesWithoutTheKeyOrMalformed) {
  const std::string good_tail = R"(","cmd":"notify","payload":{"json":{}}})";
  const std::string cases[] = {
      R"({"cmd":"notify","payload":{"json":{}}})",                  // no key
      R"({"key":")" + std::string(64, 'd') + good_tail,            // wrong key
      R"({"key":")" + key.substr(1) + good_tail,                   // shorter key
      R"({"key":")" + key + "c" + good_tail,                       // longer key
      R"({"key":")" + std::string(64, 'C') + good_tail,            // other case
      R"({"key":5,"cmd":"notify","payload":{"json":{}}})",
      R"({"key":")" + key + R"(","payload":{"json":{}}})",         // no command
      R"({"key":")" + key + R"(","cmd":5,"payload":{"json":{}}})",
      R"({"key":")" + key + R"(","cmd":"notify"})",                // no payload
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
  EXPECT_EQ(encode_reply(Reply{false, "Command foo not found"}), R"({"err":"Command foo not found"})");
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

}  // namespace
}  // namespace tessmaren::shell
