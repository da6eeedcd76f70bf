#include "settings/table.hpp"

namespace ltr {

const Dictionary& defaultSettings() {
  static const Dictionary table = {
      {"show", "all"}, {"camera", 0}, {"draw", 0},       {"hold", DefaultHoldSeconds},
      {"shape", 0},    {"style", 0},  {"shuffle", true}, {"captions", false},
  };
  return table;
}

}  // namespace ltr
