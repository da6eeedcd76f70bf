/*
 * Builds a shared, immutable game by moving both arguments in.
 */
#include "collection/game.hpp"

std::shared_ptr<const LTRGame> LTRGame::initWithMoves(ltr::Bytes moves, ltr::Dictionary info) {
  return std::make_shared<const LTRGame>(std::move(moves), std::move(info));
}
