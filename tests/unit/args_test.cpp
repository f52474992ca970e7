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

// A number is named in the shortest text that reads back as the same double:
// the fewest digits that round-trip, in the plain or the exponent form,
// whichever is shorter (the plain one on a tie), the exponent with neither a
// plus sign nor leading zeros.
TEST(Args, NumbersAreNamedInTheShortestFormThatReadsBack) {
  struct Case {
    const char* json;
    const char* found;
  } cases[] = {
      // Fractions: as a page writes them.
      {"1.5", "floating point `1.5`"},
      {"-0.1", "floating point `-0.1`"},
      {"0.30000000000000004", "floating point `0.30000000000000004`"},
      {"3.141592653589793", "floating point `3.141592653589793`"},
      {"0.01", "floating point `0.01`"},  // a tie: "1e-2" is no shorter
      {"0.001", "floating point `1e-3`"},
      {"10000.5", "floating point `10000.5`"},
      // Exponents both ways, whatever form the page wrote them in.
      {"1e-7", "floating point `1e-7`"},
      {"1E-07", "floating point `1e-7`"},
      {"0.0000001", "floating point `1e-7`"},
      {"1.5e-10", "floating point `1.5e-10`"},
      {"-2.5e-300", "floating point `-2.5e-300`"},
      {"1e21", "floating point `1e21`"},
      {"1e+21", "floating point `1e21`"},
      {"1e300", "floating point `1e300`"},
      {"2.5E+5", "floating point `2.5e5`"},
      {"1.0", "floating point `1`"},
      {"-1e2", "floating point `-100`"},  // a tie: "-1e2" is no shorter
      // Zero keeps its sign: "0" would read back as the other zero.
      {"0.0", "floating point `0`"},
      {"-0.0", "floating point `-0`"},
      // An integer text has no negative zero: "-0" is the integer 0.
      {"-0", "integer `0`"},
      // The largest and smallest doubles, normal and subnormal.
      {"1.7976931348623157e308", "floating point `1.7976931348623157e308`"},
      {"-1.7976931348623157e308", "floating point `-1.7976931348623157e308`"},
      {"2.2250738585072014e-308", "floating point `2.2250738585072014e-308`"},
      {"5e-324", "floating point `5e-324`"},
      {"4.9406564584124654e-324", "floating point `5e-324`"},
      // The 64-bit integers read as integers, to their last digit.
      {"9223372036854775807", "integer `9223372036854775807`"},
      {"-9223372036854775808", "integer `-9223372036854775808`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      // An integer text beyond 64 bits is read as the nearest double, as the
      // page's own script reads it, and named as that double: the page's
      // 1e20 (which it writes out in full) reads as its 1e21 (which it
      // writes with an exponent) does, and no digits are shown that the
      // value read does not hold.
      {"18446744073709551616", "floating point `18446744073709552000`"},
      {"-9223372036854775809", "floating point `-9223372036854776000`"},
      {"100000000000000000000", "floating point `1e20`"},
      {"123456789012345678901234567890", "floating point `1.2345678901234568e29`"},
  };
  for (const auto& c : cases) {
    Json args{{"title", parse(c.json)}};
    auto decoded = decode_string_arg("notify", Payload{args}, "title");
    ASSERT_FALSE(decoded.ok()) << c.json;
    EXPECT_EQ(decoded.error().message, "invalid args `title` for command `notify`: invalid type: " +
                                           std::string(c.found) + ", expected a string")
        << c.json;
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
