// The control protocol: what each operation does to the view, the player's
// steps it takes, and the status record.

#include <cmath>
#include <functional>
#include <limits>

#include "fakes.hpp"
#include "support/collection_writer.hpp"

namespace ltr::test {
namespace {

// Runs one operation per row on a new view brought to the same state, then compares what changed
// with the row's flags. No row depends on the one before it.
TEST_F(SaverTest, EachOperationHasItsEffectsOnTheView) {
  struct Row {
    const char* name;
    std::function<void(LTRScreenSaver&)> operation;
    bool playerReplaced, captionUpdated, clockAnew, stillCleared, drawRequested;
  };
  const Row rows[] = {
      {"previewWithSettings", [](LTRScreenSaver& v) { v.previewWithSettings(stillSettings()); },
       true, true, true, true, false},
      {"nextArtwork", [](LTRScreenSaver& v) { v.nextArtwork(); }, false, true, false, true, true},
      {"replayArtwork", [](LTRScreenSaver& v) { v.replayArtwork(); }, false, true, true, true,
       true},
      {"inspectArtwork", [](LTRScreenSaver& v) { v.inspectArtwork(); }, false, true, false, false,
       true},
      {"turnHorizontal", [](LTRScreenSaver& v) { v.turnHorizontal(0.1, 0.2, 1.5); }, false, false,
       false, false, true},
      {"resetInspection", [](LTRScreenSaver& v) { v.resetInspection(); }, false, false, false, true,
       true},
      {"togglePlayback", [](LTRScreenSaver& v) { v.togglePlayback(); }, false, false, true, false,
       false},
      {"playbackStatus", [](LTRScreenSaver& v) { v.playbackStatus(); }, false, false, false, false,
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto view = make({}, stillSettings());
    view->startAnimation();
    // With the drawing complete, the next tick presents the finished still, which is the state
    // that stillCleared watches.
    view->player()->finishDrawing();
    tick(*view, 0.1);
    ASSERT_TRUE(view->presentedStill());
    // Moves the clock without a tick, so last() lags behind it by a second. An operation that
    // starts the clock anew then shows as last() equal to clock.
    clock += 1;
    surface->window = false;  // requests are counted, but draw nothing
    const LTRPlayer* before = view->player();
    int captionCalls = caption->hiddenCalls;
    int draws = surface->draws;
    double last = view->last();

    row.operation(*view);

    EXPECT_EQ(view->player() != before, row.playerReplaced);
    // hiddenCalls rises even when the visibility stays the same, so this detects the update itself
    // and not a change in its result.
    EXPECT_EQ(caption->hiddenCalls > captionCalls, row.captionUpdated);
    EXPECT_EQ(view->last() != last, row.clockAnew);
    EXPECT_EQ(view->last() == clock, row.clockAnew);
    EXPECT_EQ(!view->presentedStill(), row.stillCleared);
    // A request is drawn by the next tick, never at once.
    EXPECT_EQ(surface->draws, draws);
    EXPECT_EQ(view->drawPending(), row.drawRequested);
  }
}

// inspectArtwork pauses the show first, so passing time cannot be what causes the drawing. The
// 1000 rounds of two calls leave one pending request, which a single tick turns into one draw and
// one frame.
TEST_F(SaverTest, ControlCallsBetweenTwoTicksAreDrawnOnceEvenWhilePaused) {
  auto view = make({}, stillSettings());
  view->startAnimation();
  view->inspectArtwork();
  tick(*view, 0.1);
  int draws = surface->draws;
  std::uint64_t frames = view->frames();
  for (int i = 0; i < 1000; ++i) {
    view->turnHorizontal(0.01, 0.0, 1.001);
    view->nextArtwork();
  }
  EXPECT_EQ(surface->draws, draws);
  tick(*view, 0.1);
  EXPECT_EQ(surface->draws, draws + 1);
  EXPECT_EQ(view->frames(), frames + 1);
  // Each round steps one game onward through three games: 1000 = 3 * 333 + 1, so the index ends at
  // 1.
  EXPECT_EQ(view->playbackStatus()["index"], 1000u % 3);
  tick(*view, 0.1);  // paused, and nothing changed since
  EXPECT_EQ(surface->draws, draws + 1);
}

TEST_F(SaverTest, InspectCompletesAHalfDrawnPictureAndPauses) {
  auto view = make({}, stillSettings());
  // Three of the eight drawing seconds set by stillSettings, so the picture is unfinished when
  // inspectArtwork is called.
  view->player()->advance(3);
  view->inspectArtwork();
  Dictionary status = view->playbackStatus();
  EXPECT_EQ(status["paused"], true);
  // inspectArtwork pauses and completes the picture but leaves this flag false; the first valid
  // turn sets it.
  EXPECT_EQ(status["inspecting"], false);
  EXPECT_EQ(status["elapsed"], status["duration"]);

  view->turnHorizontal(0, 0, 1);  // starts inspection without turning
  EXPECT_TRUE(view->player()->inspecting());
  LTRFrame frame = view->player()->currentFrame();
  // With w last, this is the identity quaternion: no rotation at all.
  EXPECT_EQ(frame.orientation, (LTRFloat4{0, 0, 0, 1}));
  EXPECT_EQ(frame.zoom.x, 1.0f);

  view->resetInspection();  // the artwork's camera again, still paused
  EXPECT_FALSE(view->player()->inspecting());
  EXPECT_TRUE(view->player()->paused());
}

// A turn is rejected as a whole: one bad number keeps inspection from starting even when the other
// two are usable, as in (0.3, 0.1, 0).
TEST_F(SaverTest, InvalidTurnsChangeNothingButStillAskForADrawing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double huge = std::numeric_limits<double>::max();  // no float holds it
  // The third number must be positive and finite, also once held as a float: 1e300 is beyond a
  // float's range, and -1e-300 is too small for one and rounds to minus zero.
  const double cases[][3] = {{nan, 0, 1},        {0, nan, 1},  {0.3, 0.1, 0},  {0.3, 0.1, -2},
                             {0.3, 0.1, nan},    {inf, 0, 1},  {0, -inf, 1},   {0.3, 0.1, inf},
                             {0.3, 0.1, -inf},   {huge, 0, 1}, {0, -1e300, 1}, {0.3, 0.1, 1e300},
                             {0.3, 0.1, -1e-300}};
  auto view = make({}, stillSettings());
  view->startAnimation();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c[0] << " " << c[1] << " " << c[2]);
    // This tick uses up the request left by the previous case. Without it drawPending() would
    // already be true and the check after the turn would prove nothing.
    tick(*view, 0.01);
    ASSERT_FALSE(view->drawPending());
    view->turnHorizontal(c[0], c[1], c[2]);
    EXPECT_FALSE(view->player()->inspecting());
    EXPECT_TRUE(view->drawPending());
  }
}

// Next keeps the pause, so the new game appears at its full duration instead of at an empty start.
// Replay keeps the game but sets elapsed to zero and runs again.
TEST_F(SaverTest, NextWhilePausedShowsTheNextGameCompleteAndReplayUnpauses) {
  auto view = make({}, stillSettings());
  view->startAnimation();
  view->togglePlayback();
  view->nextArtwork();
  Dictionary status = view->playbackStatus();
  EXPECT_EQ(status["index"], 1u);
  EXPECT_EQ(status["id"], "g1");
  EXPECT_EQ(status["paused"], true);
  EXPECT_EQ(status["elapsed"], status["duration"]);

  view->replayArtwork();
  status = view->playbackStatus();
  EXPECT_EQ(status["id"], "g1");
  EXPECT_EQ(status["paused"], false);
  EXPECT_EQ(status["elapsed"], 0.0);
}

// Both toggles start the clock anew, so neither stretch between ticks counts. The clock moves 0.1,
// 0.1, 0.1 and 0.02 seconds, but elapsed gains only the two ticks: 0.1 + 0.02 = 0.12. If resuming
// kept the old time, the last tick would add the paused time as well.
TEST_F(SaverTest, ToggleTwiceKeepsTheShowRunningWithoutAJump) {
  auto view = make({}, stillSettings());
  view->startAnimation();
  tick(*view, 0.1);
  clock += 0.1;
  view->togglePlayback();
  clock += 0.1;
  view->togglePlayback();
  EXPECT_FALSE(view->player()->paused());
  tick(*view, 0.02);
  EXPECT_NEAR(view->player()->elapsed(), 0.12, 1e-9);
}

// The kind nlohmann keeps for each kind of the status format.
Dictionary::value_t jsonKind(LTRStatusKind kind) {
  using V = Dictionary::value_t;
  switch (kind) {
    case LTRStatusKind::Dictionary:
      return V::object;
    case LTRStatusKind::String:
      return V::string;
    // JSON numbers keep their signedness but not their width, so the 32-bit and 64-bit kinds map
    // to the same value and this check cannot tell them apart.
    case LTRStatusKind::Unsigned64:
    case LTRStatusKind::Unsigned32:
      return V::number_unsigned;
    case LTRStatusKind::Signed64:
    case LTRStatusKind::Integer:
      return V::number_integer;
    case LTRStatusKind::Double:
      return V::number_float;
    case LTRStatusKind::Boolean:
      return V::boolean;
  }
  return V::null;
}

// Walks the status and the format table side by side, so the table must list its fields in the
// order in which the Dictionary iterates. A wrong size returns before the walk, but from this
// helper alone: the calling test carries on.
void expectFormat(const Dictionary& status) {
  ASSERT_EQ(status.size(), 17u);
  std::size_t i = 0;
  for (const auto& [key, value] : status.items()) {
    const LTRStatusField& field = LTRDisplay::statusFormat()[i++];
    EXPECT_EQ(key, field.key);
    EXPECT_EQ(value.type(), jsonKind(field.kind)) << key;
  }
}

// Both checks are needed. JSON equality treats 0, 0u and 0.0 as equal, so the comparison with the
// expected values would accept a number of the wrong kind; expectFormat catches that.
TEST_F(SaverTest, StatusWithoutAPlayerHasEveryKeyAtItsEmptyValue) {
  auto view = make({.collection = false});
  view->startAnimation();
  Dictionary status = view->playbackStatus();
  expectFormat(status);
  Dictionary expected = {{"info", Dictionary::object()},
                         {"style", 0u},
                         {"shape", 0u},
                         {"palette", 0u},
                         {"plies", 0u},
                         {"duration", 0.0},
                         {"frames", 0u},
                         {"ready", 0},
                         {"id", ""},
                         {"game", ""},
                         {"index", 0u},
                         {"count", 0u},
                         {"elapsed", 0.0},
                         {"paused", false},
                         {"inspecting", false},
                         {"camera", 0},
                         {"caption", 1}};
  EXPECT_EQ(status, expected);
  // Every step does nothing without a player, but the status still answers.
  view->nextArtwork();
  view->replayArtwork();
  view->inspectArtwork();
  view->turnHorizontal(1, 1, 2);
  view->resetInspection();
  view->togglePlayback();
  EXPECT_EQ(view->playbackStatus(), expected);
}

TEST_F(SaverTest, StatusOfARunningShowDescribesWhatIsOnScreen) {
  auto view = make(
      {},
      Dictionary{
          {"show", "all"}, {"shuffle", false}, {"draw", 16}, {"captions", true}, {"camera", 1}});
  view->startAnimation();
  // Twenty ticks of 0.1 seconds give the elapsed 2.0 checked below, well inside the 16 seconds of
  // drawing. The frame count of 21 includes one frame beyond those ticks.
  tick(*view, 0.1, 20);
  Dictionary status = view->playbackStatus();
  expectFormat(status);
  EXPECT_EQ(status["info"], gameInfo("g0"));
  EXPECT_EQ(status["id"], "g0");
  EXPECT_EQ(status["game"], "White g0 – Black g0");
  EXPECT_EQ(status["plies"], 40u);
  EXPECT_EQ(status["duration"], 16.0);
  EXPECT_NEAR(status["elapsed"].get<double>(), 2.0, 1e-9);
  EXPECT_EQ(status["caption"], 1);
  EXPECT_EQ(status["ready"], 1);
  EXPECT_EQ(status["index"], 0u);
  EXPECT_EQ(status["count"], 3u);
  EXPECT_EQ(status["camera"], 1);
  EXPECT_EQ(status["frames"], 21u);
  const auto& artwork = *view->player()->current();
  EXPECT_EQ(status["style"], static_cast<std::uint64_t>(artwork.style()));
  EXPECT_EQ(status["shape"], std::uint64_t(artwork.shape()));
  EXPECT_EQ(status["palette"], artwork.palette());
  // Forty more ticks bring elapsed to about 6 seconds. The caption value has gone from 1 to 0 by
  // then, although the picture is still being drawn.
  tick(*view, 0.1, 40);
  EXPECT_EQ(view->playbackStatus()["caption"], 0);
}

// A status taken before a step must keep its old values, so a caller can hold one and compare it
// with a later one.
TEST_F(SaverTest, StatusIsAFreshCopy) {
  auto view = make({}, stillSettings());
  Dictionary status = view->playbackStatus();
  view->nextArtwork();
  EXPECT_EQ(status["id"], "g0");
  EXPECT_EQ(view->playbackStatus()["id"], "g1");
}

TEST_F(SaverTest, PreviewPlaysItsSettingsAsGivenAndNeverStoresThem) {
  Dictionary stored = {{"show", "all"}, {"shuffle", false}, {"camera", 1}, {"captions", true}};
  // Saved before the view is made, because the new view starts from the stored settings: camera 1
  // is the Orbit expected next.
  LTRSettingsStore::save(stored, Bundle{"org.lumitrace.Test", resources, false});
  auto view = make({});
  EXPECT_EQ(view->player()->camera(), ltr::Camera::Orbit);
  EXPECT_FALSE(caption->hidden);

  // No shuffle key but a show key: collection order; no captions key: none.
  view->previewWithSettings(Dictionary{{"show", "all"}, {"camera", 2}});
  // The two given keys come back alone. Nothing is filled in from the store, so its captions value
  // of true does not carry over and the caption is hidden.
  EXPECT_EQ(view->settings(), (Dictionary{{"show", "all"}, {"camera", 2}}));
  EXPECT_EQ(view->player()->camera(), ltr::Camera::Still);
  EXPECT_EQ(view->player()->order(), (std::vector<std::uint64_t>{0, 1, 2}));
  EXPECT_EQ(view->playbackStatus()["id"], "g0");
  EXPECT_TRUE(caption->hidden);
  EXPECT_EQ(
      LTRSettingsStore::defaultsForBundle(Bundle{"org.lumitrace.Test", resources, false})["camera"],
      1);

  // Passing no settings ends the preview and returns to the stored ones, so the camera goes from 2
  // back to 1.
  view->previewWithSettings(std::nullopt);
  EXPECT_EQ(view->player()->camera(), ltr::Camera::Orbit);
  EXPECT_EQ(view->settings()["camera"], 1);
}

}  // namespace
}  // namespace ltr::test
