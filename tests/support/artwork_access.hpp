/*
 * Test access to the fields of LTRArtwork. One function reads the drawn parameters, and the two
 * others build artworks, either from given parameters or from an existing artwork whose segments
 * are replaced.
 */
#pragma once
// Makes artworks with chosen parameters and reads the ones drawn, for tests.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "artwork/artwork.hpp"

struct LTRArtworkAccess {
  static std::shared_ptr<LTRArtwork> make(std::shared_ptr<const LTRGame> game,
                                          const LTRArtwork::Drawn& drawn) {
    return LTRArtwork::initWithDrawn(std::move(game), drawn);
  }
  static LTRArtwork::Drawn drawn(const LTRArtwork& artwork) { return artwork.drawn_; }
  // An artwork like `like` whose trails are `segments` instead.
  static std::shared_ptr<LTRArtwork> withSegments(const LTRArtwork& like,
                                                  const std::vector<LTRTrailSegment>& segments) {
    std::shared_ptr<LTRArtwork> artwork(new LTRArtwork());
    artwork->game_ = like.game_;
    artwork->drawn_ = like.drawn_;
    // Room for at least one segment is requested, so an empty list does not depend on what
    // malloc(0) returns. The copy is skipped then, because data() of an empty vector may be null.
    void* bytes = std::malloc(std::max<std::size_t>(segments.size(), 1) * sizeof(LTRTrailSegment));
    if (!segments.empty())
      std::memcpy(bytes, segments.data(), segments.size() * sizeof(LTRTrailSegment));
    artwork->lines_.reset(static_cast<LTRTrailSegment*>(bytes));
    artwork->segmentCount_ = segments.size();
    return artwork;
  }
};
