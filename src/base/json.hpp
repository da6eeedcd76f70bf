#pragma once
// A strict JSON reader that hands out one token at a time, with no document
// built: the catalogues and show files are checked as they stream in. It
// accepts exactly what the JSON library's parser accepts (RFC 8259 text,
// well-formed UTF-8, an optional UTF-8 byte order mark at the start, numbers
// kept as unsigned, signed or real as the library keeps them, real numbers
// that overflow refused), except that a text holding a NUL byte is refused
// whole: the library takes NUL for the end of its input.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ltr {

enum class JSONToken : std::uint8_t {
  BeginObject,
  EndObject,
  BeginArray,
  EndArray,
  Key,  // a member's name; its value comes next
  String,
  Unsigned,
  Integer,  // negative, or -0
  Real,
  True,
  False,
  Null,
  End,    // the whole text was one value and white space
  Error,  // from here on every call gives Error
};

// The closing quote of a string whose body starts at `p`, when that body
// holds no escape and nothing but well-formed UTF-8 that stands for itself;
// nullptr otherwise (the reader decides on any other string).
const char* plainStringEnd(const char* p, const char* end);

class JSONReader {
 public:
  // `maxDepth` > 0 makes any array or object opened deeper an error.
  explicit JSONReader(std::string_view text, std::size_t maxDepth = 0);

  // The next token. The grammar is checked as it goes: a token is only given
  // where the text so far is a prefix of valid JSON.
  JSONToken next();

  // Reads past the value that `first`, the token just given, begins (a whole
  // array or object, or nothing more for a scalar). False on an error.
  bool skip(JSONToken first);

  // The text of the last Key or String, escapes decoded; valid until next().
  std::string_view text() const { return text_; }
  std::uint64_t unsignedValue() const { return unsigned_; }
  std::int64_t integerValue() const { return integer_; }
  double realValue() const { return real_; }
  // The last number as a double, whatever its kind.
  double numberValue() const;

  // For a caller that reads a value straight from the bytes: the offset
  // where the next value begins, white space and a comma due before it
  // passed; npos when what comes next is not a value (the reader is then as
  // it was). After that the caller either reads on with next() or, having
  // checked the bytes up to `end` to be one whole value nested no deeper
  // than the limit allows, goes past them with passValue(end).
  std::size_t valueAhead();
  void passValue(std::size_t end);

  // How many arrays and objects are open after the last token.
  std::size_t depth() const { return open_.size(); }
  // The byte offset just past the last token.
  std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }

 private:
  enum class Expect : std::uint8_t {
    Value,
    ValueOrEnd,
    Key,
    KeyOrEnd,
    CommaOrEnd,
    Nothing,
    Failed
  };

  JSONToken fail();
  JSONToken value(char c);
  JSONToken close(char c);
  JSONToken afterValue(JSONToken token);
  bool readString();
  bool readEscape();
  JSONToken readNumber();
  JSONToken readLiteral(std::string_view word, JSONToken token);
  void skipSpace();

  const char* begin_;
  const char* p_;
  const char* end_;
  Expect expect_ = Expect::Value;
  std::size_t maxDepth_;
  std::vector<std::uint8_t> open_;  // 1 for an object, 0 for an array
  std::string_view text_;
  std::string buffer_;  // decoded text of strings with escapes
  std::uint64_t unsigned_ = 0;
  std::int64_t integer_ = 0;
  double real_ = 0;
  JSONToken number_ = JSONToken::Unsigned;
};

}  // namespace ltr
