// The view when the world misbehaves: a careers index that comes and goes
// under a running show, and a media clock that stalls or runs backwards.

#include <cmath>

#include "fakes.hpp"
#include "support/collection_writer.hpp"
#include "support/games.hpp"

namespace ltr::test {
namespace {

const Dictionary kCareers = Dictionary::array({{{"key", "career/k"},
                                                {"name", "K. Night"},
                                                {"fide", ""},
                                                {"games", {2, 1}},
                                                {"aliases", {"Night, K."}}}});

Dictionary careerSettings() {
  Dictionary settings = stillSettings();
  settings["show"] = "career/k";
  return settings;
}

TEST_F(SaverTest, CareersThatComeAndGoNeverStopTheShow) {
  const std::filesystem::path careers = resources / "Data" / "Careers.json";
  std::filesystem::remove(careers);
  auto view = make({}, stillSettings());
  view->startAnimation();
  tick(*view, 0.1, 5);
  ASSERT_TRUE(view->player());

  // Without the index a career cannot be played; the view says so and
  // comes back with any playable preview.
  view->previewWithSettings(careerSettings());
  EXPECT_FALSE(view->player());
  EXPECT_EQ(caption->text, LTRScreenSaver::kNoCollectionMessage);
  tick(*view, 0.1, 5);
  EXPECT_FALSE(view->archive()->careers());  // asked again, still missing
  view->previewWithSettings(stillSettings());
  ASSERT_TRUE(view->player());

  // Back while the show runs: the next call opens it and the career plays.
  writeJSON(careers, kCareers);
  tick(*view, 0.1, 5);
  view->previewWithSettings(careerSettings());
  ASSERT_TRUE(view->player());
  EXPECT_EQ(view->player()->order(), (std::vector<std::uint64_t>{2, 1}));
  EXPECT_EQ(view->playbackStatus()["id"], "g2");

  // Gone again, or broken: the index already open plays on, through skips
  // and new shows alike.
  std::filesystem::remove(careers);
  std::uint64_t frames = view->frames();
  for (int i = 0; i < 4; ++i) {
    view->nextArtwork();
    tick(*view, 0.1, 3);
  }
  writeText(careers, "[{\"key\": ");
  view->resetShow();
  ASSERT_TRUE(view->player());
  EXPECT_EQ(view->player()->order(), (std::vector<std::uint64_t>{2, 1}));
  EXPECT_GT(view->frames(), frames);
}

TEST_F(SaverTest, AClockThatStallsOrRunsBackwardsMovesNothing) {
  auto view = make({}, Dictionary{{"show", "all"}, {"shuffle", false}, {"draw", 4}, {"hold", 3}});
  view->startAnimation();
  tick(*view, 0.1, 3);
  const double elapsed = view->player()->elapsed();
  ASSERT_NEAR(elapsed, 0.3, 1e-9);

  // Stalled: ticks come, no time passes; the moving camera still draws.
  std::uint64_t frames = view->frames();
  tick(*view, 0.0, 50);
  EXPECT_EQ(view->player()->elapsed(), elapsed);
  EXPECT_GT(view->frames(), frames);

  // Backwards, by a little and by a lot: nothing moves, nothing jumps later.
  for (double back : {-0.02, -3600.0}) {
    SCOPED_TRACE(back);
    const double before = view->player()->elapsed();
    tick(*view, back);
    EXPECT_EQ(view->player()->elapsed(), before);
    tick(*view, 0.05, 2);  // time runs forward again from where it went
    EXPECT_NEAR(view->player()->elapsed(), before + 0.1, 1e-9);
  }

  // And the show goes on: drawing, holding, the next game.
  tick(*view, 0.1, 80);
  EXPECT_EQ(view->playbackStatus()["id"], "g1");
  EXPECT_TRUE(std::isfinite(view->player()->elapsed()));
}

}  // namespace
}  // namespace ltr::test
