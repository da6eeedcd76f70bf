#pragma once
// A streaming reader of PGN as players and databases write it: tag pairs,
// move text with move numbers, glyphs and NAGs, {} and ; comments, nested
// () variations (skipped), % escape lines, CRLF, several games in a row.
// Bytes go in by any chunks; what is read comes out at once to a sink, so
// memory stays flat however long the input is.

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace ltr::pack {

class PgnSink {
 public:
  virtual ~PgnSink() = default;
  // A game begins at `line` (its first tag or move).
  virtual void beginGame(std::size_t line) = 0;
  // A tag pair; the value unescaped and in UTF-8 (Windows-1252 when it was not).
  virtual void tag(std::string_view name, std::string_view value) = 0;
  // One move of the main line as written, move number and glyphs aside.
  virtual void move(std::string_view text, std::size_t line) = 0;
  // The game ends with its result token, or "" when the text just stopped.
  virtual void endGame(std::string_view result, std::size_t line) = 0;
  // Something in the text at `line` that was read on a guess.
  virtual void warning(std::string_view message, std::size_t line) = 0;
};

class PgnReader {
 public:
  // `line` is the number of the first line, for a piece cut from a file.
  explicit PgnReader(PgnSink& sink, std::size_t line = 1) : sink_(sink), line_(line) {}

  // Takes the next bytes; a byte-order mark at the very start is skipped.
  void feed(std::string_view bytes);
  // Ends the input, closing a game left open.
  void finish();
  // Ends a piece of a file cut just before a line that opens a tag pair: a
  // comment or variation left open is closed as that line would close it.
  void finishBeforeTag();
  std::size_t line() const { return line_; }

 private:
  enum class State {
    Text,
    Token,
    Brace,
    LineComment,
    Escape,
    TagName,
    TagGap,
    TagValue,
    TagEscape,
    TagEnd,
    TagProbe  // a '[' at a line's start inside a comment or variation
  };

  void consume(std::string_view bytes);
  void text(char c);
  void probe(char c);
  void warnUnclosed(const char* where);
  void tagByte(char c);
  void flushToken();
  void word(std::string_view token);
  void openGame();
  void closeGame(std::string_view result);
  void emitTag();

  PgnSink& sink_;
  State state_ = State::Text;
  std::size_t line_ = 1;
  std::size_t tokenLine_ = 1;
  std::size_t bomMatched_ = 0;  // bytes of a byte-order mark seen so far
  bool bomDone_ = false;
  bool lineStart_ = true;
  bool inGame_ = false;
  bool movetext_ = false;                          // the open game has move text
  bool tagCut_ = false;                            // the tag value being read outgrew its bound
  std::size_t depth_ = 0;                          // variation nesting, saturating
  std::size_t braceLine_ = 0, variationLine_ = 0;  // where the open ones began
  State resume_ = State::Text;                     // the state a tag probe came from
  std::string token_, tagName_, tagValue_;
};

// Feeds a whole file through a reader in chunks, uncompressed and as UTF-8
// (input.hpp). False, with the reason in `error`, when the file cannot be
// opened or read or is not text; the games before a fault have been read.
bool readPgnFile(const std::filesystem::path& file, PgnSink& sink, std::string& error);
bool readPgnStream(std::FILE* in, PgnSink& sink, std::string& error);

}  // namespace ltr::pack
