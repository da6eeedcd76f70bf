#pragma once
// The screen-saver view: opens the collection, makes the renderer and its
// surface, keeps one player per show, advances it once per tick, draws on
// request and shows a three-line caption that introduces each game, or a
// failure message in its place. It answers the control protocol and hands
// the host its configuration sheet. Platform-free: see saver/ports.hpp.
//
// A show's play order may take the catalogues' reading (Careers.json,
// GameKeys.json): it is read through the platform's background runner while
// the view goes on ticking with the picture it has; a newer show supersedes
// one still being read. The collection itself (Shows.json) is opened through
// the runner too: until it is open the view has no archive and no player,
// shows no message and makes no sheet, and the show in effect then plays.
//
// Start-up never fails once the host is there: without a renderer the
// caption reads "Lumitrace requires OpenGL 3.3.", without a player
// "Lumitrace · Game collection unavailable", or, when the collection opened
// but does not hold the show the settings choose, that it is not in it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/dictionary.hpp"
#include "collection/archive.hpp"
#include "playback/player.hpp"
#include "render/gl.hpp"
#include "saver/display.hpp"
#include "saver/ports.hpp"

// Caption lines and the strings of a preview are cut to this many bytes:
// wider than any screen at the smallest caption font (11 pixels across
// 7680), so a longer one would only cost its layout, every frame.
inline constexpr std::size_t LTRMaxShownBytes = 4096;
// `text` cut to at most LTRMaxShownBytes, between two UTF-8 characters.
std::string_view LTRShownPart(std::string_view text);
// Every string in `value`, however deep, cut by LTRShownPart.
void LTRBoundStrings(ltr::Dictionary& value);

class LTRScreenSaver : public LTRDisplay,
                       public LTRSurfaceDelegate,
                       public std::enable_shared_from_this<LTRScreenSaver> {
 public:
  static constexpr const char* kNoRendererMessage = "Lumitrace requires OpenGL 3.3.";
  static constexpr const char* kNoCollectionMessage = "Lumitrace · Game collection unavailable";
  static constexpr const char* kShowNotInCollectionMessage =
      "Lumitrace · The chosen show is not in this collection";

  // Empty only without a host.
  static std::shared_ptr<LTRScreenSaver> initWithFrame(const LTRRect& frame, bool isPreview,
                                                       LTRPlatform platform);
  ~LTRScreenSaver() override;
  LTRScreenSaver(const LTRScreenSaver&) = delete;
  LTRScreenSaver& operator=(const LTRScreenSaver&) = delete;

  // Calls from the host.
  void startAnimation();
  void stopAnimation();
  void animateOneFrame();
  bool hasConfigureSheet() const { return true; }
  // The sheet still shown, or a new one made from the settings in effect.
  std::shared_ptr<LTRSheet> configureSheet();
  // Places the caption for the host's current bounds.
  void layout();

  // Calls from the surface and the system.
  void drawInSurface(LTRSurface& surface) override;
  void drawableSizeWillChange(LTRSurface& surface, int width, int height) override;
  void accessibilityChanged();

  // The override when one is previewed, else the stored settings (read once).
  // A reference: the tick reads it, and an import holds up to 100,000 ids.
  const ltr::Dictionary& settings();
  void resetShow();
  void updateCaption();
  // What the sheet saves: stored (or put in place of the override), then a new show.
  void applySettings(const ltr::Dictionary& settings);

  // LTRDisplay
  void previewWithSettings(const std::optional<ltr::Dictionary>& settings) override;
  void nextArtwork() override;
  void replayArtwork() override;
  void inspectArtwork() override;
  void turnHorizontal(double horizontal, double vertical, double scale) override;
  void resetInspection() override;
  void togglePlayback() override;
  ltr::Dictionary playbackStatus() const override;

  bool isPreview() const { return isPreview_; }
  double animationTimeInterval() const { return interval_; }  // seconds
  const std::shared_ptr<LTRArchive>& archive() const { return archive_; }
  // Why the collection did not open (empty when it did or while it opens).
  const std::string& collectionProblem() const { return collectionProblem_; }
  // The collection is still being opened through the background runner.
  bool collectionPending() const { return opening_; }
  LTRPlayer* player() const { return player_.get(); }
  // A show's play order is being read; the player is still the one before.
  bool showPending() const { return pending_; }
  LTRGL* renderer() const { return renderer_.get(); }
  LTRSurface* surface() const { return surface_.get(); }
  LTRCaptionLabel& caption() const { return *caption_; }
  const std::shared_ptr<LTRSheet>& sheet() const { return sheet_; }
  const ltr::Bundle& bundle() const { return platform_.bundle; }
  std::uint64_t frames() const { return frames_; }
  double last() const { return last_; }  // media time of the previous tick
  bool running() const { return running_; }
  bool presentedStill() const { return presentedStill_; }
  // A control call changed the picture; the next tick draws it.
  bool drawPending() const { return drawPending_; }

 private:
  explicit LTRScreenSaver(LTRPlatform platform, bool isPreview);
  void openResources(const LTRRect& frame);
  void openCollection();
  void takeCollection(std::shared_ptr<LTRArchive> archive, std::string problem);
  void announceCollection();
  double now() const;
  bool reduceMotion() const;
  bool stillPictureFinished() const;
  struct ReadOrder;
  // The part of a reset that reads the catalogues: safe on any thread.
  static ReadOrder readOrder(LTRArchive& archive, const ltr::ShowSettings& show);
  void showOrder(ltr::ShowSettings show, ReadOrder read);
  void requestDraw();
  // Control calls may come far faster than frames: each only marks the
  // picture, and the tick draws it once.
  void drawOnNextTick() { drawPending_ = true; }

  LTRPlatform platform_;
  bool isPreview_ = false;
  double interval_ = 1.0 / 30;
  std::shared_ptr<LTRArchive> archive_;
  std::string collectionProblem_;
  std::unique_ptr<LTRPlayer> player_;
  std::unique_ptr<LTRGL> renderer_;
  std::unique_ptr<LTRSurface> surface_;
  std::unique_ptr<LTRCaptionLabel> caption_;
  std::optional<ltr::Dictionary> override_;
  std::optional<ltr::Dictionary> preferences_;
  std::shared_ptr<LTRSheet> sheet_;
  std::shared_ptr<const LTRGame> captioned_;  // the game whose lines the caption holds
  double last_ = 0;                           // media time of the previous tick, seconds
  std::uint64_t frames_ = 0;
  bool running_ = false;
  bool presentedStill_ = false;
  bool drawPending_ = false;
  bool pending_ = false;
  bool opening_ = false;
  std::uint64_t resets_ = 0;  // the latest show asked for; older readings are dropped
};
