#include "collection/careers.hpp"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/json.hpp"
#include "collection/archive.hpp"
#include "collection/fold.hpp"

using ltr::JSONReader;
using ltr::JSONToken;

namespace {

// A game index as a parsed entry would hold it: a number (not a boolean)
// whose integer value, truncated toward zero, is at least 0 and below the
// game count; a negative real fails even where it truncates to 0.
bool isGameIndex(const JSONReader& reader, JSONToken token, std::uint64_t gameCount) {
  switch (token) {
    case JSONToken::Unsigned:
      return reader.unsignedValue() < gameCount;
    case JSONToken::Integer:
      return reader.integerValue() == 0 && gameCount > 0;  // -0
    case JSONToken::Real: {
      const double d = reader.realValue();
      return d >= 0 && d < 9223372036854775808.0 &&
             static_cast<std::uint64_t>(static_cast<std::int64_t>(d)) < gameCount;
    }
    default:
      return false;
  }
}

// Reads one array whose every element passes `check` (called with each
// element's first token, which it may read past); false in `valid` when it
// is not such an array or is empty. False only on a syntax error.
template <class Check>
bool readList(JSONReader& reader, bool& valid, Check check) {
  JSONToken token = reader.next();
  valid = token == JSONToken::BeginArray;
  if (!valid) return reader.skip(token);
  std::size_t n = 0;
  while ((token = reader.next()) != JSONToken::EndArray) {
    ++n;
    if (valid && !check(token)) valid = false;
    if (!reader.skip(token)) return false;
  }
  valid = valid && n > 0;
  return true;
}

// What the rules of a career look at, each member with its last value; the
// key goes straight to the end of `keys`, from `keyStart` on.
struct Checked {
  std::string& keys;
  std::size_t keyStart;
  bool key = false, name = false, fide = false, games = false, aliases = false;
  bool holds() const {
    return key && std::string_view(keys).substr(keyStart).starts_with("career/") && name && fide &&
           games && aliases;
  }
};

// One entry, from just after its "{" to just after its "}".
bool readEntry(JSONReader& reader, std::uint64_t gameCount, Checked& out) {
  for (JSONToken token; (token = reader.next()) != JSONToken::EndObject;) {
    if (token != JSONToken::Key) return false;
    const std::string_view member = reader.text();
    if (member == "games") {
      if (!readList(reader, out.games,
                    [&](JSONToken t) { return isGameIndex(reader, t, gameCount); }))
        return false;
    } else if (member == "aliases") {
      if (!readList(reader, out.aliases, [](JSONToken t) { return t == JSONToken::String; }))
        return false;
    } else {
      enum {
        Key,
        Name,
        Fide,
        Other
      } which = member == "key"    ? Key
                : member == "name" ? Name
                : member == "fide" ? Fide
                                   : Other;
      token = reader.next();
      const bool text = token == JSONToken::String;
      if (which == Key) {
        out.keys.resize(out.keyStart);
        if ((out.key = text)) out.keys += reader.text();
      }
      if (which == Name) out.name = text;
      if (which == Fide) out.fide = text;
      if (!reader.skip(token)) return false;
    }
  }
  return true;
}

// An entry in the form the packer writes it, read straight from the bytes:
//   {"key":"career/...","name":"...","fide":"...","games":[i,...],"aliases":["...",...]}
// with no white space, no escape, and each index a plain integer below the
// game count: its end, after adding its key to `keys`. 0 when the text at
// `at` is anything else, valid or not: the token reader then decides on it.
std::size_t packedEntry(std::string_view text, std::size_t at, std::uint64_t gameCount,
                        std::string& keys) {
  const char* p = text.data() + at;
  const char* const end = text.data() + text.size();
  auto literal = [&]<std::size_t N>(const char(&s)[N]) {  // N counts the final NUL
    if (end - p < static_cast<std::ptrdiff_t>(N - 1) || std::memcmp(p, s, N - 1) != 0) return false;
    p += N - 1;
    return true;
  };
  // The body of a string whose opening quote is just passed, and its closing one.
  auto string = [&](std::string_view& body) {
    const char* close = ltr::plainStringEnd(p, end);
    if (!close) return false;
    body = std::string_view(p, close - p);
    p = close + 1;
    return true;
  };
  std::string_view key, other;
  if (!literal(R"({"key":")") || !string(key) || !key.starts_with("career/") ||
      !literal(R"(,"name":")") || !string(other) || !literal(R"(,"fide":")") || !string(other) ||
      !literal(R"(,"games":[)"))
    return 0;
  for (;;) {
    // Up to 19 digits, no leading zero: an unsigned integer that cannot overflow.
    const char* digits = p;
    std::uint64_t index = 0;
    while (p < end && p - digits < 19 && *p >= '0' && *p <= '9') index = index * 10 + (*p++ - '0');
    if (p == digits || (*digits == '0' && p - digits > 1) || index >= gameCount || p == end)
      return 0;
    if (*p++ == ']') break;
    if (p[-1] != ',') return 0;
  }
  if (!literal(R"(,"aliases":[")")) return 0;
  for (;;) {
    if (!string(other) || p == end) return 0;
    if (*p++ == ']') break;
    if (p[-1] != ',' || !literal("\"")) return 0;
  }
  if (!literal("}")) return 0;
  keys += key;
  return static_cast<std::size_t>(p - text.data());
}

// An alias's folded tokens joined by spaces, a space, then the career's FIDE ID.
void appendSearchString(std::string& out, std::string_view alias, std::string_view fide) {
  bool first = true;
  for (const auto& token : ltr::foldedTokens(alias)) {
    if (!first) out += ' ';
    out += token;
    first = false;
  }
  out += ' ';
  out += fide;
  out += '\n';
}

// The first place of `needle` (not empty) in `text`, or npos. Sixteen places
// are tested at once for the needle's first and last byte, and only where
// both agree is the rest compared: an order faster than a byte-wise search
// over the megabytes of a large index.
std::size_t findIn(std::string_view text, std::string_view needle) {
  const std::size_t k = needle.size();
  if (k > text.size()) return std::string_view::npos;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i first = _mm_set1_epi8(needle.front()), last = _mm_set1_epi8(needle.back());
  for (; i + k - 1 + 16 <= text.size(); i += 16) {
    const auto* p = text.data() + i;
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k - 1));
    unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
    while (mask != 0) {
      const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
      if (k <= 2 || std::memcmp(p + bit + 1, needle.data() + 1, k - 2) == 0) return i + bit;
      mask &= mask - 1;
    }
  }
#endif
  const std::size_t rest = text.substr(i).find(needle);
  return rest == std::string_view::npos ? rest : i + rest;
}

}  // namespace

std::shared_ptr<LTRCareers> LTRCareers::initWithDirectory(const std::filesystem::path& directory,
                                                          std::uint64_t gameCount) try {
  auto file = ltr::MappedFile::open(directory / "Careers.json", true);
  if (!file || file->bytes().size() > ltr::careersByteLimit(gameCount)) return nullptr;
  std::shared_ptr<LTRCareers> careers(new LTRCareers());
  const auto bytes = file->bytes();
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // As deep as a parsed document may nest.
  JSONReader reader(text, ltr::MaxJSONDepth);
  if (reader.next() != JSONToken::BeginArray) return nullptr;
  // No entry is shorter than 64 bytes: room for every one at once.
  careers->spans_.reserve(bytes.size() / 64);
  careers->keyEnds_.reserve(bytes.size() / 64);
  careers->keys_.reserve(bytes.size() / 8);
  for (;;) {
    std::uint64_t start = reader.valueAhead();
    if (std::size_t end; start != std::string_view::npos &&
                         (end = packedEntry(text, start, gameCount, careers->keys_)) != 0) {
      reader.passValue(end);
    } else {
      const JSONToken token = reader.next();
      if (token == JSONToken::EndArray) break;
      if (token != JSONToken::BeginObject) return nullptr;
      start = reader.offset() - 1;
      Checked entry{careers->keys_, careers->keys_.size()};
      if (!readEntry(reader, gameCount, entry) || !entry.holds()) return nullptr;
    }
    if (careers->spans_.size() >= UINT32_MAX) return nullptr;
    careers->spans_.push_back({start, reader.offset() - start});
    careers->keyEnds_.push_back(careers->keys_.size());
  }
  if (careers->spans_.empty() || reader.next() != JSONToken::End) return nullptr;
  careers->spans_.shrink_to_fit();
  careers->keyEnds_.shrink_to_fit();
  careers->keys_.shrink_to_fit();

  careers->byKey_.emplace(careers->spans_.size(), KeyOf{careers.get()});
  if (!careers->byKey_->insertRows(static_cast<std::uint32_t>(careers->spans_.size())))
    return nullptr;  // a key twice
  careers->file_ = std::move(file);
  return careers;
} catch (const std::exception&) {
  return nullptr;  // out of memory on an absurd file counts as a defect
}

std::string_view LTRCareers::key(std::uint32_t row) const {
  const std::uint64_t begin = row == 0 ? 0 : keyEnds_[row - 1];
  return std::string_view(keys_).substr(begin, keyEnds_[row] - begin);
}

std::string_view LTRCareers::entryText(std::size_t row) const {
  const auto bytes = file_->bytes();
  return std::string_view(reinterpret_cast<const char*>(bytes.data()) + spans_[row].offset,
                          spans_[row].length);
}

const ltr::Dictionary& LTRCareers::entry(std::size_t row) const {
  std::lock_guard lock(entriesLock_);
  auto [at, fresh] = entries_.try_emplace(row);
  // It was checked whole at opening, so only memory could fail it here.
  if (fresh) at->second = ltr::parseJSON(entryText(row)).value_or(ltr::Dictionary::object());
  return at->second;
}

const ltr::Dictionary* LTRCareers::careerForKey(std::string_view key) const {
  auto row = byKey_->find(key);
  return row ? &entry(*row) : nullptr;
}

void LTRCareers::buildSearchStrings() {
  SearchStrings s;
  s.starts.reserve(2 * count() + 1);
  s.rowOf.reserve(2 * count());
  s.firstOf.reserve(count() + 1);
  std::vector<std::string> aliases;
  std::string fide;
  for (std::size_t row = 0; row < count(); ++row) {
    // The entry's last "fide" and last "aliases" count, as in its document.
    JSONReader reader(entryText(row));
    reader.next();
    for (JSONToken token; (token = reader.next()) == JSONToken::Key;) {
      const std::string member(reader.text());
      token = reader.next();
      if (member == "fide" && token == JSONToken::String) {
        fide = reader.text();
      } else if (member == "aliases" && token == JSONToken::BeginArray) {
        aliases.clear();
        while ((token = reader.next()) == JSONToken::String) aliases.emplace_back(reader.text());
      } else {
        reader.skip(token);
      }
    }
    s.firstOf.push_back(static_cast<std::uint32_t>(s.rowOf.size()));
    for (const auto& alias : aliases) {
      s.starts.push_back(s.text.size());
      s.rowOf.push_back(static_cast<std::uint32_t>(row));
      appendSearchString(s.text, alias, fide);
    }
  }
  s.starts.push_back(s.text.size());
  s.firstOf.push_back(static_cast<std::uint32_t>(s.rowOf.size()));
  search_ = std::move(s);
}

// True when search string `string` holds every one of `tokens`, anywhere.
bool LTRCareers::holdsAll(std::size_t string, const std::vector<std::string>& tokens) const {
  const std::uint64_t begin = search_->starts[string], end = search_->starts[string + 1] - 1;
  const std::string_view text = std::string_view(search_->text).substr(begin, end - begin);
  for (const auto& token : tokens)
    if (text.find(token) == std::string_view::npos) return false;
  return true;
}

std::vector<std::size_t> LTRCareers::matching(std::string_view query) {
  const auto tokens = ltr::foldedTokens(query);
  std::vector<std::size_t> found;
  if (tokens.empty()) {
    found.resize(count());
    for (std::size_t row = 0; row < count(); ++row) found[row] = row;
    return found;
  }
  if (!search_) buildSearchStrings();
  // One pass over all the strings for the longest token, the likeliest to
  // be rare; only the strings it lands in are tested for the others. No
  // token holds '\n', so no hit runs from one string into the next.
  const std::string& needle =
      *std::max_element(tokens.begin(), tokens.end(),
                        [](const auto& a, const auto& b) { return a.size() < b.size(); });
  const std::string& text = search_->text;
  const auto& starts = search_->starts;
  std::uint64_t from = 0;
  while (from < text.size()) {
    const std::size_t hit = findIn(std::string_view(text).substr(from), needle);
    if (hit == std::string_view::npos) break;
    const std::uint64_t at = from + hit;
    const std::size_t string = static_cast<std::size_t>(
        std::upper_bound(starts.begin(), starts.end(), at) - starts.begin() - 1);
    const std::uint32_t row = search_->rowOf[string];
    if (holdsAll(string, tokens)) {
      found.push_back(row);
      from = starts[search_->firstOf[row + 1]];  // a career is listed once
    } else {
      from = starts[string + 1];
    }
  }
  return found;
}
