/*
 * Builds ordered Dictionary values from JSON text and reads numbers, booleans and strings back out
 * of them. parseJSON pulls tokens from a JSONReader and keeps the open containers on a stack of
 * its own, and each finished value goes into the innermost open one. An object's members are
 * gathered in a plain list and become an object only at its end, when objectOf settles repeated
 * keys. The typed readers give empty or nullptr for a value of the wrong kind, and their forms
 * with a key go through member, so a missing key reads the same way.
 */
#include "base/dictionary.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include "base/index.hpp"
#include "base/json.hpp"

namespace ltr {

namespace {

using Members = std::vector<std::pair<std::string, Dictionary>>;

// The object of `members`, each in the place of its first appearance with
// the value of its last, as the library's own parser leaves them; found in
// one pass, where the library's ordered insert searches the members one by
// one. Keys and values are moved, never copied.
Dictionary objectOf(Members& members) {
  const std::size_t n = members.size();
  // For the keys a, b, a with values 1, 2, 3 this becomes 0, 1, 0 and distinct 2, and the result
  // is a: 3, b: 2.
  std::vector<std::uint32_t> first(n);  // where each member's key first came
  std::size_t distinct = 0;
  if (n <= 16) {  // a few comparisons cost less than a table
    for (std::size_t i = 0; i < n; ++i) {
      // The scan needs no other bound, since it stops at the member itself at the latest; j == i
      // then means a new key.
      std::size_t j = 0;
      while (j < i && members[j].first != members[i].first) ++j;
      first[i] = static_cast<std::uint32_t>(j);
      distinct += j == i;
    }
  } else {
    // The table reads keys out of members by their number, so no key may be moved until the table
    // is finished.
    StringIndex index(n, [&](std::uint32_t i) { return std::string_view(members[i].first); });
    for (std::size_t i = 0; i < n; ++i) {
      auto earlier = index.insert(members[i].first, static_cast<std::uint32_t>(i));
      first[i] = earlier ? *earlier : static_cast<std::uint32_t>(i);
      distinct += !earlier;
    }
  }
  // Going upward lets the last repeat win. Only repeats are moved from here, and the loop that
  // fills the object skips them.
  for (std::size_t i = 0; i < n; ++i)
    if (first[i] != i) members[first[i]].second = std::move(members[i].second);
  Dictionary object = Dictionary::object();
  // Appending to the underlying vector skips the library's search for an equal key, which is sound
  // because only first appearances are appended.
  auto& out = object.get_ref<Dictionary::object_t&>();
  out.reserve(distinct);
  for (std::size_t i = 0; i < n; ++i)
    if (first[i] == i) out.emplace_back(std::move(members[i].first), std::move(members[i].second));
  return object;
}

// The value of one scalar token.
Dictionary scalar(const JSONReader& reader, JSONToken token) {
  switch (token) {
    case JSONToken::String:
      return std::string(reader.text());
    case JSONToken::Unsigned:
      return reader.unsignedValue();
    case JSONToken::Integer:
      return reader.integerValue();
    case JSONToken::Real:
      return reader.realValue();
    case JSONToken::True:
      return true;
    case JSONToken::False:
      return false;
    // Null ends here; parseJSON handles the structural tokens itself and does not pass them on.
    default:
      return nullptr;
  }
}

}  // namespace

// The try block spans the whole function, so an exception such as a failed allocation also gives
// an empty result. A negative maxDepth acts as 0.
std::optional<Dictionary> parseJSON(std::string_view text, int maxDepth) try {
  JSONReader reader(text, maxDepth > 0 ? static_cast<std::size_t>(maxDepth) : 0);
  struct Open {
    Dictionary array;  // an array's elements so far; null for an object
    Members members;   // an object's members so far, the last one's value to come
  };
  // Nesting is not checked here: each open.back() below relies on the reader giving a key or an
  // end only inside a matching container.
  std::vector<Open> open;
  Dictionary done;
  for (;;) {
    const JSONToken token = reader.next();
    Dictionary value;
    switch (token) {
      case JSONToken::Error:
        return std::nullopt;
      case JSONToken::End:
        return done;
      case JSONToken::BeginObject:
        open.push_back({});
        continue;
      case JSONToken::BeginArray:
        open.push_back({Dictionary::array(), {}});
        continue;
      case JSONToken::Key:
        // The null holds the place until the value arrives. In {"a":[1]} the array is opened and
        // filled above this entry, then popped and stored as the value of a.
        open.back().members.emplace_back(std::string(reader.text()), nullptr);
        continue;
      case JSONToken::EndObject:
        // The contents must be moved out before pop_back destroys them.
        value = objectOf(open.back().members);
        open.pop_back();
        break;
      case JSONToken::EndArray:
        value = std::move(open.back().array);
        open.pop_back();
        break;
      default:
        value = scalar(reader, token);
        break;
    }
    // A closed container has already been popped, so back() is its parent; with nothing open, the
    // value is the whole text's.
    if (open.empty())
      done = std::move(value);
    else if (Open& parent = open.back(); parent.array.is_array())
      parent.array.get_ref<Dictionary::array_t&>().push_back(std::move(value));
    else
      parent.members.back().second = std::move(value);
  }
} catch (const std::exception&) {
  return std::nullopt;
}

std::optional<Dictionary> parseJSON(std::span<const std::uint8_t> bytes, int maxDepth) {
  return parseJSON(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                   maxDepth);
}

// The pointer reaches into the object itself, so it holds only while the object lives and its
// members are not changed.
const Dictionary* member(const Dictionary& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<double> numberValue(const Dictionary& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
  // Integers beyond 2^53 in size may be rounded to the nearest double; integerValue keeps them
  // exact.
  if (value.is_number()) return value.get<double>();
  return std::nullopt;
}

std::optional<double> numberValue(const Dictionary& object, std::string_view key) {
  const Dictionary* v = member(object, key);
  return v ? numberValue(*v) : std::nullopt;
}

std::optional<bool> boolValue(const Dictionary& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() != 0;
  if (value.is_number_integer()) return value.get<std::int64_t>() != 0;
  if (value.is_number_float()) return value.get<double>() != 0.0;  // NaN reads as true, as non-zero
  return std::nullopt;
}

std::optional<bool> boolValue(const Dictionary& object, std::string_view key) {
  const Dictionary* v = member(object, key);
  return v ? boolValue(*v) : std::nullopt;
}

bool isNumber(const Dictionary& value) {
  return value.is_number() || value.is_boolean();
}

std::optional<std::int64_t> integerValue(const Dictionary& value) {
  constexpr auto lo = std::numeric_limits<std::int64_t>::min();
  constexpr auto hi = std::numeric_limits<std::int64_t>::max();
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  // The library's is_number_integer is also true for unsigned values, so this test has to come
  // first; otherwise 2^63 would be read as a negative number instead of saturating.
  if (value.is_number_unsigned()) {
    auto u = value.get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(hi) ? hi : static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) {
    double d = value.get<double>();
    // Converting NaN or a value out of range to an integer is undefined in C++, so these cases are
    // settled before the cast. INT64_MAX has no exact double, hence the bound 2^63, the first
    // double above it. In range, -2.7 gives -2.
    if (std::isnan(d)) return 0;
    if (d <= -9223372036854775808.0) return lo;
    if (d >= 9223372036854775808.0) return hi;
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

std::optional<std::int64_t> integerValue(const Dictionary& object, std::string_view key) {
  const Dictionary* v = member(object, key);
  return v ? integerValue(*v) : std::nullopt;
}

// Gives the stored string without a copy, under the same lifetime as the pointer from member.
const std::string* stringMember(const Dictionary& object, std::string_view key) {
  const Dictionary* v = member(object, key);
  return v && v->is_string() ? v->get_ptr<const std::string*>() : nullptr;
}

}  // namespace ltr
