/*
 * Checks archive indices that come from JSON: one value at a time, or a whole list, which fails at
 * its first bad element.
 */
#include "collection/indices.hpp"

namespace ltr {

bool isGameIndex(const Dictionary& value, std::uint64_t gameCount) {
  if (!value.is_number()) return false;
  // -0.5 truncates to 0 but is still a negative number.
  if (value.is_number_float() && value.get<double>() < 0) return false;
  // A fraction truncates, so 2.9 passes as 2 when gameCount is 3.
  auto index = integerValue(value);
  return index && *index >= 0 && static_cast<std::uint64_t>(*index) < gameCount;
}

bool isGameList(const Dictionary* value, std::uint64_t gameCount) {
  if (!value || !value->is_array() || value->empty()) return false;
  for (const auto& element : *value)
    if (!isGameIndex(element, gameCount)) return false;
  return true;
}

}  // namespace ltr
