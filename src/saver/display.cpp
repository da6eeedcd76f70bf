/*
 * Holds the table of status keys and their exact kinds, built on the first call and shared by
 * later ones. Its rows follow the order in which playbackStatus() assigns them, so both must
 * change together.
 */
#include "saver/display.hpp"

const std::array<LTRStatusField, 17>& LTRDisplay::statusFormat() {
  using K = LTRStatusKind;
  static const std::array<LTRStatusField, 17> format{{
      {"info", K::Dictionary},
      {"style", K::Unsigned64},
      {"shape", K::Unsigned32},
      {"palette", K::Unsigned64},
      {"plies", K::Unsigned64},
      {"duration", K::Double},
      {"frames", K::Unsigned64},
      {"ready", K::Integer},
      {"id", K::String},
      {"game", K::String},
      {"index", K::Unsigned64},
      {"count", K::Unsigned64},
      {"elapsed", K::Double},
      {"paused", K::Boolean},
      {"inspecting", K::Boolean},
      {"camera", K::Signed64},
      {"caption", K::Integer},
  }};
  return format;
}
