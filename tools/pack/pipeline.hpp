#pragma once
// Packing on every core. A file is cut into pieces of whole games at lines
// that open a tag section, the pieces are read and replayed on worker
// threads, and what they give is taken back in file order. The cuts do not
// depend on the number of threads, so neither does the output.

#include <array>
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "packer.hpp"

namespace ltr::pack {

// Cuts PGN text before a line that opens a tag pair (`[Name "`, which the
// reader takes as a tag even inside a comment or variation) after a line
// that does not start with "[" (blank lines aside), once the piece holds at
// least `size` bytes. A piece that reaches `max` bytes without such a line is
// handed over in parts, each but the last with `more` set; `atTag` tells a
// piece cut before a tag line from the end of the text.
class GameSplitter {
 public:
  using Emit = std::function<void(std::string text, std::size_t firstLine, bool more, bool atTag)>;
  GameSplitter(std::size_t size, std::size_t max, Emit emit)
      : size_(size), max_(max), emit_(std::move(emit)) {}

  void feed(std::string_view bytes);
  // Hands over the last piece.
  void finish();

 private:
  std::size_t size_, max_;
  Emit emit_;
  bool partial_ = false;  // part of the piece has been handed over
  void endLine();

  std::string piece_;
  std::size_t firstLine_ = 1, lines_ = 0;  // lines_: line breaks in piece_
  std::size_t lineAt_ = 0;                 // where the line being read starts in piece_
  bool lineStart_ = true;
  bool lastWasTag_ = false;  // the last line with text started with "["
};

struct PgnInput {
  std::string file;  // "-" for standard input
  std::string name;  // as messages call it
  SourceInfo info;
};

struct PackProgress {
  std::function<void(const PgnInput&, std::size_t games)> update;
  std::function<void()> clear;
};

// Packs `inputs` in order into `collection`, with `threads` threads (1: all
// on this one). Messages go to `log` in input order, each skipped game is
// counted in `skipped`. A file that cannot be read is reported and passed
// over; false when the collection's writer fails (`error` empty: the writer
// knows why) or a worker fails (`error` says why).
bool packInputs(const std::vector<PgnInput>& inputs, Collection& collection, std::ostream& log,
                std::array<std::size_t, SkipReasons>& skipped, unsigned threads,
                const PackProgress& progress, std::string& error);

// The number of threads that every core gives.
unsigned allThreads();

}  // namespace ltr::pack
