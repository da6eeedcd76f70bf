/*
 * Reads JSON as a stream of tokens, driven by two pieces of state: expect_, what the grammar
 * allows next, and open_, the stack of open containers. next() skips white space, picks a branch
 * by expect_ and hands over to value() or close(), which end in afterValue() once a value is
 * complete, so that the state moves on. String text comes from textEnd, which passes plain bytes
 * and checks UTF-8, with readEscape decoding into buffer_. Any failure goes through fail(), after
 * which the reader gives only Error. A caller may also step around the tokens with valueAhead()
 * and passValue().
 */
#include "base/json.hpp"

#include <locale.h>
#include <unicode/utf8.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace ltr {

namespace {

// Bytes that stand for themselves inside a string: printable ASCII but the
// quote and the backslash.
constexpr std::array<bool, 256> Plain = [] {
  std::array<bool, 256> table{};
  // 0x7F counts as plain, since JSON lets it stand unescaped. Bytes from 0x80 up stay false, so
  // that textEnd gets to check them as UTF-8.
  for (int c = 0x20; c < 0x80; ++c) table[c] = c != '"' && c != '\\';
  return table;
}();

// Past the bytes of `p` ... `end` that stand for themselves, 16 at a time
// where it can: most strings are plain ASCII from end to end.
const char* plainRun(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Signed, below 0x20 takes in the bytes from 0x80 up as well.
    const __m128i special =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                     _mm_cmplt_epi8(v, space));
    // One bit per byte, the lowest for the first byte, so the count of trailing zeros is the
    // distance to the first special byte: a mask of 0b1000 means three plain bytes come before it.
    const int mask = _mm_movemask_epi8(special);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < end && Plain[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The length of the well-formed UTF-8 sequence of two to four bytes at `p`,
// or 0 (overlong forms, surrogates and code points above U+10FFFF are not),
// as ltr::isUTF8 checks it: through ICU.
std::size_t sequenceLength(const char* p, const char* end) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(p);
  // No sequence is longer than four bytes, and the cut at `end` keeps U8_NEXT from reading beyond
  // the text.
  const auto length = static_cast<std::int32_t>(std::min<std::ptrdiff_t>(end - p, 4));
  std::int32_t i = 0;
  UChar32 c;
  U8_NEXT(s, i, length, c);
  // U8_NEXT leaves a negative code point for an ill-formed sequence, and otherwise has moved i
  // past it.
  return c < 0 ? 0 : static_cast<std::size_t>(i);
}

// Past plain bytes and well-formed UTF-8 to the first ASCII byte that stops a
// string's text (a quote, a backslash, a control character) or to `end`;
// nullptr at a sequence that is not UTF-8.
const char* textEnd(const char* p, const char* end) {
  for (;;) {
    p = plainRun(p, end);
    if (p == end || static_cast<unsigned char>(*p) < 0x80) return p;
    // Two bytes, the commonest (accented Latin letters), checked here.
    const auto lead = static_cast<unsigned char>(p[0]);
    // The leads 0xC0 and 0xC1 could only begin overlong forms, so the range starts at 0xC2.
    // Whatever fails this test goes to the full check below.
    if (lead >= 0xC2 && lead <= 0xDF && end - p >= 2 &&
        (static_cast<unsigned char>(p[1]) & 0xC0) == 0x80) {
      p += 2;
      continue;
    }
    const std::size_t length = sequenceLength(p, end);
    if (length == 0) return nullptr;
    p += length;
  }
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Expects a code point up to U+10FFFF that is no surrogate; readEscape sees to that. U+20AC, for
// example, falls in the third branch and gives E2 82 AC.
void appendUTF8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// strtod in the C locale, as the library reads numbers whatever the locale.
double cStrtod(std::string_view text) {
  // Made once, on the first call, and kept for the life of the program.
  static const locale_t c = ::newlocale(LC_ALL_MASK, "C", nullptr);
  // strtod_l needs a terminating NUL, which a view into the text does not have.
  const std::string copy(text);
  return ::strtod_l(copy.c_str(), nullptr, c);
}

}  // namespace

const char* plainStringEnd(const char* p, const char* end) {
  p = textEnd(p, end);
  return p && p != end && *p == '"' ? p : nullptr;
}

JSONReader::JSONReader(std::string_view text, std::size_t maxDepth)
    : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), maxDepth_(maxDepth) {
  // The whole text is searched before any token is given, so a NUL near the end refuses it from
  // the start.
  if (!text.empty() && std::memchr(p_, 0, text.size()) != nullptr) {
    fail();
  } else if (p_ != end_ && static_cast<unsigned char>(*p_) == 0xEF) {
    if (text.size() < 3 || text.substr(0, 3) != "\xEF\xBB\xBF")
      fail();
    else
      p_ += 3;
  }
}

// With expect_ at Failed and p_ at the end, later calls to next() stop at its first test, which
// makes the error permanent.
JSONToken JSONReader::fail() {
  expect_ = Expect::Failed;
  p_ = end_;
  return JSONToken::Error;
}

void JSONReader::skipSpace() {
  while (p_ < end_ && isSpace(*p_)) ++p_;
}

JSONToken JSONReader::next() {
  for (;;) {
    skipSpace();
    // Tested before the end of the text, because fail() moves p_ there as well.
    if (expect_ == Expect::Failed) return JSONToken::Error;
    // The text may end only after one whole outermost value; an empty text or an open container is
    // an error.
    if (p_ == end_) return expect_ == Expect::Nothing ? JSONToken::End : fail();
    const char c = *p_;
    switch (expect_) {
      // Holds only straight after '['. After a comma expect_ is Value, where ']' is no value, so
      // [] passes and [1,] is refused.
      case Expect::ValueOrEnd:
        if (c == ']') return close(c);
        return value(c);
      case Expect::Value:
        return value(c);
      case Expect::KeyOrEnd:
        if (c == '}') return close(c);
        [[fallthrough]];
      case Expect::Key:
        if (c != '"') return fail();
        ++p_;
        if (!readString()) return fail();
        skipSpace();
        if (p_ == end_ || *p_ != ':') return fail();
        ++p_;
        expect_ = Expect::Value;
        return JSONToken::Key;
      case Expect::CommaOrEnd:
        if (c == ']' || c == '}') return close(c);
        if (c != ',') return fail();
        ++p_;
        // open_ has an entry here, since afterValue() asks for a comma only while a container is
        // open. Its top decides whether a key or a value must follow.
        expect_ = open_.back() ? Expect::Key : Expect::Value;
        continue;
      case Expect::Nothing:
      case Expect::Failed:
        return fail();
    }
  }
}

// Works on local copies of the position and the state, and writes them back only once a value may
// begin, so that npos leaves the reader unchanged.
std::size_t JSONReader::valueAhead() {
  const char* at = p_;
  while (at < end_ && isSpace(*at)) ++at;
  Expect expect = expect_;
  // Inside an object a key follows the comma, not a value, so only an array's comma is passed.
  if (expect == Expect::CommaOrEnd && at < end_ && *at == ',' && !open_.back()) {
    ++at;
    while (at < end_ && isSpace(*at)) ++at;
    expect = Expect::Value;
  }
  if ((expect != Expect::Value && expect != Expect::ValueOrEnd) || at == end_ || *at == ']')
    return std::string_view::npos;
  p_ = at;
  // The comma may already be behind p_, so the state has to move with it; otherwise next() would
  // ask for the comma again.
  expect_ = Expect::Value;
  return static_cast<std::size_t>(at - begin_);
}

void JSONReader::passValue(std::size_t end) {
  p_ = begin_ + end;
  // Only the change of state matters here; the token is thrown away, and text() and the number
  // values keep what they held.
  afterValue(JSONToken::Null);
}

JSONToken JSONReader::value(char c) {
  switch (c) {
    case '{':
    case '[':
      // Checked before the push: with a limit of 2, "[[" passes and a third bracket fails, as
      // open_ already holds two.
      if (maxDepth_ > 0 && open_.size() >= maxDepth_) return fail();
      ++p_;
      open_.push_back(c == '{');
      expect_ = c == '{' ? Expect::KeyOrEnd : Expect::ValueOrEnd;
      return c == '{' ? JSONToken::BeginObject : JSONToken::BeginArray;
    case '"':
      ++p_;
      if (!readString()) return fail();
      return afterValue(JSONToken::String);
    case 't':
      return readLiteral("true", JSONToken::True);
    case 'f':
      return readLiteral("false", JSONToken::False);
    case 'n':
      return readLiteral("null", JSONToken::Null);
    default:
      if (c == '-' || isDigit(c)) return readNumber();
      return fail();
  }
}

JSONToken JSONReader::close(char c) {
  const bool object = c == '}';
  // CommaOrEnd lets either bracket through to here, so the match with the innermost container is
  // checked now: "[1}" fails.
  if (open_.empty() || (open_.back() != 0) != object) return fail();
  ++p_;
  open_.pop_back();
  return afterValue(object ? JSONToken::EndObject : JSONToken::EndArray);
}

JSONToken JSONReader::afterValue(JSONToken token) {
  expect_ = open_.empty() ? Expect::Nothing : Expect::CommaOrEnd;
  return token;
}

JSONToken JSONReader::readLiteral(std::string_view word, JSONToken token) {
  if (static_cast<std::size_t>(end_ - p_) < word.size() ||
      std::memcmp(p_, word.data(), word.size()) != 0)
    return fail();
  // What follows the word is left to the next call: "truex" gives True and then Error.
  p_ += word.size();
  return afterValue(token);
}

// From just past the opening quote to just past the closing one. Text with
// no escape is handed out in place; the first escape starts a copy.
bool JSONReader::readString() {
  const char* start = p_;
  bool copying = false;
  for (;;) {
    const char* run = p_;
    const char* stop = textEnd(p_, end_);
    if (!stop || stop == end_) return false;
    p_ = stop;
    // Once copying, each stretch between escapes is added before the byte that stopped it is
    // looked at, which keeps the text in order.
    if (copying) buffer_.append(run, p_);
    if (*p_ == '"') {
      text_ = copying ? std::string_view(buffer_) : std::string_view(start, p_ - start);
      ++p_;
      return true;
    }
    if (*p_ != '\\') return false;  // a control character
    if (!copying) {
      // Takes in all the text before the first escape and clears what an earlier string left in
      // buffer_.
      buffer_.assign(start, p_);
      copying = true;
    }
    ++p_;
    if (!readEscape()) return false;
  }
}

bool JSONReader::readEscape() {
  if (p_ == end_) return false;
  const char c = *p_++;
  switch (c) {
    case '"':
    case '\\':
    case '/':
      buffer_ += c;
      return true;
    case 'b':
      buffer_ += '\b';
      return true;
    case 'f':
      buffer_ += '\f';
      return true;
    case 'n':
      buffer_ += '\n';
      return true;
    case 'r':
      buffer_ += '\r';
      return true;
    case 't':
      buffer_ += '\t';
      return true;
    case 'u':
      break;
    default:
      return false;
  }
  auto hex4 = [this]() -> long {
    // p_ moves only when all four digits are good; -1 stands for a failure and lies outside every
    // range accepted below.
    if (end_ - p_ < 4) return -1;
    long v = 0;
    for (int i = 0; i < 4; ++i) {
      const int d = hexDigit(p_[i]);
      if (d < 0) return -1;
      v = v * 16 + d;
    }
    p_ += 4;
    return v;
  };
  long code = hex4();
  // Refuses bad digits and a low surrogate with no high one before it.
  if (code < 0 || (code >= 0xDC00 && code <= 0xDFFF)) return false;
  if (code >= 0xD800 && code <= 0xDBFF) {
    // A high surrogate must be followed at once by an escaped low one.
    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
    p_ += 2;
    const long low = hex4();
    if (low < 0xDC00 || low > 0xDFFF) return false;
    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
  }
  appendUTF8(buffer_, static_cast<std::uint32_t>(code));
  return true;
}

JSONToken JSONReader::readNumber() {
  const char* start = p_;
  const bool negative = *p_ == '-';
  if (negative) ++p_;
  auto digits = [this] {
    const char* from = p_;
    while (p_ < end_ && isDigit(*p_)) ++p_;
    return p_ > from;
  };
  // A leading zero stands alone. In "012" the number ends after the 0, and the next call fails on
  // the 1 where a comma or an end is due.
  if (p_ < end_ && *p_ == '0')
    ++p_;
  else if (!digits())
    return fail();
  bool real = false;
  if (p_ < end_ && *p_ == '.') {
    ++p_;
    if (!digits()) return fail();
    real = true;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (!digits()) return fail();
    real = true;
  }
  // Integers that do not fit become real numbers, as in the library.
  if (!real && negative && std::from_chars(start, p_, integer_).ec == std::errc())
    return afterValue(number_ = JSONToken::Integer);
  // 18446744073709551615 still fits and is Unsigned; one more overflows and falls through to the
  // real number below.
  if (!real && !negative && std::from_chars(start, p_, unsigned_).ec == std::errc())
    return afterValue(number_ = JSONToken::Unsigned);
  const auto [rest, error] = std::from_chars(start, p_, real_);
  // from_chars reports overflow and underflow alike and leaves real_ unset, so strtod tells them
  // apart: 1e-400 becomes 0 and is kept, 1e400 becomes infinity and is refused by the test for
  // finite values.
  if (error == std::errc::result_out_of_range)
    real_ = cStrtod(std::string_view(start, p_ - start));  // underflow passes, overflow not
  else if (error != std::errc() || rest != p_)
    return fail();
  if (!std::isfinite(real_)) return fail();
  return afterValue(number_ = JSONToken::Real);
}

// number_ is set with each number read and says which of the three fields is current; the other
// two may hold older values.
double JSONReader::numberValue() const {
  switch (number_) {
    case JSONToken::Unsigned:
      return static_cast<double>(unsigned_);
    case JSONToken::Integer:
      return static_cast<double>(integer_);
    default:
      return real_;
  }
}

bool JSONReader::skip(JSONToken first) {
  if (first == JSONToken::Error || first == JSONToken::End) return false;
  if (first != JSONToken::BeginObject && first != JSONToken::BeginArray) return true;
  // `first` has already opened its container, so the value is over when the depth falls below the
  // present one: for an outermost array, from 1 to 0. A Key returns above, with its value still to
  // be read.
  const std::size_t outer = depth() - 1;
  while (depth() > outer)
    if (next() == JSONToken::Error) return false;
  return true;
}

}  // namespace ltr
