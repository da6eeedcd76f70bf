#pragma once
// Makes artworks with chosen parameters and reads the ones drawn, for tests.

#include <memory>
#include <utility>

#include "artwork/artwork.hpp"

struct LTRArtworkAccess {
  static std::shared_ptr<LTRArtwork> make(std::shared_ptr<const LTRGame> game,
                                          const LTRArtwork::Drawn& drawn) {
    return LTRArtwork::initWithDrawn(std::move(game), drawn);
  }
  static LTRArtwork::Drawn drawn(const LTRArtwork& artwork) { return artwork.drawn_; }
};
