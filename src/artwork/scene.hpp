#pragma once
// What is on screen at one moment, as the player says it and the renderer
// draws it: the outgoing artwork (while a cross-fade runs), already frozen
// where its hold ended, then the current one, each with its frame record and
// its weight in the cross-fade. An entry without an artwork draws nothing.

#include <memory>

#include "artwork/frame.hpp"

class LTRArtwork;

struct LTRShown {
  std::shared_ptr<LTRArtwork> artwork;
  LTRFrame frame{};
  float weight = 1;  // 0 ... 1
};

struct LTRScene {
  LTRShown outgoing;
  LTRShown current;
};
