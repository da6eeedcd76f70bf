// PGN text of any shape through the packer as lumitrace-pack reads a file:
// the streaming reader, SAN resolution against the board and the archive
// records. Every packed record must be well formed, its move words the legal
// moves of the game replayed from the start, and they must turn into trails.
// The first byte sets the size of the pieces the rest arrives in; read whole
// or in pieces, the same records must come out.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string_view>
#include <unordered_set>

#include "artwork/path.hpp"
#include "base/dictionary.hpp"
#include "board.hpp"
#include "packer.hpp"

namespace {

using namespace ltr::pack;
using ltr::MaxPlies;
using ltr::MoveWord;

void pack(Packer& packer, std::string_view text, std::size_t piece) {
  packer.beginFile("fuzz.pgn", {"Source", "https://example.org", "CC0"});
  PgnReader reader(packer);
  for (std::size_t at = 0; at < text.size(); at += piece) reader.feed(text.substr(at, piece));
  reader.finish();
}

std::uint32_t wordAt(const ltr::Bytes& bytes, std::uint64_t at) {
  std::uint32_t v;
  std::memcpy(&v, bytes.data() + at, sizeof v);
  return v;
}

// Each word must be one of the legal moves of the position it is played in.
void checkReplay(const std::uint32_t* words, std::uint32_t plies) {
  Board board = Board::start();
  Board::MoveList moves;
  for (std::uint32_t i = 0; i < plies; ++i) {
    int n = board.legalMoves(moves);
    if (std::none_of(moves.begin(), moves.begin() + n,
                     [&](MoveWord m) { return m.bits == words[i]; }))
      __builtin_trap();
    board.play(MoveWord{words[i]});
  }
}

void checkRecord(const Packer& packer, const std::vector<std::uint64_t>& ends, std::size_t i) {
  const ltr::Bytes& records = packer.records();
  const std::uint64_t start = i == 0 ? 0 : ends[i - 1];
  const std::uint64_t end = ends[i];
  if (end <= start || end % 4 != 0 || end - start < 8) __builtin_trap();
  const std::uint32_t plies = wordAt(records, start);
  if (plies == 0 || plies > MaxPlies || 4 + 4ull * plies >= end - start) __builtin_trap();

  std::vector<std::uint32_t> words(plies);
  std::memcpy(words.data(), records.data() + start + 4, 4ull * plies);
  checkReplay(words.data(), plies);
  LTRPath path = LTRMakePath(words.data(), plies, static_cast<std::uint32_t>(i % 4), 10.0f);
  if (path.count == 0) __builtin_trap();
  std::free(path.segments);

  std::string_view text(reinterpret_cast<const char*>(records.data()) + start + 4 + 4 * plies,
                        end - start - 4 - 4 * plies);
  auto info = ltr::parseJSON(text);
  const std::string* id = info ? ltr::stringMember(*info, "id") : nullptr;
  if (!id || *id != packer.games()[i].id) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::ostringstream log, pieceLog;
  Packer whole(log), pieces(pieceLog);
  pack(whole, text, text.size() + 1);
  pack(pieces, text, data[0] % 64 + 1);

  if (whole.records() != pieces.records() || whole.ends() != pieces.ends() ||
      log.str() != pieceLog.str())
    __builtin_trap();
  if (whole.ends().size() != whole.packed() || whole.games().size() != whole.packed())
    __builtin_trap();

  std::unordered_set<std::string> ids;
  const std::vector<std::uint64_t> ends = whole.ends();
  for (std::size_t i = 0; i < whole.packed(); ++i) {
    checkRecord(whole, ends, i);
    if (!ids.insert(std::string(whole.games()[i].id)).second) __builtin_trap();
  }
  // One report line per skipped game, beside the warnings.
  std::size_t skipped = 0, lines = 0;
  for (std::size_t n : whole.skipped()) skipped += n;
  std::istringstream report(log.str());
  for (std::string line; std::getline(report, line);)
    lines += line.find(": game skipped: ") != std::string::npos;
  if (lines != skipped) __builtin_trap();
  return 0;
}
