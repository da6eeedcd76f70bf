#pragma once
// The dictionary type of the whole system and the two readings every layer
// shares: a boolean counts as a number (true is 1, false is 0) and a number
// counts as a boolean (non-zero is true).

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ltr {

// Keeps key order and tells booleans, signed, unsigned and real numbers apart.
using Dictionary = nlohmann::ordered_json;

// Arrays and objects nested deeper than this are refused: copying, comparing
// and writing a value recurse once per level. No file of ours needs 5.
inline constexpr int MaxJSONDepth = 512;

// Parses one JSON text; trailing white space is accepted. Empty on any error
// (bad syntax, invalid UTF-8, trailing garbage, a NUL byte anywhere, nesting
// deeper than `maxDepth`, memory running out). Never throws. Time and memory
// are linear in the text, however many members an object has (a repeated
// member keeps its first place and its last value). Parsing itself does not
// recurse: a reader that keeps nothing of the value but what it checks may
// pass 0, no limit.
std::optional<Dictionary> parseJSON(std::string_view text, int maxDepth = MaxJSONDepth);
std::optional<Dictionary> parseJSON(std::span<const std::uint8_t> bytes,
                                    int maxDepth = MaxJSONDepth);

// The member `key` of `object`, or nullptr when `object` is not an object or
// has no such member.
const Dictionary* member(const Dictionary& object, std::string_view key);

// A number or a boolean read as a number; empty for any other kind.
std::optional<double> numberValue(const Dictionary& value);
std::optional<double> numberValue(const Dictionary& object, std::string_view key);

// A boolean or a number read as a boolean (non-zero is true); empty otherwise.
std::optional<bool> boolValue(const Dictionary& value);
std::optional<bool> boolValue(const Dictionary& object, std::string_view key);

// True for numbers and booleans: the kinds that numberValue accepts.
bool isNumber(const Dictionary& value);

// A number or boolean as a signed integer: integers exactly (unsigned values
// above INT64_MAX saturate), reals truncated toward zero and saturated, NaN 0.
std::optional<std::int64_t> integerValue(const Dictionary& value);
std::optional<std::int64_t> integerValue(const Dictionary& object, std::string_view key);

// The string member `key` of `object`, or nullptr.
const std::string* stringMember(const Dictionary& object, std::string_view key);

}  // namespace ltr
