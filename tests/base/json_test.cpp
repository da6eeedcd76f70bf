// The token reader and the document parser built on it, against the JSON
// library's own parser: the same texts accepted, the same values given.
#include "base/json.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/dictionary.hpp"

using ltr::Dictionary;

namespace {

// With exceptions off, malformed text comes back as a discarded value instead of a throw. Turning
// that into an empty optional lets the tests compare has_value() on both sides.
std::optional<Dictionary> libraryParse(std::string_view text) {
  Dictionary value = Dictionary::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// Whether the reader alone, skipping the one value, accepts the text.
bool readerAccepts(std::string_view text) {
  ltr::JSONReader reader(text);
  // skip() is handed the token next() has just read and uses up the rest of that value. The End
  // check then refuses leftovers, such as the second array in "[1][2]".
  return reader.skip(reader.next()) && reader.next() == ltr::JSONToken::End;
}

}  // namespace

TEST(JSONReader, AgreesWithTheLibraryOnTrickyTexts) {
  // The rows carry no expected result, since the library decides each one. The integers straddle
  // the 64-bit limits: 18446744073709551615 is 2^64 - 1 and -9223372036854775808 is -2^63, and one
  // step further out neither fits. The reals do the same for double, where 1e308 is finite and
  // 1e309 is too large. The strings cover whole and broken surrogate pairs and the edges of
  // well-formed UTF-8.
  const std::string texts[] = {"0",
                               "-0",
                               "-0.0",
                               "01",
                               "-",
                               "-a",
                               "1.",
                               ".5",
                               "1.e5",
                               "1e",
                               "1e+",
                               "1E+2",
                               "1e-2",
                               "+1",
                               "18446744073709551615",
                               "18446744073709551616",
                               "-9223372036854775808",
                               "-9223372036854775809",
                               "123456789012345678901234567890",
                               "1e308",
                               "1e309",
                               "-1e309",
                               "1e-400",
                               "4.9e-324",
                               "2.2250738585072011e-308",
                               "0.1",
                               "3.14159265358979323846",
                               "true",
                               "false",
                               "null",
                               "tru",
                               "truex",
                               "nul",
                               "True",
                               R"("")",
                               R"("a\"b\\c\/d\b\f\n\r\t")",
                               R"("\u0041\u00e9\u20AC")",
                               R"("\uD83D\uDE00")",
                               R"("\uD83D")",
                               R"("\uD83Dx")",
                               R"("\uD83D\u0041")",
                               R"("\uDE00")",
                               R"("\u12")",
                               R"("\x")",
                               "\"\t\"",
                               "\"\x7F\"",
                               "\"\xC3\xA9\"",
                               "\"\xC0\x80\"",
                               "\"\xE0\x80\x80\"",
                               "\"\xED\x9F\xBF\"",
                               "\"\xED\xA0\x80\"",
                               "\"\xF0\x90\x80\x80\"",
                               "\"\xF4\x8F\xBF\xBF\"",
                               "\"\xF4\x90\x80\x80\"",
                               "\"\xF5\x80\x80\x80\"",
                               "\"\xC3\"",
                               "\"\xFF\"",
                               "\"abc",
                               "[]",
                               "[ ]",
                               "[1,]",
                               "[,1]",
                               "[1 2]",
                               "[[[]]]",
                               "[[]",
                               "]",
                               "{}",
                               "{ }",
                               R"({"a":1})",
                               R"({"a" : 1 , "b":[true,null]})",
                               R"({"a":1,})",
                               R"({"a"})",
                               R"({"a":})",
                               R"({1:2})",
                               R"({"a":1}})",
                               R"({"a":1,"a":2,"b":3,"a":4})",
                               R"({"k":[1,{"k":2,"k":{"x":1}}]})",
                               "\xEF\xBB\xBF{}",
                               "\xEF\xBB{}",
                               "\xEF\xBB\xBF",
                               " \xEF\xBB\xBF{}",
                               "{}\xEF\xBB\xBF",
                               " \t\n\r[1] \r\n",
                               "[1]\f",
                               "",
                               " ",
                               "[1]]",
                               "[1][2]",
                               "\"a\"\"b\"",
                               "/*c*/1"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    auto ours = ltr::parseJSON(std::string_view(text));
    auto theirs = libraryParse(text);
    // This has to end the test on a mismatch, because the lines below dereference both results.
    // Once it passes, an empty `ours` means an empty `theirs`, so one check before `continue`
    // guards both.
    ASSERT_EQ(ours.has_value(), theirs.has_value());
    EXPECT_EQ(readerAccepts(text), theirs.has_value());
    if (!ours) continue;
    EXPECT_EQ(ours->dump(), theirs->dump());  // kinds, order and values alike
    // dump() prints a signed and an unsigned 5 alike, so the kind of number needs its own check.
    // type() sees the outermost value only, so it tells number kinds apart just for bare numbers.
    EXPECT_EQ(ours->type(), theirs->type());
  }
}

// The s suffix gives each literal its full length. A plain character pointer would end at the
// first NUL, and the test would then run on a shorter text.
TEST(JSONReader, RefusesEveryTextHoldingANulByte) {
  using namespace std::string_literals;
  // The library stops at NUL and so took whatever follows it for nothing.
  for (const std::string& text :
       {"{}\0"s, "{}\0\0\0\0"s, "{}\0garbage"s, "[1,\0 2]"s, "\0"s, "\"a\0b\""s, "  \0{}"s}) {
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_FALSE(ltr::parseJSON(std::string_view(text)));
    EXPECT_FALSE(readerAccepts(text));
  }
  // An escaped NUL is text like any other.
  auto escaped = ltr::parseJSON(std::string_view(R"(["a\u0000b"])"));
  ASSERT_TRUE(escaped);
  // The length 3 is needed: built from the pointer alone, the expected string would stop at the
  // NUL and be "a".
  EXPECT_EQ((*escaped)[0].get<std::string>(), std::string("a\0b", 3));
}

TEST(JSONReader, RepeatedMembersKeepTheirFirstPlaceAndLastValue) {
  // Many members make the library's parser use its one-by-one search; ours
  // must give the same object from a merge done once.
  std::string text = "{";
  // Writes k0 to k199 once, then k0 to k99 again with the values 200 to 299.
  for (int i = 0; i < 300; ++i)
    text += "\"k" + std::to_string(i % 200) + "\":" + std::to_string(i) + ",";
  // Each turn of the loop leaves a comma behind, so one more member must close the object. It is
  // the 201st distinct name.
  text += "\"last\":[]}";
  auto ours = ltr::parseJSON(std::string_view(text));
  auto theirs = libraryParse(text);
  ASSERT_TRUE(ours && theirs);
  EXPECT_EQ(ours->dump(), theirs->dump());
  EXPECT_EQ(ours->size(), 201u);
  // k5 is written at i = 5 and again at i = 205.
  EXPECT_EQ((*ours)["k5"], 205);
}

TEST(JSONReader, TellsOffsetsAndDepth) {
  ltr::JSONReader reader(R"( [{"a": "x\ny"}, 12] )");
  EXPECT_EQ(reader.next(), ltr::JSONToken::BeginArray);
  EXPECT_EQ(reader.next(), ltr::JSONToken::BeginObject);
  // The offset stands just past the last token: the leading space, [ and { make 3 bytes.
  EXPECT_EQ(reader.offset(), 3u);
  EXPECT_EQ(reader.depth(), 2u);
  EXPECT_EQ(reader.next(), ltr::JSONToken::Key);
  EXPECT_EQ(reader.text(), "a");
  EXPECT_EQ(reader.next(), ltr::JSONToken::String);
  // text() gives the decoded string, with the two bytes of the escape turned into one newline. The
  // colon before it yielded no token.
  EXPECT_EQ(reader.text(), "x\ny");
  EXPECT_EQ(reader.next(), ltr::JSONToken::EndObject);
  // The offset counts source bytes, so the escape in "x\ny" counts as two.
  EXPECT_EQ(reader.offset(), 15u);
  EXPECT_EQ(reader.next(), ltr::JSONToken::Unsigned);
  EXPECT_EQ(reader.unsignedValue(), 12u);
  EXPECT_EQ(reader.next(), ltr::JSONToken::EndArray);
  EXPECT_EQ(reader.next(), ltr::JSONToken::End);
  // End repeats once it is reached.
  EXPECT_EQ(reader.next(), ltr::JSONToken::End);
}
