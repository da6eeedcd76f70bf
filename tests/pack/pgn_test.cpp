#include <gtest/gtest.h>

#include "base/utf8.hpp"
#include "pgn.hpp"
#include "text.hpp"

using ltr::pack::PgnReader;
using ltr::pack::PgnSink;

namespace {

// Writes what the reader reports as one line of text.
struct Transcript : PgnSink {
  std::string log;
  void beginGame(std::size_t line) override { log += "<" + std::to_string(line) + " "; }
  void tag(std::string_view n, std::string_view v) override {
    log += std::string(n) + "=" + std::string(v) + " ";
  }
  void move(std::string_view t, std::size_t line) override {
    log += std::string(t) + "@" + std::to_string(line) + " ";
  }
  void endGame(std::string_view r, std::size_t) override { log += "[" + std::string(r) + "]> "; }
  void warning(std::string_view m, std::size_t line) override {
    log += "!" + std::to_string(line) + " " + std::string(m) + " ";
  }
};

// Reads `text` whole, then byte by byte; both must tell the same.
std::string read(std::string_view text) {
  Transcript whole, bytes;
  PgnReader a(whole), b(bytes);
  a.feed(text);
  a.finish();
  for (char c : text) b.feed({&c, 1});
  b.finish();
  EXPECT_EQ(whole.log, bytes.log) << "chunking changed the reading";
  return whole.log;
}

}  // namespace

TEST(Pgn, ReadsTagsMovesAndResults) {
  EXPECT_EQ(read("[Event \"London\"]\n[White \"A\"]\n\n1. e4 e5 2. Nf3 1-0\n"),
            "<1 Event=London White=A e4@4 e5@4 Nf3@4 [1-0]> ");
  // Several games; the second has no tags and no result before the next tags.
  EXPECT_EQ(read("1.d4 d5 *\n\n1. c4\n[Event \"X\"]\n1. e4 1/2-1/2"),
            "<1 d4@1 d5@1 [*]> <3 c4@3 []> <4 Event=X e4@5 [1/2-1/2]> ");
}

TEST(Pgn, SkipsWhatIsNotTheMainLine) {
  const char* text =
      "% an escape line, 1. h4\n"
      "[Event \"E\"] ; a comment after a tag\n"
      "1. e4 {a comment\n over lines (with parens)} e5 $1 2. Nf3!? (2. f4 exf4 (2... d5)\n"
      "3. Bc4) 2... Nc6 ; rest of line 3. Bb5\n"
      "3. Bb5 ! +- 3... a6 4.Ba4 1-0\n";
  EXPECT_EQ(read(text), "<2 Event=E e4@3 e5@4 Nf3!?@4 Nc6@5 Bb5@6 a6@6 Ba4@6 [1-0]> ");
}

TEST(Pgn, HandlesEncodingsAndLineEnds) {
  // A byte-order mark, CRLF line ends, escaped quotes, and a Latin-1 name.
  std::string text =
      "\xEF\xBB\xBF[White \"Sch\xF6n \\\"Jr\\\"\"]\r\n[Black \"Zo\xC3\xAB\"]\r\n\r\n1. e4\r\n*";
  EXPECT_EQ(read(text), "<1 White=Sch\xC3\xB6n \"Jr\" Black=Zo\xC3\xAB e4@4 [*]> ");
}

TEST(Pgn, SurvivesBrokenText) {
  // A tag cut off by the line's end, an unclosed comment and stray brackets.
  EXPECT_EQ(
      read("[White \"half\n1. e4 ) ] e5 {never closed"),
      "<1 e4@2 e5@2 !2 the comment opened at line 2 is not closed at the end of the file []> ");
  EXPECT_EQ(read(""), "");
  // One endless tag value is cut, not kept whole.
  Transcript t;
  PgnReader reader(t);
  reader.feed("[Annotator \"");
  for (int i = 0; i < 1000; ++i) reader.feed(std::string(1000, 'x'));
  reader.feed("\"]\n1. e4 *");
  reader.finish();
  EXPECT_LT(t.log.size(), 20000u);
  EXPECT_NE(t.log.find("e4@2"), std::string::npos);
  EXPECT_NE(t.log.find("!1 the value of the Annotator tag is longer than 16 KiB; only its start "
                       "is kept"),
            std::string::npos);
}

TEST(Pgn, ATagLineEndsAStrayCommentOrVariation) {
  // Before, one stray brace or parenthesis swallowed every later game.
  EXPECT_EQ(read("[Event \"A\"]\n1. e4 {stray\n[%clk 0:01]\n\n[Event \"B\"]\n1. d4 *\n"
                 "[Event \"C\"]\n1. c4 (1. Nf3 {x}\n[Round \"2\"]\n1. f4 *\n"),
            "<1 Event=A e4@2 !5 the comment opened at line 2 is not closed before this tag; "
            "closed here []> <5 Event=B d4@6 [*]> <7 Event=C c4@8 !9 the variation opened at line "
            "8 is not closed before this tag; closed here []> <9 Round=2 f4@10 [*]> ");
  // A '[' inside a comment that does not start a tag pair stays in the comment.
  EXPECT_EQ(read("1. e4 {see\n[1] and\n[Event x]} e5 *"), "<1 e4@1 e5@3 [*]> ");
  // The end of the file inside one is said.
  EXPECT_EQ(read("1. e4 (1. d4\n(1. c4\n"),
            "<1 e4@1 !3 the variation opened at line 1 is not closed at the end of the file []> ");
  EXPECT_EQ(read("1. e4 {x"),
            "<1 e4@1 !1 the comment opened at line 1 is not closed at the end of the file []> ");
  // Deep nesting closes as well.
  std::string deep = "1. e4 " + std::string(100000, '(') + "\n[Event \"B\"]\n1. d4 *";
  EXPECT_NE(read(deep).find("<2 Event=B d4@3 [*]>"), std::string::npos);
}

TEST(Text, EncodingHelpers) {
  using namespace ltr::pack;
  EXPECT_TRUE(ltr::isUTF8("Zo\xC3\xAB \xF0\x9F\x98\x80"));
  for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"})
    EXPECT_FALSE(ltr::isUTF8(bad)) << bad;
  // Windows-1252, not Latin-1: its C1 range gives curly quotes and dashes.
  EXPECT_EQ(windows1252ToUTF8("caf\xE9 \x93q\x94 \x96 \x81"),
            "caf\xC3\xA9 \u201Cq\u201D \u2013 \xC2\x81");
  EXPECT_EQ(collapseSpaces("  Anderssen,\t Adolf \r\n"), "Anderssen, Adolf");
}
