#include "collection/fold.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace ltr {

namespace {

bool isASCII(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// Collects pieces of one token and hands them out whole.
class TokenList {
 public:
  std::string& token() { return token_; }
  void close() {
    if (!token_.empty()) tokens_.push_back(std::move(token_));
    token_.clear();
  }
  std::vector<std::string> take() {
    close();
    return std::move(tokens_);
  }

 private:
  std::string token_;
  std::vector<std::string> tokens_;
};

// ASCII holds no marks, decomposes to itself and folds only A-Z, so most
// names take this short way with the same result.
std::vector<std::string> asciiTokens(std::string_view text) {
  TokenList tokens;
  for (char c : text) {
    if (c >= 'A' && c <= 'Z')
      tokens.token() += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      tokens.token() += c;
    else
      tokens.close();
  }
  return tokens.take();
}

std::vector<std::string> unicodeTokens(std::string_view text) {
  // Each ill-formed sequence becomes U+FFFD, a symbol, and so a separator.
  auto folded = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  // Full folding; the POSIX English locale has no special casing, so this
  // is the default (non-Turkic) folding.
  folded.foldCase(U_FOLD_CASE_DEFAULT);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return {};
  const icu::UnicodeString decomposed = nfd->normalize(folded, status);
  if (U_FAILURE(status)) return {};

  TokenList tokens;
  for (std::int32_t i = 0; i < decomposed.length();) {
    const UChar32 c = decomposed.char32At(i);
    i += U16_LENGTH(c);
    const auto category = U_MASK(u_charType(c));
    if (category & U_GC_M_MASK) continue;  // marks go before splitting, joining their letters
    if (category & (U_GC_L_MASK | U_GC_N_MASK)) {
      char utf8[U8_MAX_LENGTH];
      std::int32_t length = 0;
      U8_APPEND_UNSAFE(utf8, length, c);
      tokens.token().append(utf8, static_cast<std::size_t>(length));
    } else {
      tokens.close();
    }
  }
  return tokens.take();
}

}  // namespace

std::vector<std::string> foldedTokens(std::string_view text) {
  return isASCII(text) ? asciiTokens(text) : unicodeTokens(text);
}

}  // namespace ltr
