#pragma once
// One game made into a picture: its trail segments in one geometry, a look, a
// palette, a draw time and a camera course, most drawn at random unlike the
// artwork shown before. Immutable once made.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "artwork/frame.hpp"
#include "artwork/path.hpp"
#include "base/dictionary.hpp"
#include "collection/game.hpp"

class LTRArtwork {
 public:
  // Draws the parameters (unlike `last`'s where the settings leave them open;
  // `last` may be null), builds the trails. Empty when there is no game or
  // its move words cannot be replayed. Settings read: `shape`, `style`, `draw`.
  static std::shared_ptr<LTRArtwork> initWithGame(std::shared_ptr<const LTRGame> game,
                                                  const ltr::Dictionary& settings,
                                                  const LTRArtwork* last);

  // The record at `t` seconds since the drawing began, for camera mode
  // `camera`: 0 Cinematic, 1 Orbit, anything else Still.
  LTRFrame frameAt(double t, std::int64_t camera) const;

  const std::shared_ptr<const LTRGame>& game() const { return game_; }
  // The trail segments as bytes, 32 a segment.
  std::span<const std::uint8_t> lines() const;
  std::span<const LTRTrailSegment> segments() const { return {lines_.get(), segmentCount_}; }
  std::int32_t shape() const { return shape_; }         // 0 Straight ... 3 Rounded
  std::uint64_t style() const { return style_; }        // 0 Neon, 1 Wire, 2 Twin filament, 3 Calligraphy
  std::uint64_t palette() const { return palette_; }    // 0 ... 5
  double duration() const { return duration_; }         // draw time, seconds

  struct FreeSegments {
    void operator()(LTRTrailSegment* p) const { std::free(p); }
  };

 private:
  LTRArtwork() = default;

  std::shared_ptr<const LTRGame> game_;
  std::unique_ptr<LTRTrailSegment, FreeSegments> lines_;
  std::uint64_t segmentCount_ = 0;
  std::int32_t shape_ = 0;
  std::uint64_t style_ = 0;
  std::uint64_t palette_ = 0;
  double duration_ = 8;
  float height_ = 10;    // board units
  float halfLife_ = 8;   // handed to the shader
  float speed_ = 0.08f;  // radians per second, signed
  float start_ = 0;      // radians
  std::uint64_t shot_ = 0;

  friend struct LTRArtworkAccess;  // tests set the drawn parameters
};
