#include "collection/archive.hpp"

#include <cassert>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

#include "collection/careers.hpp"
#include "collection/indices.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMaxPlies = 4096;
constexpr std::size_t kMaxIDs = 100000;
constexpr const char* kInfoKeys[] = {"id", "players", "event", "source", "url", "license"};

// The little-endian word at `offset`, which the caller has checked lies inside.
std::uint32_t wordAt(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  assert(offset + 4 <= bytes.size());
  const std::uint8_t* p = bytes.data() + offset;
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

// The game count of a Games.ltr whose header and offset table hold, else
// empty. All arithmetic is in 64 bits, so a huge N in a short file cannot wrap.
std::optional<std::uint64_t> checkTable(std::span<const std::uint8_t> bytes) {
  const std::uint64_t length = bytes.size();
  if (length < 16 || std::memcmp(bytes.data(), "LTR1", 4) != 0) return std::nullopt;
  const std::uint64_t n = wordAt(bytes, 4);
  if (n == 0 || (length - 12) / 4 < n) return std::nullopt;
  auto offset = [&](std::uint64_t i) -> std::uint64_t { return wordAt(bytes, 8 + 4 * i); };
  if (offset(0) != 12 + 4 * n || offset(n) != length) return std::nullopt;
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t a = offset(i), b = offset(i + 1);
    if (a % 4 != 0 || b <= a || b % 4 != 0 || b - a < 12 || b > length) return std::nullopt;
  }
  return n;
}

// The entries of Shows.json when every one of them holds; empty otherwise.
std::optional<std::vector<ltr::Dictionary>> readShows(const fs::path& directory,
                                                      std::uint64_t count) {
  auto bytes = ltr::readFile(directory / "Shows.json");
  if (!bytes) return std::nullopt;
  auto root = ltr::parseJSON(*bytes);
  if (!root || !root->is_object()) return std::nullopt;
  auto shows = root->find("shows");
  if (shows == root->end() || !shows->is_array()) return std::nullopt;
  for (const auto& entry : *shows) {
    if (!entry.is_object() || !ltr::stringMember(entry, "key") ||
        !ltr::stringMember(entry, "name") || !ltr::isGameList(ltr::member(entry, "games"), count))
      return std::nullopt;
  }
  return std::move(shows->get_ref<ltr::Dictionary::array_t&>());
}

}  // namespace

LTRArchive::LTRArchive(ltr::MappedFile data, fs::path directory, std::uint64_t count,
                       std::vector<ltr::Dictionary> shows)
    : data_(std::move(data)),
      directory_(std::move(directory)),
      count_(count),
      shows_(std::move(shows)) {}

// Failing allocations on absurd inputs count as failure like any other defect,
// hence the catch in each entry point.
std::shared_ptr<LTRArchive> LTRArchive::initWithDirectory(const fs::path& directory) try {
  std::error_code error;
  if (!fs::is_directory(directory, error)) return nullptr;
  auto data = ltr::MappedFile::open(directory / "Games.ltr");
  if (!data) return nullptr;
  auto count = checkTable(data->bytes());
  if (!count) return nullptr;
  auto shows = readShows(directory, *count);
  if (!shows) return nullptr;
  return std::shared_ptr<LTRArchive>(
      new LTRArchive(std::move(*data), directory, *count, std::move(*shows)));
} catch (const std::exception&) {
  return nullptr;
}

std::shared_ptr<const LTRGame> LTRArchive::gameAt(std::uint64_t i) const try {
  if (i >= count_) return nullptr;
  const auto bytes = data_.bytes();
  // The table was checked at opening: a < b <= length, and b - a >= 12.
  const std::uint64_t a = wordAt(bytes, 8 + 4 * i), b = wordAt(bytes, 12 + 4 * i);
  const std::uint64_t n = wordAt(bytes, a);
  if (n < 1 || n > kMaxPlies || 4 * n + 4 >= b - a) return nullptr;
  auto info = ltr::parseJSON(bytes.subspan(a + 4 + 4 * n, b - a - 4 - 4 * n));
  if (!info || !info->is_object()) return nullptr;
  for (const char* key : kInfoKeys)
    if (!ltr::stringMember(*info, key)) return nullptr;
  const auto moves = bytes.subspan(a + 4, 4 * n);
  return LTRGame::initWithMoves(ltr::Bytes(moves.begin(), moves.end()), std::move(*info));
} catch (const std::exception&) {
  return nullptr;
}

std::vector<std::uint64_t> LTRArchive::indicesForIDs(const ltr::Dictionary& ids) const try {
  if (!ids.is_array() || ids.empty() || ids.size() > kMaxIDs) return {};
  // One identifier that is not a string empties the whole answer.
  for (const auto& id : ids)
    if (!id.is_string()) return {};
  auto bytes = ltr::readFile(directory_ / "GameKeys.json");
  if (!bytes) return {};
  auto keys = ltr::parseJSON(*bytes);
  if (!keys || !keys->is_array() || keys->size() != count_) return {};

  // Keyed by the identifiers asked for, usually far fewer than the games.
  constexpr std::uint64_t unknown = UINT64_MAX;  // never an index: N < 2^32
  std::unordered_map<std::string_view, std::uint64_t> wanted;
  wanted.reserve(ids.size());
  for (const auto& id : ids) wanted.emplace(id.get_ref<const std::string&>(), unknown);
  for (std::uint64_t i = 0; i < count_; ++i) {
    const auto& key = (*keys)[static_cast<std::size_t>(i)];
    if (!key.is_string()) return {};
    auto found = wanted.find(key.get_ref<const std::string&>());
    if (found != wanted.end()) found->second = i;  // a later equal identifier wins
  }
  std::vector<std::uint64_t> indices;
  for (const auto& id : ids) {
    const std::uint64_t index = wanted.find(id.get_ref<const std::string&>())->second;
    if (index != unknown) indices.push_back(index);
  }
  return indices;
} catch (const std::exception&) {
  return {};
}

std::shared_ptr<LTRCareers> LTRArchive::careers() {
  if (!careers_) careers_ = LTRCareers::initWithDirectory(directory_, count_);
  return careers_;
}
