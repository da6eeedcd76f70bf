#pragma once
// The control protocol through which an embedding application drives the
// view: preview settings without storing them, step, replay, inspect a
// finished picture by turning and zooming it, pause, and read a status.

#include <array>
#include <optional>
#include <string_view>

#include "base/dictionary.hpp"

// The kind of each status value. JSON keeps unsigned, signed, real and
// boolean apart but not widths, so the 32-bit and the int-sized entries are
// recorded here for callers that send exact types (D-Bus).
enum class LTRStatusKind {
  Dictionary,
  String,
  Unsigned64,
  Unsigned32,
  Signed64,
  Integer,  // an int, 0 or 1; not a boolean
  Double,
  Boolean,
};

struct LTRStatusField {
  std::string_view key;
  LTRStatusKind kind;
};

class LTRDisplay {
 public:
  virtual ~LTRDisplay() = default;

  // Plays `settings` as given (missing keys stay missing) without storing
  // them; none returns to the stored settings.
  virtual void previewWithSettings(const std::optional<ltr::Dictionary>& settings) = 0;
  virtual void nextArtwork() = 0;
  virtual void replayArtwork() = 0;
  // Completes the picture and pauses.
  virtual void inspectArtwork() = 0;
  // Increments: radians about the vertical and horizontal axes, zoom factor.
  virtual void turnHorizontal(double horizontal, double vertical, double scale) = 0;
  virtual void resetInspection() = 0;
  virtual void togglePlayback() = 0;
  // A fresh record of the 17 keys of statusFormat(), in that order.
  virtual ltr::Dictionary playbackStatus() const = 0;

  static const std::array<LTRStatusField, 17>& statusFormat();
};
