#include <gtest/gtest.h>

#include "envelope_reference.h"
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
  EXPECT_EQ(encode_reply(Reply{false, nullptr}), R"({"err":null})");
  EXPECT_EQ(encode_reply(Reply{true, Json{{"a", {1, "\xc3\xa9"}}}}),
            "{\"ok\":{\"a\":[1,\"\xc3\xa9\"]}}");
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

namespace tessmaren::shell {
namespace {

// The request as text, to compare the reader with the reference decoder.
std::string outcome(const std::optional<PageRequest>& request) {
  if (!request) return "dropped";
  std::string args =
      std::holds_alternative<Json>(request->args)
          ? "json " + std::get<Json>(request->args).dump()
          : "bytes " + Json(std::get<std::vector<std::uint8_t>>(request->args)).dump();
  return "cmd " + Json(request->command).dump() + "; " + args + "; options " +
         request->options.dump();
}

void expect_same_as_reference(const std::string& message, const std::string& channel_key) {
  EXPECT_EQ(outcome(parse_page_message(message, channel_key)),
            outcome(testing::reference_parse_page_message(message, channel_key)))
      << message;
}

std::string envelope(const std::string& members) {
  return "{" + members + "}";
}

TEST(BridgeProtocol, TheEnvelopeReaderDecidesAsTheWholeTreeDecoderDid) {
  const std::string k = R"("key":")" + key + "\"";
  const std::string wrong = R"("key":")" + std::string(64, 'd') + "\"";
  const std::string cmd = R"("cmd":"notify")";
  const std::string json = R"("payload":{"json":{"title":"t","body":"b"}})";
  const std::string opts = R"("options":{"headers":{"a":[1,2]}})";
  std::string deep_args;
  for (int i = 0; i < 2000; ++i) deep_args += '[';
  deep_args += '1';
  for (int i = 0; i < 2000; ++i) deep_args += ']';
  struct Case {
    std::string message;
    bool accepted;
  } cases[] = {
      // as the page-side script writes it, and as a general JSON writer might
      {envelope(k + "," + cmd + "," + json + "," + opts), true},
      {envelope(k + "," + cmd + "," + json + R"(,"options":null)"), true},
      {envelope(k + "," + cmd + "," + json + R"(,"options":null,"doc":"0123","id":17)"), true},
      {envelope(cmd + "," + json + "," + opts + "," + k), true},
      {envelope(json + "," + k + "," + cmd), true},
      {"\xef\xbb\xbf \n{ \"key\" :\t\"" + key +
           "\" ,\r\"cmd\" : \"n\" , \"payload\" : { \"json\" :"
           " [ ] } }\n ",
       true},
      {envelope(k + "," + cmd + R"(,"payload":{"bytes":[0,1,255]})"), true},
      {envelope(k + "," + cmd + R"(,"payload":{"bytes":[]})"), true},
      // repeated members: the last one counts
      {envelope(wrong + "," + k + "," + cmd + "," + json), true},
      {envelope(k + "," + wrong + "," + cmd + "," + json), false},
      {envelope(k + R"(,"key":5,)" + cmd + "," + json), false},
      {envelope(R"("key":[")" + key + R"("],)" + k + "," + cmd + "," + json), true},
      {envelope(k + R"(,"cmd":"a","cmd":"b",)" + json), true},
      {envelope(k + R"(,"cmd":"a","cmd":{"x":1},)" + json), false},
      {envelope(k + R"(,"cmd":null,"cmd":"a",)" + json), true},
      {envelope(k + "," + cmd + "," + json + R"(,"payload":{"bytes":[7]})"), true},
      {envelope(k + "," + cmd + "," + json + R"(,"payload":5)"), false},
      {envelope(k + "," + cmd + R"(,"payload":[{"json":1}],)" + json), true},
      {envelope(k + "," + cmd + "," + json + R"(,"payload":[{"json":1}])"), false},
      {envelope(k + "," + cmd + R"(,"payload":{"json":1,"json":{"a":2}})"), true},
      {envelope(k + "," + cmd + R"(,"payload":{"bytes":[300],"bytes":[1]})"), true},
      {envelope(k + "," + cmd + R"(,"payload":{"bytes":[1],"bytes":5})"), false},
      {envelope(k + "," + cmd + R"(,"payload":{"json":1,"bytes":[]})"), false},
      {envelope(k + "," + cmd + R"(,"payload":{"bytes":[],"json":1})"), false},
      {envelope(k + "," + cmd + R"(,"payload":{"json":1,"json":2,"bytes":[]})"), false},
      {envelope(k + "," + cmd + R"(,"payload":{"other":1})"), false},
      {envelope(k + "," + cmd + R"(,"payload":{})"), false},
      {envelope(k + "," + cmd + R"(,"payload":{"bytes":{"0":1}})"), false},
      {envelope(k + "," + cmd + "," + json + R"(,"options":{"a":1},"options":[true])"), true},
      {envelope(k + "," + cmd + R"(,"payload":{"json":{"a":1,"a":{"b":[2]}}})"), true},
      {envelope(k + "," + cmd + R"(,"payload":{"json":{"a":{"b":[2]},"a":1}})"), true},
      // members elsewhere that look like the envelope's own
      {envelope(R"("x":{"key":5,"payload":5,"cmd":[]},"y":[{"key":1}],)" + k + "," + cmd + "," +
                json),
       true},
      {envelope(cmd + "," + json + R"(,"x":{)" + k + "}"), false},
      {envelope(k + "," + cmd + R"(,"payload":{"json":{"key":"x","cmd":1,"payload":2}})"), true},
      // escapes
      {envelope(R"("k\u0065y":")" + key + R"(",)" + R"("\u0063md":"n",)" + json), true},
      {envelope(R"("key":"\u0063)" + key.substr(1) + R"(",)" + cmd + "," + json), true},
      {envelope(k + "," + cmd + R"(,"payload":{"js\u006fn":"\ud83d\ude00\n\"\\"})"), true},
      {envelope(k + "," + cmd + R"(,"payload":{"json":{"t":"a\ud800b"}})"), true},
      {envelope(k + R"(,"cmd":"\udc00",)" + json), true},
      {envelope(k + "," + cmd + R"(,"payload":{"json":"\ud800"},"x":})"), false},
      {envelope(k + "," + cmd + R"(,"payload":{"json":"\u00"}})"), false},
      // numbers
      {envelope(k + "," + cmd + R"(,"payload":{"json":[1e308,-0,0.5,-9223372036854775808]})"),
       true},
      {envelope(k + "," + cmd + R"(,"payload":{"json":18446744073709551616})"), true},
      {envelope(k + "," + cmd + R"(,"payload":{"json":1e400})"), false},
      {envelope(k + "," + cmd + "," + json + R"(,"x":-1e400)"), false},
      {envelope(k + "," + cmd + R"(,"payload":{"bytes":[18446744073709551616]})"), false},
      {envelope(k + "," + cmd + R"(,"payload":{"bytes":[-0]})"), false},
      {envelope(k + "," + cmd + R"(,"payload":{"bytes":[1.0]})"), false},
      {envelope(k + "," + cmd + R"(,"payload":{"bytes":[1e2]})"), false},
      {envelope(k + "," + cmd + R"(,"payload":{"bytes":[255,256]})"), false},
      {envelope(k + "," + cmd + R"(,"payload":{"bytes":[[1]]})"), false},
      {envelope(k + "," + cmd + R"(,"payload":{"json":01})"), false},
      // nesting
      {envelope(k + "," + cmd + R"(,"payload":{"json":)" + deep_args + "}"), true},
      {envelope(k + "," + cmd + "," + json + R"(,"options":)" + deep_args), true},
      {envelope(k + "," + cmd + "," + json + R"(,"x":)" + deep_args), true},
      {envelope(k + "," + cmd + R"(,"payload":{"json":)" + deep_args.substr(1) + "}"), false},
      // arguments that are not an object
      {envelope(k + "," + cmd + R"(,"payload":{"json":[1,"2",null]})"), true},
      {envelope(k + "," + cmd + R"(,"payload":{"json":"text"})"), true},
      {envelope(k + "," + cmd + R"(,"payload":{"json":false})"), true},
      // the page-side script's own form, read without the general reader
      {envelope(k + R"(,"cmd":"",)" + json + R"(,"options":null)"), true},
      {envelope(k + R"(,"cmd":"n\u0041",)" + json + R"(,"options":null)"), true},
      {envelope(k + ",\"cmd\":\"\xc3\xa9\"," + json + R"(,"options":null)"), true},
      {envelope(k + "," + cmd + R"(,"payload":{"json": 1 },"options":null)"), true},
      {envelope(k + "," + cmd +
                ",\"payload\":{\"json\":\xef\xbb\xbf"
                "1},\"options\":null"),
       false},
      {envelope(k + "," + cmd + R"(,"payload":{"json":},"options":null)"), false},
      {envelope(k + "," + cmd + R"(,"payload":{"json":1},"options":null},"options":null)"), false},
      {envelope(k + "," + cmd + R"(,"payload":{"json":1,"x":2},"options":null)"), false},
      {envelope(k + "," + cmd + R"(,"payload":{"json":{"a":1})" + std::string(1, '\0') +
                R"(x},"options":null)"),
       false},
      {envelope(k + "," + cmd + R"(,"payload":{"json":{"t":"\ud800"}},"options":null)"), true},
      // not JSON, or not an object
      {envelope(k + "," + cmd + "," + json) + "x", false},
      {envelope(k + "," + cmd + "," + json) + "}", false},
      {envelope(k + "," + cmd + "," + json) + "{}", false},
      {envelope(k + "," + cmd + "," + json + ","), false},
      {envelope(k + "," + cmd + "," + json + "/*c*/"), false},
      {envelope(k + "," + cmd + R"(,"payload":{"json":"a)" + std::string(1, '\0') + "\"}"), false},
      {envelope(k + "," + cmd + R"(,"payload":{"json":"a)" + std::string("\xff") + "\"}"), false},
      {envelope(k + "," + cmd + R"(,"payload":{"json":"a	b"}})"), false},  // a raw tab
      {envelope(k + "," + cmd + "," + json).substr(1), false},
      {"[" + envelope(k + "," + cmd + "," + json) + "]", false},
      {"\"" + key + "\"", false},
      {"null", false},
      {"5", false},
      {"", false},
      {"   ", false},
      {envelope(""), false},
  };
  for (const auto& c : cases) {
    expect_same_as_reference(c.message, key);
    EXPECT_EQ(parse_page_message(c.message, key).has_value(), c.accepted) << c.message;
    EXPECT_FALSE(parse_page_message(c.message, "")) << c.message;
  }
  // Every cut and every one-character change of a few full envelopes.
  const std::string full[] = {
      envelope(k + "," + cmd + R"(,"payload":{"json":{"t":["a\ud800",1.5e3,{"k":null}]}},)" + opts +
               R"(,"doc":"ab","id":17)"),
      envelope(k + "," + cmd + R"(,"payload":{"bytes":[0,7,255]},"options":null)"),
      envelope(k + "," + cmd +
               R"(,"payload":{"json":{"t":"a\ud800","n":[-2.5e3,{}]}},"options":null)"),
  };
  for (const auto& message : full) {
    for (std::size_t n = 0; n <= message.size(); ++n)
      expect_same_as_reference(message.substr(0, n), key);
    for (std::size_t i = 0; i < message.size(); ++i) {
      for (char c : std::string_view("\"},:x\\")) {
        std::string changed = message;
        changed[i] = c;
        expect_same_as_reference(changed, key);
      }
    }
  }
}

}  // namespace
}  // namespace tessmaren::shell
