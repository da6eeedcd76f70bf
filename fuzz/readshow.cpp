// The show file reader on arbitrary bytes. What it accepts must be the
// imported show dictionary in full: only its keys, identifiers of the
// alphabet, 1 to 100,000 of them and no two alike, and the presentation's
// settings all together or none of them.
#include <cstdint>
#include <string_view>
#include <unordered_set>

#include "base/limits.hpp"
#include "settings/show.hpp"

namespace {

bool validIDs(const ltr::Dictionary& ids) {
  if (!ids.is_array() || ids.empty() || ids.size() > ltr::MaxShowIDs) return false;
  std::unordered_set<std::string> seen;
  for (const auto& id : ids) {
    if (!id.is_string()) return false;
    const auto& text = id.get_ref<const std::string&>();
    if (text.empty() || text.size() > ltr::MaxIDLength || !seen.insert(text).second ||
        text.find_first_not_of(
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_0123456789") !=
            std::string::npos)
      return false;
  }
  return true;
}

bool validShow(const ltr::Dictionary& show) {
  static const char* presentation[] = {"camera", "hold", "draw", "captions", "shape", "style"};
  const std::string* key = ltr::stringMember(show, "show");
  const ltr::Dictionary* shuffle = ltr::member(show, "shuffle");
  const ltr::Dictionary* custom = ltr::member(show, "custom");
  if (!key || *key != "custom" || !shuffle || !shuffle->is_boolean() || !custom ||
      !custom->is_object() || custom->size() != 2 || !ltr::stringMember(*custom, "name") ||
      !ltr::member(*custom, "ids") || !validIDs(*ltr::member(*custom, "ids")))
    return false;
  std::size_t present = 0;
  for (const char* name : presentation) present += show.contains(name);
  if (present != 0 && present != std::size(presentation)) return false;
  const ltr::Dictionary* camera = ltr::member(show, "camera");
  if (camera && (!camera->is_number_unsigned() || camera->get<std::uint64_t>() > 2)) return false;
  return show.size() == 3 + present;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto show = LTRReadShow(std::span(data, size));
  if (show && !validShow(*show)) __builtin_trap();
  return 0;
}
