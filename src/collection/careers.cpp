#include "collection/careers.hpp"

#include "base/files.hpp"
#include "collection/fold.hpp"
#include "collection/indices.hpp"

namespace {

bool isCareer(const ltr::Dictionary& entry, std::uint64_t gameCount) {
  const std::string* key = ltr::stringMember(entry, "key");
  if (!key || !key->starts_with("career/")) return false;
  if (!ltr::stringMember(entry, "name") || !ltr::stringMember(entry, "fide")) return false;
  if (!ltr::isGameList(ltr::member(entry, "games"), gameCount)) return false;
  const ltr::Dictionary* aliases = ltr::member(entry, "aliases");
  if (!aliases || !aliases->is_array() || aliases->empty()) return false;
  for (const auto& alias : *aliases)
    if (!alias.is_string()) return false;
  return true;
}

// An alias's folded tokens joined by spaces, a space, then the career's FIDE ID.
std::string searchString(const std::string& alias, const std::string& fide) {
  std::string out;
  for (const auto& token : ltr::foldedTokens(alias)) {
    if (!out.empty()) out += ' ';
    out += token;
  }
  out += ' ';
  out += fide;
  return out;
}

// True when `text` holds every one of `tokens`, anywhere and in any order.
bool holdsAll(std::string_view text, const std::vector<std::string>& tokens) {
  for (const auto& token : tokens)
    if (text.find(token) == std::string_view::npos) return false;
  return true;
}

}  // namespace

std::shared_ptr<LTRCareers> LTRCareers::initWithDirectory(const std::filesystem::path& directory,
                                                          std::uint64_t gameCount) try {
  auto bytes = ltr::readFile(directory / "Careers.json");
  if (!bytes) return nullptr;
  auto root = ltr::parseJSON(*bytes);
  if (!root || !root->is_array() || root->empty()) return nullptr;
  std::shared_ptr<LTRCareers> careers(new LTRCareers());
  for (std::size_t i = 0; i < root->size(); ++i) {
    const auto& entry = (*root)[i];
    if (!entry.is_object() || !isCareer(entry, gameCount)) return nullptr;
    if (!careers->byKey_.emplace(*ltr::stringMember(entry, "key"), i).second) return nullptr;
  }
  careers->rows_ = std::move(root->get_ref<ltr::Dictionary::array_t&>());
  return careers;
} catch (const std::exception&) {
  return nullptr;  // out of memory on an absurd file counts as a defect
}

const ltr::Dictionary* LTRCareers::careerForKey(std::string_view key) const {
  auto found = byKey_.find(std::string(key));
  return found == byKey_.end() ? nullptr : &rows_[found->second];
}

void LTRCareers::buildSearchStrings() {
  std::vector<std::vector<std::string>> all;
  all.reserve(rows_.size());
  for (const auto& row : rows_) {
    const std::string& fide = *ltr::stringMember(row, "fide");
    std::vector<std::string> strings;
    for (const auto& alias : row["aliases"])
      strings.push_back(searchString(alias.get_ref<const std::string&>(), fide));
    all.push_back(std::move(strings));
  }
  aliases_ = std::move(all);
}

std::vector<const ltr::Dictionary*> LTRCareers::matching(std::string_view query) {
  const auto tokens = ltr::foldedTokens(query);
  std::vector<const ltr::Dictionary*> found;
  if (tokens.empty()) {
    found.reserve(rows_.size());
    for (const auto& row : rows_) found.push_back(&row);
    return found;
  }
  if (!aliases_) buildSearchStrings();
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    for (const auto& text : (*aliases_)[i]) {
      if (holdsAll(text, tokens)) {
        found.push_back(&rows_[i]);
        break;
      }
    }
  }
  return found;
}
