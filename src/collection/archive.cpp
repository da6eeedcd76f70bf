#include "collection/archive.hpp"

#include <cassert>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/index.hpp"
#include "base/json.hpp"
#include "collection/careers.hpp"
#include "collection/indices.hpp"

namespace fs = std::filesystem;

namespace {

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
  auto bytes = ltr::readFile(directory / "Shows.json", ltr::showsByteLimit(count) + 1);
  if (!bytes || bytes->size() > ltr::showsByteLimit(count)) return std::nullopt;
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
std::shared_ptr<LTRArchive> LTRArchive::initWithDirectory(const fs::path& directory,
                                                          std::string* problem) try {
  auto fail = [problem](std::string why) -> std::shared_ptr<LTRArchive> {
    if (problem) *problem = std::move(why);
    return nullptr;
  };
  std::error_code error;
  if (!fs::exists(directory, error)) return fail("no such folder");
  if (!fs::is_directory(directory, error)) return fail("not a folder");
  auto data = ltr::MappedFile::open(directory / "Games.ltr");
  if (!data) {
    return fail(fs::exists(directory / "Games.ltr", error) ? "Games.ltr cannot be read"
                                                           : "it holds no Games.ltr");
  }
  auto count = checkTable(data->bytes());
  if (!count) return fail("Games.ltr is not a game archive (bad header or offset table)");
  const std::uint64_t size = fs::file_size(directory / "Shows.json", error);
  if (!error && size > ltr::showsByteLimit(*count)) {
    return fail("Shows.json is " + std::to_string(size) + " bytes, more than a collection of " +
                std::to_string(*count) + (*count == 1 ? " game" : " games") + " writes (at most " +
                std::to_string(ltr::showsByteLimit(*count)) + ")");
  }
  auto shows = readShows(directory, *count);
  if (!shows) {
    return fail(fs::exists(directory / "Shows.json", error)
                    ? "Shows.json is not a valid show catalogue"
                    : "it holds no Shows.json");
  }
  return std::shared_ptr<LTRArchive>(
      new LTRArchive(std::move(*data), directory, *count, std::move(*shows)));
} catch (const std::exception&) {
  if (problem) *problem = "out of memory";
  return nullptr;
}

std::shared_ptr<const LTRGame> LTRArchive::gameAt(std::uint64_t i) const try {
  if (i >= count_) return nullptr;
  const auto bytes = data_.bytes();
  // The table was checked at opening: a < b <= length, and b - a >= 12.
  const std::uint64_t a = wordAt(bytes, 8 + 4 * i), b = wordAt(bytes, 12 + 4 * i);
  const std::uint64_t n = wordAt(bytes, a);
  if (n < 1 || n > ltr::MaxPlies || 4 * n + 4 >= b - a) return nullptr;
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
  if (!ids.is_array() || ids.empty() || ids.size() > ltr::MaxShowIDs) return {};
  // One identifier that is not a string empties the whole answer.
  for (const auto& id : ids)
    if (!id.is_string()) return {};
  // Mapped page by page, each let go once read: a table of 10,000,000 keys
  // would otherwise be held whole while it streams past.
  auto file = ltr::MappedFile::open(directory_ / "GameKeys.json");
  if (!file || file->bytes().size() > ltr::keysByteLimit(count_)) return {};

  // Keyed by the identifiers asked for, usually far fewer than the games.
  constexpr std::uint64_t unknown = UINT64_MAX;  // never an index: N < 2^32
  std::vector<std::string_view> wanted;          // distinct, in their first order
  std::vector<std::uint32_t> slot(ids.size());   // each identifier's place in `wanted`
  ltr::StringIndex index(ids.size(), [&](std::uint32_t row) { return wanted[row]; });
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const std::string& id = ids[i].get_ref<const std::string&>();
    const auto known = index.insert(id, static_cast<std::uint32_t>(wanted.size()));
    slot[i] = known ? *known : static_cast<std::uint32_t>(wanted.size());
    if (!known) wanted.push_back(id);
  }
  std::vector<std::uint64_t> found(wanted.size(), unknown);

  // The table streams past: nothing of it is kept but the indices asked for.
  const auto bytes = file->bytes();
  ltr::JSONReader reader(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  ltr::DropBehind behind(*file);
  if (reader.next() != ltr::JSONToken::BeginArray) return {};
  // Looked up a batch at a time, in order: a later equal identifier wins.
  constexpr std::size_t Batch = 256;
  std::vector<std::string_view> keys;
  std::vector<std::uint64_t> hashes;
  keys.reserve(Batch);
  hashes.reserve(Batch);
  std::uint64_t first = 0;  // the index of keys[0]
  auto lookUp = [&] {
    index.findAll(keys, hashes, [&](std::size_t k, std::uint32_t at) { found[at] = first + k; });
    first += keys.size();
    keys.clear();
    hashes.clear();
  };
  const char* const begin = reinterpret_cast<const char*>(bytes.data());
  const char* const end = begin + bytes.size();
  std::uint64_t i = 0;
  for (;; ++i) {
    // A string with no escape is taken straight from the bytes.
    std::string_view key;
    const std::size_t at = reader.valueAhead();
    const char* close = at != std::string_view::npos && begin[at] == '"'
                            ? ltr::plainStringEnd(begin + at + 1, end)
                            : nullptr;
    if (close) {
      key = std::string_view(begin + at + 1, close);
      reader.passValue(static_cast<std::size_t>(close + 1 - begin));
    } else {
      const ltr::JSONToken token = reader.next();
      if (token == ltr::JSONToken::EndArray) break;
      if (token != ltr::JSONToken::String) return {};
      key = reader.text();
    }
    if (i >= count_) return {};
    if (key.data() < begin || key.data() >= end) {
      // Decoded from escapes into the reader's own buffer, which the next token reuses.
      lookUp();
      if (auto at = index.find(key)) found[*at] = i;
      first = i + 1;
      continue;
    }
    keys.push_back(key);
    hashes.push_back(ltr::hashOf(key));
    if (keys.size() == Batch) {
      lookUp();  // the batch's keys are past: their pages may go
      behind.passed(reader.offset());
    }
  }
  lookUp();
  if (i != count_ || reader.next() != ltr::JSONToken::End) return {};

  std::vector<std::uint64_t> indices;
  indices.reserve(ids.size());
  for (std::uint32_t at : slot)
    if (found[at] != unknown) indices.push_back(found[at]);
  return indices;
} catch (const std::exception&) {
  return {};
}

std::shared_ptr<LTRCareers> LTRArchive::careers() {
  std::lock_guard lock(careersLock_);
  if (!careers_) careers_ = LTRCareers::initWithDirectory(directory_, count_);
  return careers_;
}
