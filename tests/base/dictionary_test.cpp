/*
 * Pins down how JSON text is parsed into a Dictionary and how its values are read back as numbers,
 * booleans, integers or members. Parsing is tested for what it refuses as well as for the kinds
 * and the key order it keeps. The readers answer a value of the wrong kind with an empty optional
 * or a null pointer, so a caller can tell it from a real 0 or false.
 */
#include "base/dictionary.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using ltr::Dictionary;

TEST(ParseJSON, AcceptsTrailingWhiteSpaceOnly) {
  EXPECT_TRUE(ltr::parseJSON(std::string_view("{\"a\":1}  \n\t\r ")));
  EXPECT_FALSE(ltr::parseJSON(std::string_view("{\"a\":1} x")));
  EXPECT_FALSE(ltr::parseJSON(std::string_view("{\"a\":1}{}")));
  EXPECT_FALSE(ltr::parseJSON(std::string_view("")));
}

TEST(ParseJSON, RejectsIllFormedUTF8) {
  // 0xC3 opens a two-byte sequence, but 0x28 is a plain bracket and cannot continue it.
  EXPECT_FALSE(ltr::parseJSON(std::string_view("\"\xC3\x28\"")));
  EXPECT_FALSE(ltr::parseJSON(std::string_view("\"\xED\xA0\x80\"")));  // a surrogate
  EXPECT_TRUE(ltr::parseJSON(std::string_view("\"Zo\xC3\xAB\"")));
}

TEST(ParseJSON, RefusesNestingDeeperThanTheLimit) {
  // Copying, comparing and writing a value recurse once per level, so a
  // deeper text would bring down whoever handles it after the parse.
  auto nested = [](int depth, std::string inner) {
    std::string text;
    // Even levels open an object and odd ones an array, so depth 2 around 1 gives {"k":[1]}. The
    // closing loop runs backwards to match.
    for (int i = 0; i < depth; ++i) text += i % 2 ? "[" : "{\"k\":";
    text += inner;
    for (int i = depth - 1; i >= 0; --i) text += i % 2 ? "]" : "}";
    return text;
  };
  auto atLimit = ltr::parseJSON(std::string_view(nested(ltr::MaxJSONDepth, "1")));
  ASSERT_TRUE(atLimit);
  Dictionary copy = *atLimit;
  EXPECT_EQ(copy, *atLimit);
  EXPECT_FALSE(ltr::parseJSON(std::string_view(nested(ltr::MaxJSONDepth + 1, "1"))));
  EXPECT_FALSE(ltr::parseJSON(std::string_view(nested(1000000, "1"))));
  EXPECT_TRUE(ltr::parseJSON(std::string_view(nested(100000, "1")), 0));  // 0: no limit
  // Brackets inside strings are text, escaped quotes included.
  std::string brackets(3 * ltr::MaxJSONDepth, '[');
  // A depth count that took the escaped quote for the end of the string would go on to count the
  // brackets and refuse this text, which is only two levels deep.
  EXPECT_TRUE(ltr::parseJSON(std::string_view(nested(2, "\"\\\"" + brackets + "\""))));
}

TEST(ParseJSON, KeepsKindsAndKeyOrder) {
  auto v = ltr::parseJSON(std::string_view(R"({"z":1,"a":1.0,"m":true,"b":-1})"));
  ASSERT_TRUE(v);
  EXPECT_TRUE((*v)["z"].is_number_unsigned());
  EXPECT_TRUE((*v)["a"].is_number_float());
  EXPECT_TRUE((*v)["m"].is_boolean());
  EXPECT_TRUE((*v)["b"].is_number_integer());
  EXPECT_EQ(v->dump(), R"({"z":1,"a":1.0,"m":true,"b":-1})");
}

TEST(NumberAndBoolean, EachCountsAsTheOther) {
  struct Case {
    Dictionary value;
    std::optional<double> number;
    std::optional<bool> boolean;
  };
  const Case cases[] = {
      {true, 1.0, true},
      {false, 0.0, false},
      {0, 0.0, false},
      {1, 1.0, true},
      {-3, -3.0, true},
      {0.0, 0.0, false},
      {0.25, 0.25, true},
      {"1", {}, {}},
      {nullptr, {}, {}},
      {Dictionary::array(), {}, {}},
      {Dictionary::object(), {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    // Any number other than zero reads as true, 0.25 and -3 included, while the string "1" is not
    // converted to either kind.
    EXPECT_EQ(ltr::numberValue(c.value), c.number);
    EXPECT_EQ(ltr::boolValue(c.value), c.boolean);
    EXPECT_EQ(ltr::isNumber(c.value), c.number.has_value());
  }
}

TEST(IntegerValue, TruncatesAndSaturates) {
  constexpr auto hi = std::numeric_limits<std::int64_t>::max();
  constexpr auto lo = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(ltr::integerValue(Dictionary(2.9)), 2);
  EXPECT_EQ(ltr::integerValue(Dictionary(-2.9)), -2);
  EXPECT_EQ(ltr::integerValue(Dictionary(1e300)), hi);
  EXPECT_EQ(ltr::integerValue(Dictionary(-1e300)), lo);
  EXPECT_EQ(ltr::integerValue(Dictionary(std::nan(""))), 0);
  // The largest unsigned value does not fit the signed result. It has to stop at the maximum,
  // where a plain cast would give -1.
  EXPECT_EQ(ltr::integerValue(Dictionary(std::numeric_limits<std::uint64_t>::max())), hi);
  EXPECT_EQ(ltr::integerValue(Dictionary(true)), 1);
  EXPECT_EQ(ltr::integerValue(Dictionary("3")), std::nullopt);
}

TEST(Member, OnlyOnObjects) {
  Dictionary object = {{"a", "x"}, {"b", 2}};
  EXPECT_NE(ltr::member(object, "a"), nullptr);
  EXPECT_EQ(ltr::member(object, "c"), nullptr);
  EXPECT_EQ(ltr::member(Dictionary::array({1}), "a"), nullptr);
  ASSERT_NE(ltr::stringMember(object, "a"), nullptr);
  EXPECT_EQ(*ltr::stringMember(object, "a"), "x");
  // The key exists but holds a number, which has to look the same to the caller as a missing key.
  EXPECT_EQ(ltr::stringMember(object, "b"), nullptr);
  EXPECT_EQ(ltr::numberValue(object, "b"), 2.0);
}
