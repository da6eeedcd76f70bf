/*
 * Checks how LTRReadShow turns the bytes of a show file into a settings Dictionary, or refuses the
 * file as a whole. Small helpers build the text from one valid file by adding, replacing or
 * dropping a member, so a failing case points at the member it changed. A long table settles what
 * is accepted, and further tests fix the limits on size and number of ids. The rest compare the
 * result: name and ids move under "custom", and the presentation members become settings with
 * other keys and number kinds.
 */
#include "settings/show.hpp"

#include <gtest/gtest.h>

#include <string>

using ltr::Dictionary;

namespace {

// Passes the length along with the pointer, so NUL bytes inside the text reach the reader. The
// span borrows the caller's text, which has to outlive the call.
std::optional<Dictionary> read(std::string_view text) {
  return LTRReadShow(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// A complete, valid presentation. The cases spoil or drop one member at a time, which shows that
// each tested member is required.
Dictionary presentation() {
  return {{"hold", 12},       {"duration", 0}, {"captions", true},     {"shuffle", true},
          {"minimal", false}, {"vary", true},  {"camera", "Cinematic"}};
}

// The smallest file that is accepted: four members and no presentation.
Dictionary show() {
  return {{"format", "lumitrace"}, {"version", 1}, {"name", "Sample"}, {"ids", {"a-1_B"}}};
}

// Adds the member if the valid file lacks it, as with "extra" or "presentation", and otherwise
// replaces its value.
std::string with(const std::string& key, const Dictionary& value) {
  Dictionary file = show();
  file[key] = value;
  return file.dump();
}

std::string without(const std::string& key) {
  Dictionary file = show();
  file.erase(key);
  return file.dump();
}

// Changes one member inside the presentation and wraps it in an otherwise valid file. A discarded
// value means the member is left out.
std::string withPresentation(const std::string& key, const Dictionary& value) {
  Dictionary p = presentation();
  if (value.is_discarded())
    p.erase(key);
  else
    p[key] = value;
  return with("presentation", p);
}

// Marks a member to be removed. Null cannot do this, because a member that is present but null is
// a case of its own ("vary null").
const Dictionary Missing = Dictionary(Dictionary::value_t::discarded);

// The ids g0, g1 and so on are all different, so a refusal comes from their number and not from
// the rule against duplicates.
std::string ids(std::size_t count) {
  Dictionary list = Dictionary::array();
  for (std::size_t i = 0; i < count; ++i) list.push_back("g" + std::to_string(i));
  return with("ids", list);
}

// Repeats a piece of several bytes, which the count constructor of std::string cannot do.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

}  // namespace

TEST(ReadShow, AcceptsOrRejectsWholeFiles) {
  struct Case {
    const char* what;
    std::string text;
    bool passes;
  };
  // The name limit counts UTF-16 units, not bytes or code points: 80 euro signs take 240 bytes and
  // pass, while 41 emoji of two units each make 82 and fail. Numbers count by value, so version
  // 1.0 and hold 12.0 pass, but a boolean never stands in for a number nor a number for a boolean.
  // The deep nesting and the broken escapes are written as raw text because they have to reach the
  // reader exactly as spelled.
  const Case cases[] = {
      {"minimal valid file", show().dump(), true},
      {"empty data", "", false},
      {"not JSON", "lumitrace", false},
      {"trailing garbage", show().dump() + " x", false},
      {"top-level array", "[" + show().dump() + "]", false},
      {"top-level string", "\"lumitrace\"", false},
      {"unknown members are ignored", with("extra", {{"x", nullptr}}), true},
      {"however deep they nest",
       R"({"format": "lumitrace", "version": 1, "name": "N", "ids": ["a"], "extra": )" +
           repeat("[", 100000) + repeat("]", 100000) + "}",
       true},

      {"format missing", without("format"), false},
      {"format in another case", with("format", "Lumitrace"), false},
      {"format not a string", with("format", 1), false},

      {"version 1.0", with("version", 1.0), true},
      {"version true", with("version", true), false},
      {"version \"1\"", with("version", "1"), false},
      {"version 2", with("version", 2), false},
      {"version 1.5", with("version", 1.5), false},
      {"version missing", without("version"), false},

      {"name of 80 characters", with("name", std::string(80, 'n')), true},
      {"name of 81 characters", with("name", std::string(81, 'n')), false},
      {"name of 80 three-byte characters", with("name", repeat("\u20AC", 80)), true},
      {"name of 81 three-byte characters", with("name", repeat("\u20AC", 81)), false},
      {"name of 40 astral characters (80 units)", with("name", repeat("\U0001F600", 40)), true},
      {"name of 41 astral characters (82 units)", with("name", repeat("\U0001F600", 41)), false},
      {"empty name", with("name", ""), false},
      {"name of only spaces", with("name", "   "), false},
      {"name of only separators", with("name", "\u00A0\u2003\u2028"), false},
      {"name with a tab inside", with("name", "a\tb"), false},
      {"name with a line break inside", with("name", "a\nb"), false},
      {"name with NEL inside", with("name", "a\u0085b"), false},
      {"name with a format character", with("name", "a\u200Bb"), false},
      {"name with an escaped NUL",
       R"({"format":"lumitrace","version":1,"name":"a\u0000b","ids":["a"]})", false},
      {"name with a lone surrogate escape",
       R"({"format":"lumitrace","version":1,"name":"a\ud800","ids":["a"]})", false},
      {"name with invalid UTF-8",
       "{\"format\":\"lumitrace\",\"version\":1,\"name\":\"a\xC3\x28\",\"ids\":[\"a\"]}", false},
      {"name not a string", with("name", 5), false},
      {"name missing", without("name"), false},

      {"ids empty", with("ids", Dictionary::array()), false},
      {"ids not an array", with("ids", "a"), false},
      {"ids missing", without("ids"), false},
      {"id of 96 characters", with("ids", {std::string(96, 'x')}), true},
      {"id of 97 characters", with("ids", {std::string(97, 'x')}), false},
      {"empty id", with("ids", {"a", ""}), false},
      {"id with a space", with("ids", {"a b"}), false},
      {"id with an accented letter", with("ids", {"caf\u00E9"}), false},
      {"id not a string", with("ids", {"a", 1}), false},
      {"same id twice", with("ids", {"a", "b", "a"}), false},
      {"ids that differ only in case", with("ids", {"a", "A"}), true},

      {"full presentation", with("presentation", presentation()), true},
      {"unknown presentation members are ignored", withPresentation("extra", 1), true},
      {"presentation {}", with("presentation", Dictionary::object()), false},
      {"presentation null", with("presentation", nullptr), false},
      {"presentation an array", with("presentation", Dictionary::array()), false},
      {"hold 12.0", withPresentation("hold", 12.0), true},
      {"hold 13", withPresentation("hold", 13), false},
      {"hold true", withPresentation("hold", true), false},
      {"hold \"12\"", withPresentation("hold", "12"), false},
      {"hold missing", withPresentation("hold", Missing), false},
      {"duration 300", withPresentation("duration", 300), true},
      {"duration 12", withPresentation("duration", 12), false},
      {"duration false", withPresentation("duration", false), false},
      {"duration missing", withPresentation("duration", Missing), false},
      {"captions as the number 1", withPresentation("captions", 1), false},
      {"shuffle as a string", withPresentation("shuffle", "true"), false},
      {"minimal missing", withPresentation("minimal", Missing), false},
      {"vary null", withPresentation("vary", nullptr), false},
      {"camera Still", withPresentation("camera", "Still"), true},
      {"camera in lower case", withPresentation("camera", "orbit"), false},
      {"camera as a number", withPresentation("camera", 1), false},
      {"camera missing", withPresentation("camera", Missing), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(read(c.text).has_value(), c.passes);
  }
  // No data at all is refused just like empty data.
  EXPECT_FALSE(LTRReadShow(std::nullopt));
}

TEST(ReadShow, SizeLimitIsExactly3MiB) {
  const std::size_t limit = 3 * 1024 * 1024;
  std::string text = show().dump();
  // Spaces after the closing brace are legal JSON, so the padding changes the size and nothing
  // else. At 3145728 bytes the text passes, and one more space makes it fail.
  text.resize(limit, ' ');
  EXPECT_TRUE(read(text));
  text.push_back(' ');
  EXPECT_FALSE(read(text));
}

// The ids take about 0.9 MB as text, well under the size limit, so the refusal of 100001 comes
// from the count.
TEST(ReadShow, TakesAtMost100000IDs) {
  auto result = read(ids(100000));
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)["custom"]["ids"].size(), 100000u);
  EXPECT_FALSE(read(ids(100001)));
}

TEST(ReadShow, WithoutPresentationSelectsTheShowUnshuffled) {
  // The members are in another order than in the result, and the name has spaces at both ends. The
  // comparison of dumped text shows that the name is not trimmed, that the ids keep their order
  // and that the result has a fixed member order.
  auto result = read(R"({"ids":["b","a"],"name":"  Two words ","format":"lumitrace","version":1})");
  ASSERT_TRUE(result);
  EXPECT_EQ(
      result->dump(),
      R"({"custom":{"name":"  Two words ","ids":["b","a"]},"show":"custom","shuffle":false})");
}

TEST(ReadShow, PresentationBecomesSettingsOfTheirKinds) {
  // Duration comes back as "draw". Minimal turns the captions off although they are requested, and
  // with vary false both shape and style become 1.
  Dictionary p = {{"hold", 12.0},    {"duration", 0}, {"captions", true}, {"shuffle", true},
                  {"minimal", true}, {"vary", false}, {"camera", "Orbit"}};
  auto result = read(with("presentation", p));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->dump(),
            R"({"custom":{"name":"Sample","ids":["a-1_B"]},"show":"custom","shuffle":true,)"
            R"("camera":1,"hold":12.0,"draw":0,"captions":0,"shape":1,"style":1})");
  // The dumped text shows 1 for a signed and an unsigned number alike, so the kinds are checked
  // apart from it.
  EXPECT_TRUE((*result)["camera"].is_number_unsigned());
  EXPECT_TRUE((*result)["hold"].is_number_float());
  for (const char* key : {"captions", "shape", "style"}) {
    SCOPED_TRACE(key);
    // is_number_integer() is also true for unsigned numbers, so the second half is needed to prove
    // a signed one.
    EXPECT_TRUE((*result)[key].is_number_integer() && !(*result)[key].is_number_unsigned());
  }
}

TEST(ReadShow, CaptionsNeedMinimalOffAndVaryLeavesBothToEachGame) {
  struct Case {
    bool captions, minimal, vary;
    int expectCaptions, expectShapeAndStyle;
  };
  // Captions come out as 1 only for captions without minimal: the second row asks for both and
  // gets 0. Shape and style depend on vary alone, 0 when it is true and 1 when it is false.
  const Case cases[] = {
      {true, false, true, 1, 0},
      {true, true, true, 0, 0},
      {false, false, false, 0, 1},
      {false, true, false, 0, 1},
  };
  for (const auto& c : cases) {
    Dictionary p = presentation();
    p["captions"] = c.captions;
    p["minimal"] = c.minimal;
    p["vary"] = c.vary;
    p["camera"] = "Still";
    p["hold"] = 300;
    auto result = read(with("presentation", p));
    ASSERT_TRUE(result);
    SCOPED_TRACE(p.dump());
    EXPECT_EQ((*result)["captions"], c.expectCaptions);
    EXPECT_EQ((*result)["shape"], c.expectShapeAndStyle);
    EXPECT_EQ((*result)["style"], c.expectShapeAndStyle);
    EXPECT_EQ((*result)["camera"], 2u);
    EXPECT_EQ((*result)["hold"], 300);
  }
}

TEST(ReadShow, RefusesNulPaddingAndWhatFollowsANul) {
  using namespace std::string_literals;
  // Accepted by itself first, so that the refusals below can only come from the bytes appended to
  // it.
  const std::string valid = show().dump();
  ASSERT_TRUE(read(valid));
  // The s suffix matters: a plain literal would end at its first NUL and append nothing. The last
  // text has a space before the NUL, so the NUL is met after whitespace too.
  for (const std::string& text :
       {valid + "\0"s, valid + "\0\0\0\0"s, valid + "\0"s + "garbage", valid + " \0{"s})
    EXPECT_FALSE(read(text)) << testing::PrintToString(text);
}

TEST(ReadShow, RepeatedMembersCountWithTheirLastValue) {
  // As a parsed document holds them: the first of two "ids" may break the rules.
  auto result = read(R"({"format":"x","format":"lumitrace","version":1,"name":"N",)"
                     R"("ids":["a","a"," "],"ids":["b","c"],"presentation":null,)"
                     R"("presentation":{"hold":3,"hold":12,"duration":0,"captions":true,)"
                     R"("shuffle":true,"minimal":false,"vary":true,"camera":"Orbit"}})");
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)["custom"]["ids"], Dictionary({"b", "c"}));
  EXPECT_EQ((*result)["hold"], 12);
  EXPECT_EQ((*result)["camera"], 1u);
  // The same rule the other way round: a good first "ids" does not help when the last one is
  // empty.
  EXPECT_FALSE(read(R"({"format":"lumitrace","version":1,"name":"N","ids":["b"],"ids":[]})"));
  EXPECT_FALSE(read(R"({"format":"lumitrace","version":1,"name":"N","ids":["b"],)"
                    R"("presentation":{},"presentation":7})"));
}
