#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "base/dictionary.hpp"
#include "base/files.hpp"

// One game of the collection: its move words (4 bytes a ply, little-endian,
// laid out as artwork/path.hpp describes) and its information dictionary
// (`id`, `players`, `event`, `source`, `url`, `license`, all strings, and any
// further keys). Immutable.
class LTRGame {
 public:
  // Keeps both unchanged.
  static std::shared_ptr<const LTRGame> initWithMoves(ltr::Bytes moves, ltr::Dictionary info);

  std::span<const std::uint8_t> moves() const { return moves_; }
  const ltr::Dictionary& info() const { return info_; }
  std::uint64_t plies() const { return moves_.size() / 4; }

  LTRGame(ltr::Bytes moves, ltr::Dictionary info)
      : moves_(std::move(moves)), info_(std::move(info)) {}

 private:
  ltr::Bytes moves_;
  ltr::Dictionary info_;
};
