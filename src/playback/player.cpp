/*
 * Turns the show settings into a list of archive indices and walks it, with one artwork on screen,
 * perhaps one fading out, and a clock in seconds. orderFor() makes the list, initWithOrder() fills
 * the state and calls skip() for the first artwork, and advance() moves the clock and calls skip()
 * when drawing and hold are over. currentFrame(), mix() and scene() derive the picture from that
 * state without changing it.
 */
#include "playback/player.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "base/random.hpp"
#include "collection/careers.hpp"

namespace {

constexpr double FadeSeconds = 1.6;
constexpr std::uint64_t MaxAttempts = 32;
constexpr float MaxZoom = 2.5f;
constexpr float MinZoom = 0.6f;

using Order = std::vector<std::uint64_t>;

// A list of archive indices as the catalogues hold it. An entry that is not a
// whole number becomes an index no game has, so it is passed over in play.
Order indicesOf(const ltr::Dictionary& games) {
  Order out;
  if (!games.is_array()) return out;
  out.reserve(games.size());
  for (const auto& g : games) {
    // A negative number gets the same marker, and entries keep their places: [4, -2, 7] becomes 4,
    // the largest 64-bit value, 7.
    auto i = ltr::integerValue(g);
    out.push_back(i && *i >= 0 ? static_cast<std::uint64_t>(*i)
                               : std::numeric_limits<std::uint64_t>::max());
  }
  return out;
}

Order everyGame(std::uint64_t count) {
  Order out;
  out.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) out.push_back(i);
  return out;
}

// The play order the settings name; empty optional when they name something
// that cannot be played (an imported show or career with no games).
std::optional<Order> resolveOrder(LTRArchive& archive, const ltr::ShowSettings& settings) {
  const std::optional<std::string>& show = settings.show;
  if (show && *show == "custom") {
    if (!settings.customIDs) return std::nullopt;
    Order order = archive.indicesForIDs(*settings.customIDs);
    if (order.empty()) return std::nullopt;
    return order;
  }
  // A catalogue entry with this key wins before the career prefix is tried. Its list is returned
  // even when empty; initWithOrder() then makes no player, because skip() does nothing at count_
  // 0.
  if (show) {
    for (const auto& entry : archive.shows()) {
      const std::string* key = ltr::stringMember(entry, "key");
      if (!key || *key != *show) continue;
      const ltr::Dictionary* games = ltr::member(entry, "games");
      return games ? indicesOf(*games) : Order{};
    }
  }
  if (show && show->starts_with("career/")) {
    auto careers = archive.careers();
    const ltr::Dictionary* career = careers ? careers->careerForKey(*show) : nullptr;
    const ltr::Dictionary* games = career ? ltr::member(*career, "games") : nullptr;
    Order order = games ? indicesOf(*games) : Order{};
    if (order.empty()) return std::nullopt;
    return order;
  }
  // Reached with no show set, and also with a key that matches no catalogue entry and lacks the
  // career prefix.
  return everyGame(archive.count());
}

// Quaternion product p * q, w being the real part. As a rotation it applies q first, then p, so
// the argument order matters.
LTRFloat4 hamilton(const LTRFloat4& p, const LTRFloat4& q) {
  return {
      p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y, p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
      p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w, p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z};
}

LTRFloat4 normalise(const LTRFloat4& q) {
  float length2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  if (length2 == 0) return {0, 0, 0, 1};
  float length = std::sqrt(length2);
  return {q.x / length, q.y / length, q.z / length, q.w / length};
}

}  // namespace

std::unique_ptr<LTRPlayer> LTRPlayer::initWithArchive(std::shared_ptr<LTRArchive> archive,
                                                      const ltr::Dictionary& settings,
                                                      bool reduced) {
  return initWithArchive(std::move(archive), ltr::showSettings(settings), reduced);
}

std::unique_ptr<LTRPlayer> LTRPlayer::initWithArchive(std::shared_ptr<LTRArchive> archive,
                                                      ltr::ShowSettings settings, bool reduced) {
  if (!archive) return nullptr;
  std::optional<Order> order = orderFor(*archive, settings);
  if (!order) return nullptr;
  return initWithOrder(std::move(archive), std::move(settings), std::move(*order), reduced);
}

std::optional<Order> LTRPlayer::orderFor(LTRArchive& archive, const ltr::ShowSettings& settings) {
  try {
    return resolveOrder(archive, settings);
  } catch (const std::bad_alloc&) {
    // An order the size of a huge collection may not fit in memory.
    return std::nullopt;
  }
}

std::unique_ptr<LTRPlayer> LTRPlayer::initWithOrder(std::shared_ptr<LTRArchive> archive,
                                                    ltr::ShowSettings settings, Order order,
                                                    bool reduced) {
  if (!archive) return nullptr;
  try {
    std::unique_ptr<LTRPlayer> player(new LTRPlayer());
    player->archive_ = std::move(archive);
    player->settings_ = std::move(settings);
    // Needs settings_ in place: without reduced motion the camera is copied from there.
    player->reduceMotion(reduced);
    player->order_ = std::move(order);
    player->count_ = player->order_.size();
    player->random_ = player->settings_.shuffle;

    // With 5 games this is 4, and skip() steps to (4 + 1) % 5 = 0. With none it wraps to a huge
    // value that skip() leaves unused.
    player->index_ = player->count_ - 1;  // the first skip lands on 0, shuffling first
    player->skip();
    if (!player->current_) return nullptr;
    return player;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void LTRPlayer::advance(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0 || paused_ || !current_) return;
  elapsed_ += seconds;
  // A 10 s drawing with a 5 s hold, at 14.9 s and advanced by 0.2 s, overshoots by about 0.1 s,
  // where the next artwork's clock starts.
  double overshoot = elapsed_ - (current_->duration() + settings_.hold);
  if (overshoot >= 0) {
    std::shared_ptr<LTRArtwork> outgoing = current_;
    skip();
    // Must follow skip(), which clears previous_ when it succeeds. With reduced motion nothing is
    // kept, so the change is a cut.
    if (!reduced_) previous_ = std::move(outgoing);
    // However long the step, one call skips once and lands no later than the end of the new
    // drawing.
    elapsed_ = std::min(overshoot, current_->duration());
  }
  if (elapsed_ >= FadeSeconds) previous_.reset();
}

void LTRPlayer::skip() {
  if (count_ == 0) return;
  // At most 32 entries are tried, fewer for a shorter list. index_ moves past the failures; if all
  // fail, current_, previous_ and the clock stay as they were.
  std::uint64_t attempts = std::min(count_, MaxAttempts);
  for (std::uint64_t a = 0; a < attempts; ++a) {
    index_ = (index_ + 1) % count_;
    if (index_ == 0 && random_) shuffle();
    auto game = archive_->gameAt(order_[index_]);
    if (!game) continue;
    auto artwork = LTRArtwork::initWithGame(std::move(game), settings_, current_.get());
    if (!artwork) continue;
    previous_.reset();
    resetView();
    current_ = std::move(artwork);
    // advance() does nothing while paused, so a new artwork is shown fully drawn rather than stuck
    // at its start.
    elapsed_ = paused_ ? current_->duration() : 0;
    return;
  }
}

void LTRPlayer::restartDrawing() {
  inspecting_ = false;
  previous_.reset();
  elapsed_ = 0;
  paused_ = false;
}

void LTRPlayer::finishDrawing() {
  previous_.reset();
  if (current_) elapsed_ = current_->duration();
}

void LTRPlayer::seekToFraction(double fraction) {
  if (!std::isfinite(fraction)) return;
  previous_.reset();
  if (current_) elapsed_ = std::clamp(fraction, 0.0, 1.0) * current_->duration();
}

void LTRPlayer::rotateBy(float horizontal, float vertical, float zoom) {
  if (!std::isfinite(horizontal) || !std::isfinite(vertical)) return;
  if (!std::isfinite(zoom) || !(zoom > 0)) return;
  // The camera is taken before inspecting_ is set, because from then on currentFrame() returns
  // frozenCamera_ itself.
  if (!inspecting_) {
    frozenCamera_ = currentFrame().camera;
    orientation_ = {0, 0, 0, 1};
    zoom_ = 1;
    inspecting_ = true;
    previous_.reset();
  }
  const LTRFloat4 qh{0, std::sin(horizontal / 2), 0, std::cos(horizontal / 2)};
  const LTRFloat4 qv{std::sin(-vertical / 2), 0, 0, std::cos(-vertical / 2)};
  // Multiplying from the left keeps new turns on the world axes, horizontal before vertical.
  // Normalising stops rounding errors from piling up over many small turns.
  orientation_ = normalise(hamilton(qv, hamilton(qh, orientation_)));
  // At zoom_ 2, a factor of 1.5 gives 3, which is cut to 2.5; the lower bound is 0.6.
  zoom_ = std::max(std::min(zoom * zoom_, MaxZoom), MinZoom);
}

void LTRPlayer::resetView() {
  // Orientation and zoom keep their values but go unused; the next rotateBy() starts them afresh.
  inspecting_ = false;
}

void LTRPlayer::reduceMotion(bool reduced) {
  reduced_ = reduced;
  if (reduced) {
    camera_ = ltr::Camera::Still;
    previous_.reset();
  } else {
    camera_ = settings_.camera;
  }
}

void LTRPlayer::shuffle() {
  if (count_ < 2) return;
  // Noted before the entries move: when skip() wraps to 0, this is where the last pass ended.
  const std::uint64_t last = order_.back();
  // Fisher-Yates: place n - 1 swaps with a random one of the first n, then stays fixed.
  for (std::uint64_t n = count_; n >= 2; --n) {
    std::swap(order_[n - 1], order_[ltr::randomBelow(n)]);
  }
  // Never the same game twice in a row across the start of a new pass.
  if (order_[0] == last && current_) std::swap(order_[0], order_[1]);
}

LTRFrame LTRPlayer::currentFrame() const {
  LTRFrame frame{};
  if (current_) frame = current_->frameAt(elapsed_, camera_);
  if (inspecting_) {
    frame.camera = frozenCamera_;
    frame.orientation = orientation_;
    frame.zoom.x = zoom_;
  }
  return frame;
}

LTRScene LTRPlayer::scene() const {
  LTRScene scene;
  const float weight = mix();
  scene.current = {current_, currentFrame(), weight};
  if (previous_)
    scene.outgoing = {previous_,
                      previous_->frameAt(previous_->duration() + settings_.hold, camera_),
                      1.0f - weight};
  return scene;
}

float LTRPlayer::mix() const {
  if (!previous_) return 1;
  auto t = static_cast<float>(std::min(elapsed_ / FadeSeconds, 1.0));
  // Smoothstep, level at both ends: 0.4 s into the fade, t is 0.25 and the weight 0.0625 * 2.5 =
  // 0.15625.
  return t * t * (3 - 2 * t);
}
