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
#include "collection/game.hpp"
#include "settings/settings.hpp"

class LTRArtwork {
 public:
  // Draws the parameters (unlike `last`'s where the settings leave them open;
  // `last` may be null), builds the trails. Empty when there is no game or
  // its move words cannot be replayed. Settings used: shape, look, draw.
  static std::shared_ptr<LTRArtwork> initWithGame(std::shared_ptr<const LTRGame> game,
                                                  const ltr::ShowSettings& settings,
                                                  const LTRArtwork* last);
  // The same for a settings dictionary.
  static std::shared_ptr<LTRArtwork> initWithGame(std::shared_ptr<const LTRGame> game,
                                                  const ltr::Dictionary& settings,
                                                  const LTRArtwork* last);

  // The record at `t` seconds since the drawing began; a camera other than
  // Cinematic and Orbit is Still.
  LTRFrame frameAt(double t, ltr::Camera camera) const;
  LTRFrame frameAt(double t, std::int64_t camera) const {
    return frameAt(t, static_cast<ltr::Camera>(camera));
  }

  const std::shared_ptr<const LTRGame>& game() const { return game_; }
  // Unique among all the artworks of this process, from 1 up.
  std::uint64_t serial() const { return serial_; }
  // The trail segments as bytes, 32 a segment.
  std::span<const std::uint8_t> lines() const;
  std::span<const LTRTrailSegment> segments() const { return {lines_.get(), segmentCount_}; }
  // palette 0 ... 5; duration: draw time, seconds.
  ltr::Shape shape() const { return drawn_.shape; }
  ltr::Look style() const { return drawn_.style; }
  std::uint64_t palette() const { return drawn_.palette; }
  double duration() const { return drawn_.duration; }

  // Everything drawn for one artwork.
  struct Drawn {
    ltr::Shape shape = ltr::Shape::Straight;
    ltr::Look style = ltr::Look::Neon;
    std::uint64_t palette = 0;
    double duration = 8;  // seconds
    float height = 10;    // board units
    float halfLife = 8;   // handed to the shader
    float speed = 0.08f;  // radians per second, signed
    float start = 0;      // radians
    std::uint64_t shot = 0;
  };

  // The parameters initWithGame draws for a game of `plies` plies.
  static Drawn draw(std::uint64_t plies, const ltr::ShowSettings& settings, const LTRArtwork* last);
  // Builds the trails for parameters already chosen; empty when the moves
  // cannot be replayed or the palette is not 0 ... 5.
  static std::shared_ptr<LTRArtwork> initWithDrawn(std::shared_ptr<const LTRGame> game,
                                                   const Drawn& drawn);

  struct FreeSegments {
    void operator()(LTRTrailSegment* p) const { std::free(p); }
  };

 private:
  LTRArtwork();  // takes the next serial number

  std::shared_ptr<const LTRGame> game_;
  std::unique_ptr<LTRTrailSegment, FreeSegments> lines_;
  std::uint64_t segmentCount_ = 0;
  std::uint64_t serial_ = 0;
  Drawn drawn_;

  friend struct LTRArtworkAccess;  // tests read the drawn parameters
};
