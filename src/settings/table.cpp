#include "settings/table.hpp"

#include <type_traits>

namespace ltr {

const Dictionary& defaultSettings() {
  static const Dictionary table = [] {
    Dictionary d = Dictionary::object();
    for (const Setting& setting : Settings)
      std::visit(
          [&](auto value) {
            if constexpr (std::is_same_v<decltype(value), std::string_view>)
              d[std::string(setting.key)] = std::string(value);
            else
              d[std::string(setting.key)] = value;
          },
          setting.fallback);
    return d;
  }();
  return table;
}

}  // namespace ltr
