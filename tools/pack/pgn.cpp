/*
 * Cuts PGN text into games, tags and moves, one byte at a time, so that input may be fed in pieces
 * split at any point. feed() deals with a leading byte-order mark and consume() hands each byte to
 * the handler for state_: text() gathers words, which flushToken() passes to word(), while
 * tagByte() and probe() read tag pairs. The sink gets beginGame, then the game's tags and moves,
 * then endGame. A game ends at a result, at a tag that follows movetext, or in finish(), which has
 * to be called after the last piece.
 */
#include "pgn.hpp"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "input.hpp"
#include "text.hpp"

namespace ltr::pack {

namespace {

constexpr std::size_t MaxToken = 256;          // longer words are not moves anyway
constexpr std::size_t MaxTagValue = 16 << 10;  // keeps one endless line from filling memory
constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isResult(std::string_view t) {
  return t == "1-0" || t == "0-1" || t == "1/2-1/2" || t == "*" || t == "\xC2\xBD-\xC2\xBD";
}

// Evaluation and move glyphs written apart from the move (!?, +-, =, ...).
bool isGlyph(std::string_view t) {
  if (t == "--") return false;  // a null move, which no game can replay
  for (char c : t)
    if (!std::strchr("!?+-=/", c)) return false;
  return true;
}

}  // namespace

void PgnReader::feed(std::string_view bytes) {
  // A byte-order mark may itself arrive in pieces.
  while (!bomDone_ && !bytes.empty()) {
    // bomMatched_ carries the progress from one call to the next.
    if (bytes[0] == ByteOrderMark[bomMatched_]) {
      bytes.remove_prefix(1);
      bomDone_ = ++bomMatched_ == ByteOrderMark.size();
    } else {
      bomDone_ = true;
      // The bytes held back were ordinary text after all, so they are replayed before the rest.
      // The byte that did not match is still in `bytes` and follows them.
      consume(ByteOrderMark.substr(0, bomMatched_));
    }
  }
  consume(bytes);
}

void PgnReader::consume(std::string_view bytes) {
  for (char c : bytes) {
    switch (state_) {
      case State::Text:
      case State::Token:
        text(c);
        break;
      case State::Brace:
        // Comments do not nest: in "{a {b} c}" the first closing brace ends the comment.
        if (c == '}') {
          state_ = State::Text;
        } else if (c == '[' && lineStart_) {
          // resume_ remembers what the probe interrupted, in case the line turns out not to be a
          // tag.
          resume_ = State::Brace;
          tagName_.clear();
          state_ = State::TagProbe;
        }
        break;
      case State::TagProbe:
        probe(c);
        break;
      case State::LineComment:
      case State::Escape:
        if (c == '\n') state_ = State::Text;
        break;
      default:
        tagByte(c);
        break;
    }
    // Updated after the byte is handled, so a line break still counts as part of the line it ends,
    // and lineStart_ tells the next byte what came before it.
    if (c == '\n') ++line_;
    lineStart_ = c == '\n';
  }
}

void PgnReader::text(char c) {
  if (lineStart_ && c == '%') {
    flushToken();
    state_ = State::Escape;
  } else if (isSpace(c)) {
    flushToken();
  } else if (c == '{' || c == ';' || c == '(' || c == ')' || c == '[' || c == ']') {
    // The pending word has to go out before depth_ changes: in "e4(d4)" the "e4" is still a move
    // of the main line, and "d4" is still inside the variation when its parenthesis closes.
    flushToken();
    if (c == '{') state_ = State::Brace, braceLine_ = line_;
    if (c == ';') state_ = State::LineComment;
    if (c == '(') {
      // Only the outermost parenthesis is remembered, for the warning about an unclosed variation.
      if (depth_ == 0) variationLine_ = line_;
      // Stops at the top instead of wrapping to 0, which would turn the variation into main line.
      if (depth_ != SIZE_MAX) ++depth_;
    }
    if (c == ')' && depth_ > 0) --depth_;
    if (c == '[' && depth_ == 0) {
      // A tag after movetext means the last game had no result. Tags that follow other tags stay
      // in the same game.
      if (movetext_) closeGame("");
      openGame();
      tagName_.clear(), tagValue_.clear(), tagCut_ = false;
      state_ = State::TagName;
    } else if (c == '[' && lineStart_) {
      resume_ = State::Text;
      tagName_.clear();
      state_ = State::TagProbe;
    }
  } else {
    // The word's first line is kept because it is reported only once a later byte ends it.
    if (token_.empty()) tokenLine_ = line_;
    if (token_.size() < MaxToken) token_.push_back(c);
    state_ = State::Token;
  }
}

// A line that starts `[Name "` is a tag pair, even inside a comment or a
// variation: one stray brace or parenthesis must not swallow every later game.
void PgnReader::probe(char c) {
  bool nameChar = std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  // A single trailing space in tagName_ marks that the name is over. After "Event " only more
  // spaces or a quote can follow; another letter, as in "[see this", shows that it is no tag.
  if (nameChar && tagName_.size() < MaxToken && (tagName_.empty() || tagName_.back() != ' ')) {
    tagName_.push_back(c);
  } else if (c == ' ' && !tagName_.empty()) {
    if (tagName_.back() != ' ') tagName_.push_back(' ');
  } else if (c == '"' && !tagName_.empty() && tagName_.back() == ' ') {
    tagName_.pop_back();
    // Both warnings must come while state_ is still TagProbe, since warnUnclosed picks its wording
    // by it, and before depth_ is cleared.
    if (resume_ == State::Brace) warnUnclosed("comment");
    if (depth_ > 0) warnUnclosed("variation");
    depth_ = 0;
    if (movetext_) closeGame("");
    openGame();
    tagValue_.clear(), tagCut_ = false;
    state_ = State::TagValue;
  } else {
    // Not a tag: the byte belongs to the comment or variation after all.
    state_ = resume_;
    if (state_ == State::Brace && c == '}') state_ = State::Text;
    if (state_ == State::Text) text(c);
  }
}

void PgnReader::warnUnclosed(const char* where) {
  // The first letter decides which line is named, so `where` has to be "comment" or "variation".
  bool comment = where[0] == 'c';
  sink_.warning("the " + std::string(where) + " opened at line " +
                    std::to_string(comment ? braceLine_ : variationLine_) +
                    (state_ == State::TagProbe ? " is not closed before this tag; closed here"
                                               : " is not closed at the end of the file"),
                line_);
}

void PgnReader::tagByte(char c) {
  // After the closing quote a line break is let through, and the tag counts even without its
  // bracket.
  if (c == '\n' && state_ != State::TagEnd) {
    state_ = State::Text;  // a tag broken off by the line's end is dropped
    return;
  }
  switch (state_) {
    case State::TagName:
      // A quote right after the name is accepted, so [Event"X"] reads like [Event "X"].
      if (c == '"' && !tagName_.empty())
        state_ = State::TagValue;
      else if (c == ']')
        state_ = State::Text;
      else if (!isSpace(c) && tagName_.size() < MaxToken)
        tagName_.push_back(c);
      else if (isSpace(c) && !tagName_.empty())
        state_ = State::TagGap;
      break;
    case State::TagGap:
      if (c == '"')
        state_ = State::TagValue;
      else if (c == ']')
        state_ = State::Text;
      break;
    case State::TagValue:
      if (c == '\\')
        state_ = State::TagEscape;
      else if (c == '"')
        state_ = State::TagEnd;
      else if (tagValue_.size() < MaxTagValue)
        tagValue_.push_back(c);
      else
        tagCut_ = true;
      break;
    case State::TagEscape:
      // The byte after a backslash is taken as it is, so an escaped quote does not end the value.
      if (tagValue_.size() < MaxTagValue)
        tagValue_.push_back(c);
      else
        tagCut_ = true;
      state_ = State::TagValue;
      break;
    case State::TagEnd:
      // Other bytes between the closing quote and the bracket are ignored.
      if (c == ']' || c == '\n') {
        emitTag();
        state_ = State::Text;
      }
      break;
    default:
      break;
  }
}

void PgnReader::emitTag() {
  if (tagCut_)
    sink_.warning("the value of the " + asUTF8(tagName_.substr(0, 40)) +
                      " tag is longer than 16 KiB; only its start is kept",
                  line_);
  tagCut_ = false;
  sink_.tag(tagName_, asUTF8(tagValue_));
}

void PgnReader::flushToken() {
  if (state_ == State::Token) state_ = State::Text;
  if (token_.empty()) return;
  // Words inside variations are dropped here, so only main-line moves reach word().
  if (depth_ == 0) word(token_);
  token_.clear();
}

void PgnReader::word(std::string_view t) {
  if (isResult(t)) {
    // A result on its own still opens a game, so that each endGame has its beginGame.
    openGame();
    closeGame(t);
    return;
  }
  // Set even for a glyph or a bare move number: from here on a new tag starts another game.
  movetext_ = true;
  openGame();
  if (t[0] == '$' || isGlyph(t) || t == "e.p.") return;
  // Move numbers: "12." "12..." and "12.e4" alike.
  std::size_t digits = 0;
  while (digits < t.size() && isDigit(t[digits])) ++digits;
  if (digits == t.size()) return;
  // "12.e4" leaves "e4", "12..." leaves nothing, and "...e5" loses its dots too. "0-0" has no dot
  // after its digit and stays whole.
  if (t[digits] == '.') {
    t.remove_prefix(digits);
    while (!t.empty() && t[0] == '.') t.remove_prefix(1);
    if (t.empty()) return;
  }
  if (t.find_first_not_of('.') == std::string_view::npos) return;
  sink_.move(t, tokenLine_);
}

void PgnReader::openGame() {
  // Callers need not know whether a game is open: this does nothing inside one, as closeGame does
  // nothing outside one.
  if (inGame_) return;
  inGame_ = true;
  sink_.beginGame(line_);
}

void PgnReader::closeGame(std::string_view result) {
  if (!inGame_) return;
  sink_.endGame(result, line_);
  inGame_ = false;
  movetext_ = false;
  depth_ = 0;
}

void PgnReader::finishBeforeTag() {
  if (state_ == State::TagEnd) emitTag();
  if (state_ == State::Brace || depth_ > 0) {
    // The state of a probe that has met a tag is put on, so that warnUnclosed says "before this
    // tag" and not "at the end of the file". resume_ keeps the real state for the test below.
    resume_ = state_;
    state_ = State::TagProbe;
    if (resume_ == State::Brace) warnUnclosed("comment");
    if (depth_ > 0) warnUnclosed("variation");
    depth_ = 0;
  }
  flushToken();
  state_ = State::Text;
  closeGame("");
}

void PgnReader::finish() {
  // The input ended within what looked like a byte-order mark; the bytes held back are read as
  // text.
  if (!bomDone_) {
    bomDone_ = true;
    consume(ByteOrderMark.substr(0, bomMatched_));
  }
  if (state_ == State::TagEnd) emitTag();
  // An unfinished probe counts as the comment or variation it interrupted, so that the warnings
  // below still apply.
  if (state_ == State::TagProbe) state_ = resume_;
  if (state_ == State::Brace) warnUnclosed("comment");
  if (depth_ > 0) warnUnclosed("variation");
  // Delivers a last word that no space follows. If it is a result such as "1-0", it closes the
  // game and the closeGame below does nothing.
  flushToken();
  state_ = State::Text;
  closeGame("");
}

bool readPgnStream(std::FILE* in, PgnSink& sink, std::string& error) {
  PgnReader reader(sink);
  // When reading fails, finish() is not called: games already ended have reached the sink, but the
  // one under way gets no endGame.
  if (!readText(
          in, [&](std::string_view text) { reader.feed(text); }, error))
    return false;
  reader.finish();
  return true;
}

bool readPgnFile(const std::filesystem::path& file, PgnSink& sink, std::string& error) {
  // The pointer closes the file on each way out; the deleter does not run when fopen gave null.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(file.c_str(), "rb"), std::fclose);
  if (!f) {
    error = std::string("cannot read: ") + std::strerror(errno);
    return false;
  }
  return readPgnStream(f.get(), sink, error);
}

}  // namespace ltr::pack
