/*
 * Chooses an artwork's random parameters, builds its trail geometry from a game, and computes the
 * frame record for a moment in time. Both initWithGame forms go through draw, which picks shape,
 * look, palette and shot unlike the last artwork's unless the settings fix them, and then
 * initWithDrawn, which replays the moves and takes ownership of the segments. After that nothing
 * changes: frameAt works from the stored parameters, the time and the camera alone, so frames may
 * be asked for in any order.
 */
#include "artwork/artwork.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <new>
#include <optional>
#include <utility>

#include "base/random.hpp"

namespace {

// The two colours of each palette, 0xRRGGBB: white's, then black's.
constexpr std::uint32_t Palettes[6][2] = {
    {0xFF9237, 0x36BEFA}, {0xBCFFF9, 0x4089FF}, {0x42F5B5, 0xB069FF},
    {0xEFBD51, 0x9C64FC}, {0xFF398A, 0x30ECFD}, {0xFFFFFF, 0x8993A0},
};

constexpr float HalfLives[4] = {4, 8, 14, 24};

// A uniform choice below n that differs from `previous` when that is one of
// the n values.
std::uint64_t pick(std::uint64_t n, std::optional<std::uint64_t> previous) {
  // Steps 1 to n - 1 places on from the previous value, wrapping round: with n = 4 and previous 2,
  // draws of 0, 1 and 2 give 3, 0 and 1. Here n must be at least 2, or nothing is left to draw
  // from.
  if (previous && *previous < n) return (*previous + 1 + ltr::randomBelow(n - 1)) % n;
  return ltr::randomBelow(n);
}

bool coin() {
  return ltr::randomBelow(2) == 0;
}

// Longer games stand taller, within 5 ... 18, half of the time.
float drawHeight(std::uint64_t plies) {
  if (coin()) return 10;
  // 82 plies give 10 units; the limits take hold at 20 plies and fewer (5) and from 266 up (18).
  const float h = 10.0f * std::sqrt(static_cast<float>(plies) / 82.0f);
  return std::max(std::min(h, 18.0f), 5.0f);
}

LTRFloat4 colour(std::uint32_t rgb) {
  return {static_cast<float>(rgb >> 16 & 255) / 255.0f, static_cast<float>(rgb >> 8 & 255) / 255.0f,
          static_cast<float>(rgb & 255) / 255.0f, 255.0f / 255.0f};
}

}  // namespace

LTRArtwork::LTRArtwork() {
  static std::atomic<std::uint64_t> made{0};
  serial_ = ++made;
}

std::shared_ptr<LTRArtwork> LTRArtwork::initWithGame(std::shared_ptr<const LTRGame> game,
                                                     const ltr::Dictionary& settings,
                                                     const LTRArtwork* last) {
  return initWithGame(std::move(game), ltr::showSettings(settings), last);
}

std::shared_ptr<LTRArtwork> LTRArtwork::initWithGame(std::shared_ptr<const LTRGame> game,
                                                     const ltr::ShowSettings& settings,
                                                     const LTRArtwork* last) {
  if (!game) return nullptr;
  const Drawn drawn = draw(game->moves().size() / 4, settings, last);
  return initWithDrawn(std::move(game), drawn);
}

LTRArtwork::Drawn LTRArtwork::draw(std::uint64_t plies, const ltr::ShowSettings& settings,
                                   const LTRArtwork* last) {
  auto previous = [last](auto field) -> std::optional<std::uint64_t> {
    if (!last) return std::nullopt;
    return static_cast<std::uint64_t>(last->drawn_.*field);
  };

  Drawn d;
  // Drawn even when the settings fix them, so a fixed choice leaves the
  // other draws as they would be.
  d.shape = static_cast<ltr::Shape>(pick(4, previous(&Drawn::shape)));
  d.style = static_cast<ltr::Look>(pick(4, previous(&Drawn::style)));
  if (settings.shape) d.shape = *settings.shape;
  if (settings.look) d.style = *settings.look;
  d.palette = pick(6, previous(&Drawn::palette));
  d.shot = pick(3, previous(&Drawn::shot));
  d.height = drawHeight(plies);
  d.halfLife = HalfLives[ltr::randomBelow(4)];
  const double sign = coin() ? 1 : -1;
  // 0.080 to 0.140 radians a second in steps of 0.001, turning either way.
  d.speed = static_cast<float>((0.080 + 0.001 * static_cast<double>(ltr::randomBelow(61))) * sign);
  d.start = static_cast<float>(0.001 * static_cast<double>(ltr::randomBelow(6283)));
  // Tossed last and only when the settings leave it open, so a fixed draw time shifts none of this
  // artwork's other draws.
  d.duration = settings.draw ? *settings.draw : coin() ? 8 : 16;
  return d;
}

std::shared_ptr<LTRArtwork> LTRArtwork::initWithDrawn(std::shared_ptr<const LTRGame> game,
                                                      const Drawn& drawn) {
  if (!game || drawn.palette >= std::size(Palettes)) return nullptr;
  const LTRPath path = LTRMakePath(game->moves().data(), game->plies(),
                                   static_cast<std::uint32_t>(drawn.shape), drawn.height);
  if (path.segments == nullptr) return nullptr;
  // Owned from here on, so the segments are freed if making the artwork throws.
  std::unique_ptr<LTRTrailSegment, FreeSegments> lines(path.segments);
  try {
    std::shared_ptr<LTRArtwork> artwork(new LTRArtwork());
    artwork->game_ = std::move(game);
    artwork->lines_ = std::move(lines);
    artwork->segmentCount_ = path.count;
    artwork->drawn_ = drawn;
    return artwork;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::span<const std::uint8_t> LTRArtwork::lines() const {
  return {reinterpret_cast<const std::uint8_t*>(lines_.get()),
          segmentCount_ * sizeof(LTRTrailSegment)};
}

LTRFrame LTRArtwork::frameAt(double t, ltr::Camera camera) const {
  const double D = drawn_.duration;
  const auto P = static_cast<float>(game_->plies());
  const auto p = static_cast<float>(std::min(t / D, 1.0));
  const float s = p * p * (3.0f - 2.0f * p);
  // Full speed as the drawing starts, easing to half speed once it is complete.
  const double q = p;
  // The integral of a speed that falls smoothly from full to half, so the angle does not jump when
  // p reaches 1. With D = 8 the angle at t = 8 is 6 times the speed, and from then on it grows by
  // half the speed each second.
  const auto a =
      static_cast<float>(drawn_.speed * (t / 2 + (D / 2) * (q - q * q * q + q * q * q * q / 2)));
  // Elevation by shot: 0 rises from -0.16 to 0.62, 1 sinks from 0.87 to 0.13, 2 stays at 0.36.
  const float g = drawn_.shot == 0   ? 0.78f * s - 0.16f
                  : drawn_.shot == 1 ? -0.74f * s + 0.87f
                                     : 0.36f;

  LTRFrame f;
  if (camera == ltr::Camera::Cinematic) {
    f.camera = {g + 0.1f * std::sin(a), drawn_.start + a, 0.19f * std::cos(0.7f * a + drawn_.start),
                drawn_.height};
  } else if (camera == ltr::Camera::Orbit) {
    // Starts at the still camera's azimuth and turns 0.14 radians a second, a full circle in about
    // 45 seconds, whatever speed was drawn.
    f.camera = {0.32f, static_cast<float>(0.14 * t - 0.57), -0.28f, drawn_.height};
  } else {
    f.camera = {0.32f, -0.57f, -0.28f, drawn_.height};
  }
  f.progress = {0, 0, p * P, P};
  f.primary = colour(Palettes[drawn_.palette][0]);
  f.secondary = colour(Palettes[drawn_.palette][1]);
  // Games longer than 82 plies draw thinner trails, down to 0.48.
  const float width = std::max(std::min(std::pow(82.0f / P, 0.29f), 1.0f), 0.48f);
  f.look = {static_cast<float>(static_cast<std::uint64_t>(drawn_.style)), drawn_.halfLife, 1.0f,
            width};
  f.orientation = {0, 0, 0, 1};
  f.zoom = {1, 0, 0, 0};
  return f;
}
