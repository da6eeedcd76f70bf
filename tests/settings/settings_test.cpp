/*
 * Checks how raw settings, a JSON-like Dictionary, become the typed fields of ShowSettings. Fields
 * that may be absent come back as empty optionals, while hold, shuffle and captions have a value
 * even when nothing is stored. The last test covers the check that decides whether an imported
 * list of ids is passed on.
 */
#include "settings/settings.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "settings/table.hpp"

using ltr::Camera;
using ltr::Dictionary;
using ltr::Look;
using ltr::Shape;

TEST(ShowSettings, TheDefaultsReadAsTheTableSaysAndNothingStoredReadsTheSame) {
  // The empty object stands for nothing stored. Shape, style and draw are 0 in the defaults and
  // read as unset, so 0 and a missing member mean the same.
  for (const Dictionary& settings : {ltr::defaultSettings(), Dictionary::object()}) {
    SCOPED_TRACE(settings.dump());
    const ltr::ShowSettings s = ltr::showSettings(settings);
    EXPECT_EQ(s.camera, Camera::Cinematic);
    EXPECT_FALSE(s.shape);
    EXPECT_FALSE(s.look);
    EXPECT_FALSE(s.draw);
    EXPECT_EQ(s.hold, 12);
    EXPECT_TRUE(s.shuffle);
    EXPECT_FALSE(s.captions);
    EXPECT_FALSE(s.customIDs);
  }
  // The show is where the two differ: the defaults name "all", an empty object leaves it unset.
  EXPECT_EQ(ltr::showSettings(ltr::defaultSettings()).show, "all");
  EXPECT_FALSE(ltr::showSettings(Dictionary::object()).show);
}

TEST(ShowSettings, ValuesAreReadOnceIntoTheirTypes) {
  const ltr::ShowSettings s = ltr::showSettings(Dictionary{{"show", "career/ann"},
                                                           {"camera", 1},
                                                           {"shape", 4},
                                                           {"style", 2.5},
                                                           {"draw", 300},
                                                           {"hold", true},
                                                           {"captions", 1}});
  EXPECT_EQ(s.show, "career/ann");
  EXPECT_EQ(s.camera, Camera::Orbit);
  EXPECT_EQ(s.shape, Shape::Rounded);
  EXPECT_EQ(s.look, Look::Wire);
  EXPECT_EQ(s.draw, 300);
  EXPECT_EQ(s.hold, 12);    // true is 1 second: not one a user chooses
  EXPECT_FALSE(s.shuffle);  // a chosen show plays in order unless told
  EXPECT_TRUE(s.captions);
  // Not limited: the artwork draws any other mode as Still.
  EXPECT_EQ(static_cast<std::int64_t>(ltr::showSettings(Dictionary{{"camera", -4}}).camera), -4);
  // NaN must not reach a conversion to an integer, which C++ leaves undefined; draw reads as unset
  // instead.
  const double NaN = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(ltr::showSettings(Dictionary{{"draw", NaN}, {"hold", NaN}}).draw);
  EXPECT_EQ(ltr::showSettings(Dictionary{{"hold", 600}}).hold, 600);
}

TEST(ShowSettings, OnlyAWellFormedImportIsTaken) {
  const Dictionary ids = {"g1", "g2"};
  EXPECT_EQ(ltr::showSettings(Dictionary{{"custom", {{"name", "Mine"}, {"ids", ids}}}}).customIDs,
            ids);
  EXPECT_TRUE(ltr::isWellFormedCustom({{"name", "x"}, {"ids", Dictionary::array()}}));
  // Each value breaks one rule: no name, a name that is a number, ids that are a string, and two
  // that are not objects.
  for (const Dictionary& custom :
       {Dictionary{{"ids", ids}}, Dictionary{{"name", 3}, {"ids", ids}},
        Dictionary{{"name", "Mine"}, {"ids", "g1"}}, Dictionary::array(), Dictionary("custom")}) {
    SCOPED_TRACE(custom.dump());
    EXPECT_FALSE(ltr::isWellFormedCustom(custom));
    EXPECT_FALSE(ltr::showSettings(Dictionary{{"custom", custom}}).customIDs);
  }
}
