// The control protocol of the view and its status record.

#include "saver/screensaver.hpp"

// The strings are cut in the view's own copy, before resetShow reads it through settings(). An
// empty preview clears the override, so the stored settings apply again.
void LTRScreenSaver::previewWithSettings(const std::optional<ltr::Dictionary>& preview) {
  override_ = preview;
  if (override_) LTRBoundStrings(*override_);
  resetShow();
}

void LTRScreenSaver::nextArtwork() {
  // While this is set and the picture is finished, an unpaused tick skips its redraw.
  presentedStill_ = false;
  if (player_) player_->skip();
  updateCaption();
  drawOnNextTick();
}

void LTRScreenSaver::replayArtwork() {
  if (player_) player_->restartDrawing();
  // Time since the previous tick must not count towards the restarted drawing.
  last_ = now();
  presentedStill_ = false;
  updateCaption();
  drawOnNextTick();
}

// Once paused, the tick no longer advances the player or redraws by itself, so the completed
// picture appears only through the draw marked here.
void LTRScreenSaver::inspectArtwork() {
  if (player_) {
    player_->finishDrawing();
    player_->setPaused(true);
  }
  updateCaption();
  drawOnNextTick();
}

void LTRScreenSaver::turnHorizontal(double horizontal, double vertical, double scale) {
  // The player ignores angles that are not finite and factors that are not
  // finite and positive.
  if (player_) {
    player_->rotateBy(static_cast<float>(horizontal), static_cast<float>(vertical),
                      static_cast<float>(scale));
  }
  drawOnNextTick();
}

void LTRScreenSaver::resetInspection() {
  if (player_) player_->resetView();
  presentedStill_ = false;
  drawOnNextTick();
}

void LTRScreenSaver::togglePlayback() {
  if (player_) player_->setPaused(!player_->paused());
  // The first step after resuming is measured from this moment.
  last_ = now();
}

// Without a player or a game the keys are still there, holding zeros, empty strings or false.
ltr::Dictionary LTRScreenSaver::playbackStatus() const {
  const LTRArtwork* artwork = player_ ? player_->current().get() : nullptr;
  const LTRGame* game = artwork ? artwork->game().get() : nullptr;
  ltr::Dictionary info =
      game && game->info().is_object() ? game->info() : ltr::Dictionary::object();
  const std::string* id = ltr::stringMember(info, "id");
  const std::string* players = ltr::stringMember(info, "players");

  ltr::Dictionary status = ltr::Dictionary::object();
  status["info"] = info;
  // The casts fix the JSON number kind that statusFormat() lists for each key.
  status["style"] = artwork ? static_cast<std::uint64_t>(artwork->style()) : std::uint64_t{0};
  status["shape"] = artwork ? static_cast<std::uint32_t>(artwork->shape()) : std::uint32_t{0};
  status["palette"] = std::uint64_t{artwork ? artwork->palette() : 0};
  // Four entries of moves() count as one ply, so 320 entries give 80.
  status["plies"] = std::uint64_t{game ? game->moves().size() / 4 : 0};
  status["duration"] = artwork ? artwork->duration() : 0.0;
  status["frames"] = frames_;
  status["ready"] = player_ && renderer_ ? 1 : 0;
  status["id"] = id ? *id : std::string();
  status["game"] = players ? *players : std::string();
  status["index"] = std::uint64_t{player_ ? player_->index() : 0};
  status["count"] = std::uint64_t{player_ ? player_->count() : 0};
  status["elapsed"] = player_ ? player_->elapsed() : 0.0;
  status["paused"] = player_ ? player_->paused() : false;
  status["inspecting"] = player_ ? player_->inspecting() : false;
  status["camera"] = player_ ? static_cast<std::int64_t>(player_->camera()) : std::int64_t{0};
  // openResources puts in a PlainCaption when the platform makes none, so there is a label to ask.
  status["caption"] = caption_->isHidden() ? 0 : 1;
  return status;
}
