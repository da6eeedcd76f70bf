#pragma once
// The playback sequencer: turns the settings into a play order, builds one
// artwork at a time and keeps its clock: drawing (0 ... duration), holding
// (for `hold` seconds), then switching to the next game with a 1.6 s
// cross-fade. Holds pause, inspection (turning and zooming a picture by hand)
// and Reduce Motion. Draws nothing itself.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "artwork/artwork.hpp"
#include "artwork/frame.hpp"
#include "artwork/scene.hpp"
#include "base/dictionary.hpp"
#include "collection/archive.hpp"
#include "settings/settings.hpp"

class LTRPlayer {
 public:
  // Empty when there is no archive, the settings name nothing playable, or no
  // artwork could be made within the attempt limit of the first skip.
  static std::unique_ptr<LTRPlayer> initWithArchive(std::shared_ptr<LTRArchive> archive,
                                                    ltr::ShowSettings settings, bool reduced);
  // The same for a settings dictionary.
  static std::unique_ptr<LTRPlayer> initWithArchive(std::shared_ptr<LTRArchive> archive,
                                                    const ltr::Dictionary& settings, bool reduced);

  // The two halves of initWithArchive. The play order the settings name is
  // the slow half: it may read Careers.json or GameKeys.json whole, so it may
  // run on any thread (one archive may serve several at once). Empty when the
  // settings name nothing playable.
  static std::optional<std::vector<std::uint64_t>> orderFor(LTRArchive& archive,
                                                            const ltr::ShowSettings& settings);
  // A player over an order from orderFor; empty as initWithArchive is.
  static std::unique_ptr<LTRPlayer> initWithOrder(std::shared_ptr<LTRArchive> archive,
                                                  ltr::ShowSettings settings,
                                                  std::vector<std::uint64_t> order, bool reduced);

  void advance(double seconds);
  void skip();
  void restartDrawing();
  void finishDrawing();
  void seekToFraction(double fraction);
  // Turns by `horizontal` about +Y and `vertical` about -X (radians, world
  // axes, after everything already turned) and multiplies the zoom.
  void rotateBy(float horizontal, float vertical, float zoom);
  void resetView();
  void reduceMotion(bool reduced);
  void shuffle();

  LTRFrame currentFrame() const;
  // What is on screen now: `previous` frozen where its hold ended (its
  // duration plus the hold, with the camera in use) at 1 - mix, then
  // `current` at currentFrame() and mix.
  LTRScene scene() const;
  float mix() const;  // cross-fade weight of `current`, 0 ... 1

  const std::shared_ptr<LTRArtwork>& current() const { return current_; }
  const std::shared_ptr<LTRArtwork>& previous() const { return previous_; }
  std::uint64_t index() const { return index_; }
  std::uint64_t count() const { return count_; }
  double elapsed() const { return elapsed_; }
  double hold() const { return settings_.hold; }
  ltr::Camera camera() const { return camera_; }
  bool inspecting() const { return inspecting_; }
  bool random() const { return random_; }  // reshuffled at the start of every pass
  bool reduced() const { return reduced_; }
  bool paused() const { return paused_; }
  void setPaused(bool paused) { paused_ = paused; }

  const std::vector<std::uint64_t>& order() const { return order_; }
  const ltr::ShowSettings& settings() const { return settings_; }

 private:
  LTRPlayer() = default;

  std::shared_ptr<LTRArchive> archive_;
  ltr::ShowSettings settings_;
  std::vector<std::uint64_t> order_;
  bool random_ = false;
  bool reduced_ = false;
  LTRFloat4 frozenCamera_;
  LTRFloat4 orientation_{0, 0, 0, 1};
  float zoom_ = 1;
  bool paused_ = false;
  bool inspecting_ = false;
  std::shared_ptr<LTRArtwork> current_;
  std::shared_ptr<LTRArtwork> previous_;
  std::uint64_t index_ = 0;
  std::uint64_t count_ = 0;
  double elapsed_ = 0;  // seconds since `current` began drawing
  ltr::Camera camera_ = ltr::Camera::Cinematic;
};
