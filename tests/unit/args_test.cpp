// Decoding named string arguments, with the page-visible error texts.
#include <gtest/gtest.h>

#include "shell/core/args.h"

namespace tessmaren::shell {
namespace {

Json parse(const char* text) {
  return Json::parse(text);
}

TEST(Args, TypeErrorsNameWhatWasFound) {
  struct Case {
    const char* title_json;
    const char* found;
  } cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"5", "integer `5`"},
      {"-3", "integer `-3`"},
      {"0", "integer `0`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"1.5", "floating point `1.5`"},
      {"-0.1", "floating point `-0.1`"},
      {"1e300", "floating point `1e+300`"},
      {"[]", "sequence"},
      {"[\"a\"]", "sequence"},
      {"{}", "map"},
      {"{\"title\":\"x\"}", "map"},
  };
  for (const auto& c : cases) {
    Json args = Json::object();
    args["title"] = parse(c.title_json);
    args["body"] = "b";
    auto decoded = decode_string_arg("notify", Payload{args}, "title");
    ASSERT_FALSE(decoded.ok()) << c.title_json;
    EXPECT_EQ(decoded.error().message, "invalid args `title` for command `notify`: invalid type: " +
                                           std::string(c.found) + ", expected a string")
        << c.title_json;
  }
}

TEST(Args, MissingKeysAndNonObjectsAreMissingNotTyped) {
  const std::string missing =
      "invalid args `title` for command `notify`: command notify missing required key title";
  for (const char* text :
       {"{}", "{\"body\":\"b\"}", "{\"Title\":\"x\"}", "{\"title \":\"x\"}",
        "{\"ti\\u200btle\":\"x\"}", "\"title\"", "5", "null", "[\"title\"]", "true"}) {
    auto decoded = decode_string_arg("notify", Payload{parse(text)}, "title");
    ASSERT_FALSE(decoded.ok()) << text;
    EXPECT_EQ(decoded.error().message, missing) << text;
  }
}

TEST(Args, RawBytesAreRefusedWhateverTheirContent) {
  for (const auto& bytes : {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{'{', '}'}}) {
    auto decoded = decode_string_arg("notify", Payload{bytes}, "body");
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error().message,
              "invalid args `body` for command `notify`: command notify expected a value for key "
              "body but the IPC call used a bytes payload");
  }
}

TEST(Args, AnyJsonStringIsAcceptedUnchanged) {
  for (std::string value : {std::string(""), std::string("  padded  "), std::string("a\0b", 3),
                            std::string("\xf0\x9f\x94\xa5 <&>'\""), std::string(100000, 'x')}) {
    Json args{{"title", value}, {"app", 1}, {"icon", "x"}};
    auto decoded = decode_string_arg("notify", Payload{args}, "title");
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.value(), value);
  }
}

}  // namespace
}  // namespace tessmaren::shell
