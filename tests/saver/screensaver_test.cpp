// The view: start-up and failure captions, the tick, drawing and the still
// picture, the caption's rule and layout, and the system's changes.

#include <cmath>

#include "fakes.hpp"
#include "support/allocations.hpp"
#include "support/collection_writer.hpp"
#include "support/games.hpp"

namespace ltr::test {
namespace {

using Options = ViewOptions;

TEST_F(SaverTest, FailureCaptionsSayWhyAndTicksDoNothing) {
  struct Case {
    const char* name;
    Options options;
    const char* message;
  };
  const Case cases[] = {
      {"no renderer",
       {.preview = false, .gpu = false, .collection = true},
       "Lumitrace requires OpenGL 3.3."},
      {"no renderer, preview",
       {.preview = true, .gpu = false, .collection = true},
       "Lumitrace requires OpenGL 3.3."},
      {"no collection",
       {.preview = false, .gpu = true, .collection = false},
       "Lumitrace · Game collection unavailable"},
      {"neither",
       {.preview = false, .gpu = false, .collection = false},
       "Lumitrace requires OpenGL 3.3."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto view = make(c.options);
    ASSERT_TRUE(view);
    EXPECT_EQ(caption->text, c.message);
    EXPECT_FALSE(caption->hidden);
    EXPECT_EQ(caption->opacity, 1.0);
    EXPECT_EQ(view->surface() != nullptr, c.options.gpu);
    view->startAnimation();
    tick(*view, 0.1, 10);
    view->nextArtwork();
    EXPECT_EQ(view->frames(), 0u);
    EXPECT_EQ(caption->text, c.message);
    EXPECT_FALSE(caption->hidden);
    view->layout();
    EXPECT_EQ(caption->fontSize, 22);
    view->stopAnimation();
  }
}

TEST_F(SaverTest, FailureMessageReplacesAFadingCaptionAtFullOpacity) {
  auto view = make({}, Dictionary{{"show", "all"}, {"captions", true}});
  view->player()->advance(4.5);
  view->updateCaption();
  EXPECT_DOUBLE_EQ(caption->opacity, 0.5);
  view->previewWithSettings(Dictionary{{"show", "custom"}});  // nothing playable
  EXPECT_FALSE(view->player());
  EXPECT_EQ(caption->text, "Lumitrace · The chosen show is not in this collection");
  EXPECT_EQ(caption->opacity, 1.0);
  EXPECT_EQ(view->playbackStatus()["ready"], 0);
}

TEST_F(SaverTest, AShowThisCollectionDoesNotHoldIsNamedAsSuch) {
  // The collection opens and plays; only the chosen show is not in it.
  writeJSON(resources / "Data" / "Careers.json", Dictionary::array({{{"key", "career/k"},
                                                                     {"name", "K. Night"},
                                                                     {"fide", ""},
                                                                     {"games", {2, 1}},
                                                                     {"aliases", {"Night, K."}}}}));
  struct Case {
    const char* name;
    Dictionary settings;
    const char* message;
  };
  const Case cases[] = {
      {"career of another collection",
       {{"show", "career/someone-elsewhere"}},
       "Lumitrace · The chosen show is not in this collection"},
      {"import of games held elsewhere",
       {{"show", "custom"}, {"custom", {{"name", "Elsewhere"}, {"ids", {"x1", "x2"}}}}},
       "Lumitrace · The chosen show is not in this collection"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto view = make({}, c.settings);
    ASSERT_TRUE(view->archive());
    EXPECT_FALSE(view->player());
    EXPECT_EQ(caption->text, c.message);
    EXPECT_FALSE(caption->hidden);
    view->previewWithSettings(Dictionary{{"show", "all"}});
    EXPECT_TRUE(view->player());  // the whole collection plays
  }
  auto missing = make({.collection = false});
  EXPECT_EQ(caption->text, "Lumitrace · Game collection unavailable");
  EXPECT_EQ(missing->collectionProblem(), "no such folder");
}

// The catalogues are read by the runner; meanwhile the view ticks and
// answers with the picture it has, and only the newest show asked for is made.
TEST_F(SaverTest, ShowsAreReadAwayFromTheTickAndTheNewestOneWins) {
  writeJSON(resources / "Data" / "Careers.json", Dictionary::array({{{"key", "career/k"},
                                                                     {"name", "K. Night"},
                                                                     {"fide", ""},
                                                                     {"games", {2, 1}},
                                                                     {"aliases", {"Night, K."}}}}));
  HeldReadings readings;
  auto view = make({.runner = readings.runner()});
  readings.finish(0);  // the collection's opening
  ASSERT_EQ(readings.held.size(), 1u);
  EXPECT_TRUE(view->showPending());
  EXPECT_FALSE(view->player());
  EXPECT_EQ(caption->text, "");  // no failure message while the show is read
  view->startAnimation();
  tick(*view, 0.1);
  readings.finish(0);
  ASSERT_TRUE(view->player());
  EXPECT_FALSE(view->showPending());
  LTRPlayer* whole = view->player();
  EXPECT_EQ(whole->count(), 3u);

  view->previewWithSettings(Dictionary{{"show", "career/k"}, {"shuffle", false}});
  view->previewWithSettings(
      Dictionary{{"show", "custom"}, {"custom", {{"name", "Elsewhere"}, {"ids", {"x1"}}}}});
  ASSERT_EQ(readings.held.size(), 2u);
  std::uint64_t frames = view->frames();
  tick(*view, 0.1, 5);
  view->nextArtwork();
  tick(*view, 0.1);
  EXPECT_GT(view->frames(), frames);  // the previous show goes on
  EXPECT_EQ(view->player(), whole);
  EXPECT_EQ(view->playbackStatus()["ready"], 1);

  readings.finish(0);  // the career, superseded by the import
  EXPECT_EQ(view->player(), whole);
  EXPECT_TRUE(view->showPending());
  readings.finish(0);
  EXPECT_FALSE(view->player());
  EXPECT_EQ(caption->text, "Lumitrace · The chosen show is not in this collection");

  view->previewWithSettings(Dictionary{{"show", "career/k"}, {"shuffle", false}});
  readings.finish(0);
  ASSERT_TRUE(view->player());
  EXPECT_EQ(view->player()->order(), (std::vector<std::uint64_t>{2, 1}));

  // A view gone before its reading ends takes no result.
  view->previewWithSettings(Dictionary{{"show", "all"}});
  view.reset();
  readings.finish(0);
}

// The collection is opened by the runner too: until it is open the view
// ticks and answers with nothing shown and no message, makes no sheet, and
// reads no show; then the show in effect is read and plays.
TEST_F(SaverTest, TheCollectionOpensAwayFromTheTickAndThenPlaysTheShowInEffect) {
  std::vector<std::pair<bool, std::string>> opened;
  auto note = [&](bool ok, const std::string& problem) { opened.emplace_back(ok, problem); };
  using Opened = std::vector<std::pair<bool, std::string>>;
  HeldReadings readings;
  auto view = make({.runner = readings.runner(), .collectionOpened = note});
  ASSERT_EQ(readings.held.size(), 1u);
  EXPECT_TRUE(view->collectionPending());
  EXPECT_FALSE(view->archive());
  EXPECT_TRUE(view->showPending());
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(caption->text, "");
  view->startAnimation();
  tick(*view, 0.1, 3);
  view->nextArtwork();
  EXPECT_EQ(view->frames(), 0u);
  EXPECT_EQ(view->playbackStatus()["ready"], 0);
  EXPECT_FALSE(view->configureSheet());
  EXPECT_TRUE(sheets.empty());
  view->previewWithSettings(
      Dictionary{{"show", "custom"}, {"custom", {{"name", "Two"}, {"ids", {"g2", "g0"}}}}});
  ASSERT_EQ(readings.held.size(), 1u);  // no show is read before the collection is open

  readings.finish(0);
  EXPECT_FALSE(view->collectionPending());
  ASSERT_TRUE(view->archive());
  EXPECT_EQ(opened, (Opened{{true, ""}}));
  ASSERT_EQ(readings.held.size(), 1u);  // the previewed show's order
  readings.finish(0);
  ASSERT_TRUE(view->player());
  EXPECT_EQ(view->player()->order(), (std::vector<std::uint64_t>{2, 0}));
  tick(*view, 0.1);
  EXPECT_GT(view->frames(), 0u);
  EXPECT_TRUE(view->configureSheet());

  // A collection that does not open is named once the opening has ended,
  // on the runner as in the call.
  opened.clear();
  auto missing = make({.collection = false, .runner = readings.runner(), .collectionOpened = note});
  EXPECT_EQ(caption->text, "");
  readings.finish(0);
  EXPECT_TRUE(readings.held.empty());
  EXPECT_EQ(opened, (Opened{{false, "no such folder"}}));
  EXPECT_EQ(missing->collectionProblem(), "no such folder");
  EXPECT_EQ(caption->text, "Lumitrace · Game collection unavailable");
  opened.clear();
  make({.collection = false, .collectionOpened = note});
  EXPECT_EQ(opened, (Opened{{false, "no such folder"}}));

  // A view gone before its collection opens takes nothing.
  auto gone = make({.runner = readings.runner(), .collectionOpened = note});
  gone.reset();
  readings.finish(0);
  EXPECT_TRUE(readings.held.empty());
  EXPECT_EQ(opened.size(), 1u);
}

TEST_F(SaverTest, PreviewTicksAtFifteenAndFullScreenAtThirty) {
  auto full = make({.preview = false});
  EXPECT_DOUBLE_EQ(host.interval, 1.0 / 30);
  auto preview = make({.preview = true});
  EXPECT_DOUBLE_EQ(host.interval, 1.0 / 15);
  EXPECT_TRUE(preview->hasConfigureSheet());
  EXPECT_TRUE(full->hasConfigureSheet());
}

TEST_F(SaverTest, ATickNeverMovesTheShowMoreThanATenthAndAHalf) {
  auto view = make({}, stillSettings());
  view->startAnimation();
  tick(*view, 2.0);
  EXPECT_NEAR(view->player()->elapsed(), 0.12, 1e-9);
  tick(*view, 0.05);
  EXPECT_NEAR(view->player()->elapsed(), 0.17, 1e-9);
}

TEST_F(SaverTest, PauseCountsNoTimeAndResumesWithoutAJump) {
  auto view = make({}, stillSettings());
  view->startAnimation();
  tick(*view, 0.1);
  view->togglePlayback();
  int draws = surface->draws;
  tick(*view, 0.1, 20);
  EXPECT_NEAR(view->player()->elapsed(), 0.1, 1e-9);
  EXPECT_EQ(surface->draws, draws);
  view->togglePlayback();
  tick(*view, 0.05);
  EXPECT_NEAR(view->player()->elapsed(), 0.15, 1e-9);
}

TEST_F(SaverTest, StartTwiceDrawsOnceAndStopThenStartContinuesTheShow) {
  auto view = make({}, stillSettings());
  view->startAnimation();
  clock += 0.05;
  view->startAnimation();
  EXPECT_EQ(host.starts, 1);
  EXPECT_EQ(surface->draws, 1);
  EXPECT_EQ(view->frames(), 1u);
  tick(*view, 0.0);  // the clock was taken at the first start only
  EXPECT_NEAR(view->player()->elapsed(), 0.05, 1e-9);
  view->stopAnimation();
  EXPECT_EQ(host.stops, 1);
  EXPECT_EQ(surface->releases, 1);
  clock += 60;
  tick(*view, 0.1);  // not running: nothing moves
  EXPECT_NEAR(view->player()->elapsed(), 0.05, 1e-9);
  view->startAnimation();
  tick(*view, 0.1);
  EXPECT_NEAR(view->player()->elapsed(), 0.15, 1e-9);
}

TEST_F(SaverTest, DrawingCommitsAFrameOnlyWhenItCan) {
  auto view = make({}, stillSettings());
  EXPECT_EQ(drawable.presents, 0);
  view->nextArtwork();  // not running
  EXPECT_EQ(view->frames(), 0u);
  view->startAnimation();
  EXPECT_EQ(view->frames(), 1u);
  EXPECT_EQ(drawable.presents, 1);
  surface->window = false;
  tick(*view, 0.1);
  surface->window = true;
  surface->rect = LTRRect{0, 0, 0, 200};
  tick(*view, 0.1);
  surface->rect = LTRRect{0, 0, 320, 200};
  surface->hasDrawable = false;
  tick(*view, 0.1);
  EXPECT_EQ(view->frames(), 1u);
  surface->hasDrawable = true;
  tick(*view, 0.1);
  EXPECT_EQ(view->frames(), 2u);
  EXPECT_EQ(drawable.presents, 2);
}

// The frame is the player's scene on the surface's target: the outgoing
// artwork first while a cross-fade runs, each at its weight.
TEST_F(SaverTest, AFrameDrawsWhatThePlayerShowsOnTheSurfacesTarget) {
  auto view = make(
      {}, Dictionary{{"show", "all"}, {"shuffle", false}, {"camera", 2}, {"draw", 4}, {"hold", 3}});
  view->startAnimation();
  ASSERT_EQ(lastDraws.size(), 1u);
  EXPECT_EQ(lastDraws[0].artwork, view->player()->current());
  EXPECT_EQ(lastDraws[0].record.look.z, 1.0f);
  EXPECT_EQ(lastTarget.width, 320);
  EXPECT_EQ(lastTarget.height, 200);
  EXPECT_EQ(lastTarget.device, &noContext);

  tick(*view, 0.1, 74);  // 0.4 s into the next game
  const LTRPlayer& player = *view->player();
  ASSERT_TRUE(player.previous());
  ASSERT_EQ(lastDraws.size(), 2u);
  EXPECT_EQ(lastDraws[0].artwork, player.previous());
  EXPECT_EQ(lastDraws[1].artwork, player.current());
  ASSERT_GT(player.mix(), 0.0f);
  ASSERT_LT(player.mix(), 1.0f);
  EXPECT_FLOAT_EQ(lastDraws[1].record.look.z, player.mix());
  EXPECT_FLOAT_EQ(lastDraws[0].record.look.z, 1 - player.mix());
  EXPECT_EQ(lastDraws[1].record.progress.z, player.currentFrame().progress.z);
}

TEST_F(SaverTest, StillPictureIsNotRedrawnUntilTheNextArtwork) {
  Dictionary settings = stillSettings();
  settings["hold"] = 3;
  auto view = make({}, settings);
  view->startAnimation();
  tick(*view, 0.1, 79);  // 7.9 s: still drawing, every tick draws
  EXPECT_FALSE(view->presentedStill());
  EXPECT_EQ(surface->draws, 80);
  tick(*view, 0.1);  // 8.0 s: the finished picture is drawn once
  EXPECT_TRUE(view->presentedStill());
  EXPECT_EQ(surface->draws, 81);
  tick(*view, 0.1, 20);  // holding: the clock and caption go on, no drawing
  EXPECT_EQ(surface->draws, 81);
  EXPECT_NEAR(view->player()->elapsed(), 10.0, 1e-9);
  tick(*view, 0.1, 11);  // past draw time + hold: the next game begins
  EXPECT_EQ(view->player()->index(), 1u);
  EXPECT_FALSE(view->presentedStill());
  EXPECT_GT(surface->draws, 81);
}

TEST_F(SaverTest, TicksOfAHeldPictureAndOfACaptionAllocateNothing) {
  if (!allocationsCounted()) GTEST_SKIP() << "the sanitizer's allocator counts nothing";
  // A large import: its ids are in the settings that every tick reads.
  Dictionary ids = Dictionary::array();
  ids.push_back("g1");
  for (int i = 1; i < 100000; ++i) ids.push_back("elsewhere-" + std::to_string(i));
  Dictionary settings = stillSettings();
  settings["show"] = "custom";
  settings["captions"] = true;
  settings["custom"] = Dictionary{{"name", "Large"}, {"ids", std::move(ids)}};
  auto view = make({}, settings);
  ASSERT_TRUE(view->player());
  view->startAnimation();

  view->updateCaption();  // the game's lines are made once
  std::uint64_t before = allocations();
  for (int i = 0; i < 10; ++i) view->updateCaption();
  EXPECT_EQ(allocations() - before, 0u);
  EXPECT_EQ(caption->text, "White g1 – Black g1\nEvent g1\nSource g1");

  tick(*view, 0.1, 81);  // the finished picture is on screen
  ASSERT_TRUE(view->presentedStill());
  int draws = surface->draws;
  before = allocations();
  tick(*view, 1.0 / 30, 30);
  EXPECT_EQ(allocations() - before, 0u);
  EXPECT_EQ(surface->draws, draws);
}

TEST_F(SaverTest, MovingCameraDrawsEveryTickEvenWhenFinished) {
  Dictionary settings = stillSettings();
  settings["camera"] = 0;
  auto view = make({}, settings);
  view->startAnimation();
  view->player()->finishDrawing();
  tick(*view, 0.1, 5);
  EXPECT_FALSE(view->presentedStill());
  EXPECT_EQ(surface->draws, 6);
}

TEST_F(SaverTest, SizeAndAccessibilityChangesDrawAgain) {
  auto view = make({}, stillSettings());
  view->startAnimation();
  view->player()->finishDrawing();
  tick(*view, 0.1);
  ASSERT_TRUE(view->presentedStill());
  int draws = surface->draws;

  view->drawableSizeWillChange(*surface, 640, 400);  // running, not paused: next tick draws
  EXPECT_FALSE(view->presentedStill());
  EXPECT_EQ(surface->draws, draws);
  tick(*view, 0.1);
  EXPECT_EQ(surface->draws, draws + 1);

  view->togglePlayback();  // paused: the change draws at once
  view->drawableSizeWillChange(*surface, 320, 200);
  EXPECT_EQ(surface->draws, draws + 2);

  workspace.reduced = true;  // a change of the desktop's option draws at once
  workspace.observer();
  EXPECT_EQ(surface->draws, draws + 3);
  EXPECT_EQ(view->player()->camera(), ltr::Camera::Still);
}

TEST_F(SaverTest, ReduceMotionGivesTheStillCameraAndFollowsItsChanges) {
  workspace.reduced = true;
  Dictionary settings = stillSettings();
  settings["camera"] = 1;
  auto view = make({}, settings);
  EXPECT_EQ(view->player()->camera(), ltr::Camera::Still);
  workspace.reduced = false;
  workspace.observer();
  EXPECT_EQ(view->player()->camera(), ltr::Camera::Orbit);
  view.reset();
  EXPECT_FALSE(workspace.observer);  // the registration lasts as long as the view
}

TEST_F(SaverTest, CaptionIntroducesEachGameForFiveSeconds) {
  struct Case {
    double elapsed;
    bool hidden;
    double opacity;
  };
  const Case cases[] = {
      {0, false, 1}, {4, false, 1}, {4.5, false, 0.5}, {5.0, false, 0}, {5.01, true, 0}};
  auto view = make({}, Dictionary{{"show", "all"}, {"shuffle", false}, {"captions", true}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elapsed);
    view->replayArtwork();
    caption->opacity = -1;
    view->player()->advance(c.elapsed);
    view->updateCaption();
    EXPECT_EQ(caption->hidden, c.hidden);
    if (!c.hidden) {
      EXPECT_DOUBLE_EQ(caption->opacity, c.opacity);
      EXPECT_EQ(caption->text, "White g0 – Black g0\nEvent g0\nSource g0");
    } else {
      EXPECT_EQ(caption->opacity, -1);  // a hidden caption keeps its opacity
    }
  }
}

// Whether `part` is where a long `text` was cut: a prefix of at most
// `longest` bytes that ends between two characters and leaves out no
// character that would still fit.
bool cutWhereAScreenStops(const std::string& part, const std::string& text, std::size_t longest) {
  return text.starts_with(part) && part.size() <= longest && part.size() + 4 > longest &&
         parseJSON(Dictionary(part).dump()).has_value();  // whole characters only
}

TEST_F(SaverTest, CaptionLinesAndPreviewStringsStopWhereAScreenDoes) {
  constexpr std::size_t kLongest = 4096;  // bytes: wider than any screen at the smallest font
  Dictionary info = gameInfo("long");
  const std::string players(10'000'000, 'w');
  std::string euros;
  for (int i = 0; i < 2000; ++i) euros += "€";  // 6,000 bytes
  info["players"] = players;
  info["event"] = euros;
  writeCollection(resources / "Data", {TestGame{knightShuffle(20), info}});
  const std::string name(5'000'000, 'n');
  Dictionary custom{{"name", name}, {"ids", Dictionary::array({euros})}};
  auto view = make({}, Dictionary{{"show", "all"}, {"captions", true}, {"custom", custom}});
  ASSERT_TRUE(view->player());
  view->updateCaption();
  ASSERT_FALSE(caption->hidden);
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; start <= caption->text.size(); start = end + 1) {
    end = std::min(caption->text.find('\n', start), caption->text.size());
    lines.push_back(caption->text.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(cutWhereAScreenStops(lines[0], players, kLongest)) << lines[0].size();
  EXPECT_TRUE(cutWhereAScreenStops(lines[1], euros, kLongest)) << lines[1].size();
  EXPECT_EQ(lines[2], "Source long");

  Dictionary settings = view->settings();
  EXPECT_TRUE(cutWhereAScreenStops(settings["custom"]["name"], name, kLongest));
  EXPECT_TRUE(cutWhereAScreenStops(settings["custom"]["ids"][0], euros, kLongest));
  EXPECT_EQ(settings["show"], "all");
}

// Each field is one line of the caption, whatever breaks its text holds.
TEST_F(SaverTest, LineBreaksInsideAFieldDoNotPushTheCaptionsLinesOut) {
  Dictionary info = gameInfo("broken");
  info["players"] = "White\nplayer \xE2\x80\x93 Black\r\nplayer";
  info["event"] =
      "An\xE2\x80\xA8"
      "event\xC2\x85here\f";
  writeCollection(resources / "Data", {TestGame{knightShuffle(20), info}});
  auto view = make({}, Dictionary{{"show", "all"}, {"captions", true}});
  ASSERT_TRUE(view->player());
  view->updateCaption();
  EXPECT_EQ(caption->text,
            "White player \xE2\x80\x93 Black  player\nAn event here \nSource broken");
}

TEST_F(SaverTest, CaptionStaysHiddenWithoutCaptionsAndInThePreview) {
  struct Case {
    const char* name;
    bool preview;
    Dictionary settings;
  };
  const Case cases[] = {
      {"captions off", false, {{"show", "all"}, {"captions", false}}},
      {"captions missing", false, {{"show", "all"}}},
      {"preview", true, {{"show", "all"}, {"captions", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto view = make({.preview = c.preview}, c.settings);
    EXPECT_TRUE(caption->hidden);
    EXPECT_EQ(view->playbackStatus()["caption"], 0);
  }
  auto numeric = make({}, Dictionary{{"show", "all"}, {"captions", 1}});
  EXPECT_FALSE(caption->hidden);
}

TEST_F(SaverTest, CaptionLayoutFollowsTheViewsWidth) {
  struct Case {
    double width, height, font;
  };
  const Case cases[] = {{650, 400, 11}, {1040, 650, 16}, {1430, 900, 22}, {2880, 1800, 22}};
  auto view = make({.gpu = false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    host.rect = LTRRect{0, 0, c.width, c.height};
    view->layout();
    EXPECT_DOUBLE_EQ(caption->fontSize, c.font);
    EXPECT_DOUBLE_EQ(caption->frame.height, 4.4 * c.font);
  }
  host.rect = LTRRect{0, 0, 1440, 900};
  view->layout();
  EXPECT_DOUBLE_EQ(caption->frame.x, 72);
  EXPECT_DOUBLE_EQ(caption->frame.y, 36);
  EXPECT_DOUBLE_EQ(caption->frame.width, 1296);
  EXPECT_NEAR(caption->frame.height, 96.8, 1e-9);
}

TEST_F(SaverTest, FramesCountAcrossNewShows) {
  auto view = make({}, stillSettings());
  view->startAnimation();
  tick(*view, 0.1, 4);
  EXPECT_EQ(view->frames(), 5u);
  view->previewWithSettings(std::nullopt);
  view->previewWithSettings(stillSettings());
  EXPECT_EQ(view->frames(), 5u);
  tick(*view, 0.1);
  EXPECT_EQ(view->frames(), 6u);
  EXPECT_EQ(view->playbackStatus()["frames"], 6u);
}

// The whole chain on real GL: a frame's pixels carry light.
TEST_F(SaverGLTest, FramesShowLightOnTheClearColour) {
  auto view = make({}, Dictionary{{"show", "all"}, {"shuffle", false}, {"camera", 2}});
  view->startAnimation();
  view->player()->finishDrawing();
  tick(*view, 0.1);
  std::optional<LTRImage> image = gpu->readPixels();
  ASSERT_TRUE(image);
  int lit = 0;
  for (std::size_t i = 0; i + 3 < image->rgba.size(); i += 4) {
    if (image->rgba[i] + image->rgba[i + 1] + image->rgba[i + 2] > 60) ++lit;
  }
  EXPECT_GT(lit, 50);
}

}  // namespace
}  // namespace ltr::test
