/*
 * Folds the constexpr settings table into one dictionary of defaults, built on first use and then
 * shared by reference.
 */
#include "settings/table.hpp"

#include <variant>

namespace ltr {

const Dictionary& defaultSettings() {
  static const Dictionary table = [] {
    Dictionary d = Dictionary::object();
    for (const Setting& setting : Settings)
      std::visit([&](auto value) { d[std::string(setting.key)] = value; }, setting.fallback);
    return d;
  }();
  return table;
}

}  // namespace ltr
