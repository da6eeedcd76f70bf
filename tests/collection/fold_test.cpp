/*
 * Checks foldedTokens, which turns a name into lower-case tokens without accents, through tables
 * of texts and expected tokens. Punctuation, white space, symbols and ill-formed bytes separate
 * tokens, while combining accents vanish without splitting a word.
 */
#include "collection/fold.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Tokens = std::vector<std::string>;

TEST(Fold, FoldsAndSplitsNames) {
  // Folding can change the length, as ß becomes "ss" and the ligature ﬁ becomes "fi". A final ς
  // folds to σ, so a Greek word matches whatever its last letter's form. The iota below a letter
  // becomes a full ι instead of vanishing.
  struct Case {
    const char* text;
    Tokens tokens;
  } cases[] = {
      {"Zoë Ångström-Lé", {"zoe", "angstrom", "le"}},
      {"D'Arcy-Vane, T.", {"d", "arcy", "vane", "t"}},
      {"Dortsen, Émile", {"dortsen", "emile"}},
      {"ÉMILE", {"emile"}},
      {"", {}},
      {"  -- ,. ", {}},
      {"—", {}},
      {"R2D2 vs. 4K\tx\ny", {"r2d2", "vs", "4k", "x", "y"}},
      {"9990001", {"9990001"}},
      {"O’Neil", {"o", "neil"}},
      {"Jean\u00A0Paul", {"jean", "paul"}},       // no-break space separates
      {"STRAẞE Straße", {"strasse", "strasse"}},  // full case folding
      {"ﬁsh", {"fish"}},
      {"İstanbul", {"istanbul"}},
      {"Ø Łódź", {"ø", "łodz"}},  // letters without a decomposition stay
      {"♞Knight★2", {"knight", "2"}},
      {"Пётр Соколов-Й", {"петр", "соколов", "и"}},
      {"Ἀλέξης ΠΑΠΑΔΌΠΟΥΛΟΣ", {"αλεξησ", "παπαδοπουλοσ"}},
      {"ᾳ α\u0345", {"αι", "αι"}},
      {"李小龍 ٣٤", {"李小龍", "٣٤"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ltr::foldedTokens(c.text), c.tokens) << c.text;
}

TEST(Fold, SeparateMarksFoldLikePrecomposedLetters) {
  struct Case {
    const char* composed;
    const char* decomposed;
  } cases[] = {
      {"Zoë Ångström-Lé", "Zoe\u0308 A\u030Angstro\u0308m-Le\u0301"},
      {"ÉMILE", "E\u0301MILE"},
      {"Пётр", "П\u0435\u0308тр"},
      {"Ἀλέξης", "\u0391\u0313λ\u03B5\u0301ξης"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ltr::foldedTokens(c.composed), ltr::foldedTokens(c.decomposed)) << c.composed;
  EXPECT_EQ(ltr::foldedTokens("\u0301\u0308"), Tokens{});
  // Marks with no letter give no token at all, as the line before shows.
  EXPECT_EQ(ltr::foldedTokens("a\u0301b"), Tokens{"ab"});  // a mark joins, never splits
}

TEST(Fold, IllFormedBytesSeparate) {
  // Some literals are written in two pieces because a \x escape takes in every hex digit after it:
  // "\xFFcd" would be one escape, not a byte and two letters.
  struct Case {
    std::string text;
    Tokens tokens;
  } cases[] = {
      {"ab\xFF"
       "cd",
       {"ab", "cd"}},
      {"\xC3", {}},
      {"dort\xE2\x82", {"dort"}},
      {"a\xC0\xAF"
       "b",
       {"a", "b"}},                    // overlong '/'
      {"x\xED\xA0\x80y", {"x", "y"}},  // an encoded surrogate
      {std::string("n\0m", 3), {"n", "m"}},
      {"é\xFE\xFF"
       "é",
       {"e", "e"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ltr::foldedTokens(c.text), c.tokens) << c.text;
}

// Plain ASCII takes a shorter way; a non-ASCII letter beside it must not
// change how the ASCII part folds.
TEST(Fold, AsciiFoldsAlikeBesideOtherText) {
  for (const char* ascii : {"D'Arcy-Vane, T.", "R2D2 vs. 4K", "~!@#$%^&*()_+{}|:\"<>?`-=[]\\;',./",
                            "ABCXYZ abcxyz 0189"}) {
    Tokens expected = ltr::foldedTokens(ascii);
    // The space before é ends the last ASCII token, so é adds exactly one token, "e".
    expected.push_back("e");
    EXPECT_EQ(ltr::foldedTokens(std::string(ascii) + " é"), expected) << ascii;
  }
}
