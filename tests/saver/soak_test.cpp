// A long run of the view with the real renderer: ten thousand ticks over
// hundreds of artworks, with every control the host and a controlling
// application have. Under the sanitizer build it is also the leak check of
// the whole chain from the archive to the GL buffers.

#include <cmath>

#include "fakes.hpp"
#include "support/collection_writer.hpp"
#include "support/games.hpp"

namespace ltr::test {
namespace {

constexpr int kTicks = 10000;

// Two dozen short games (1 to 47 plies; the software renderer's time is in
// their vertices), a show and a career over some of them.
void writeManyGames(const std::filesystem::path& data) {
  std::vector<TestGame> games;
  for (int i = 0; i < 24; ++i) {
    auto moves = i % 5 == 0 ? shortOpening() : knightShuffle(1 + 2 * i);
    games.push_back(TestGame{moves, gameInfo("s" + std::to_string(i))});
  }
  Dictionary shows =
      Dictionary::array({{{"key", "odd"}, {"name", "Odd"}, {"games", {1, 3, 5, 7}}}});
  Dictionary careers = Dictionary::array({{{"key", "career/k"},
                                           {"name", "K. Night"},
                                           {"fide", ""},
                                           {"games", {2, 4, 6}},
                                           {"aliases", {"Night, K."}}}});
  writeCollection(data, games, shows, careers);
}

// The settings the run cycles through: every camera, geometry and look, the
// shortest draw and hold times, each way of choosing games, and one preview
// with nothing to play.
std::vector<Dictionary> previews() {
  std::vector<Dictionary> all;
  const char* shows[] = {"all", "odd", "career/k", "all"};
  for (int i = 0; i < 8; ++i) {
    all.push_back({{"show", shows[i % 4]},
                   {"camera", i % 4},
                   {"shape", i % 5},
                   {"style", (i + 2) % 5},
                   {"draw", 4},
                   {"hold", 3},
                   {"shuffle", i % 2 == 0},
                   {"captions", i % 3 != 0}});
  }
  all.push_back({{"show", "custom"}, {"custom", {{"name", "Gone"}, {"ids", {"nowhere"}}}}});
  return all;
}

std::size_t liveArtworks(const LTRPlayer* player) {
  return player ? (player->current() != nullptr) + (player->previous() != nullptr) : 0;
}

TEST_F(SaverGLTest, TenThousandTicksOverHundredsOfArtworksLeaveNoBufferBehind) {
  writeManyGames(resources / "Data");
  gpu = LTREGLDevice::initWithSize(64, 40);  // small: the run is about lifetimes, not pixels
  ASSERT_TRUE(gpu);
  const std::vector<Dictionary> settings = previews();
  LTRSettingsStore::save(settings[0], Bundle{"org.lumitrace.Test", resources, false});
  auto view = make({});
  ASSERT_TRUE(view->player());
  view->startAnimation();

  std::size_t artworks = 0, turns = 0;
  std::weak_ptr<LTRArtwork> seen;
  for (int i = 1; i <= kTicks; ++i) {
    std::uint64_t frames = view->frames();
    tick(*view, i % 97 == 0 ? 0.0 : 0.12);  // now and then a tick without time
    if (view->frames() > frames) {
      // A pass drops the buffers of artworks that are gone before it draws.
      ASSERT_LE(view->renderer()->bufferCount(), liveArtworks(view->player())) << "tick " << i;
    }
    if (i % 23 == 0) view->nextArtwork();
    if (i % 301 == 0) view->replayArtwork();
    if (i % 211 == 0) view->inspectArtwork();
    if (i % 211 > 0 && i % 211 < 6) {
      view->turnHorizontal(0.05 * (i % 7), -0.03, i % 2 ? 1.1 : 0.9);
      ++turns;
    }
    if (i % 211 == 9) view->resetInspection();
    if (i % 211 == 12 && view->player() && view->player()->paused()) view->togglePlayback();
    if (i % 613 == 0) {
      workspace.reduced = !workspace.reduced;
      view->accessibilityChanged();
    }
    if (i % 701 == 0) view->drawableSizeWillChange(*surface, 64 + i % 3, 40);
    if (i % 500 == 0) view->previewWithSettings(settings[(i / 500) % settings.size()]);
    if (i % 1750 == 0) view->previewWithSettings(std::nullopt);
    if (i % 2500 == 0) view->resetShow();

    const LTRPlayer* player = view->player();
    if (player && player->current() && seen.lock() != player->current()) {
      seen = player->current();
      ++artworks;
    }
  }
  view->previewWithSettings(settings[1]);
  view->nextArtwork();  // draws at once

  EXPECT_GT(artworks, 300u);
  EXPECT_GT(turns, 200u);
  EXPECT_GT(view->frames(), kTicks / 2u);
  ASSERT_TRUE(view->player());
  EXPECT_EQ(view->playbackStatus()["ready"], 1);
  EXPECT_TRUE(std::isfinite(view->player()->elapsed()));
  EXPECT_LE(view->renderer()->bufferCount(), liveArtworks(view->player()));
  view->stopAnimation();
}

}  // namespace
}  // namespace ltr::test
