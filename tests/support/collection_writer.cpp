/*
 * Encodes games as little-endian binary records, joins them into an archive with an offset table,
 * and writes that archive with its JSON catalogues into a folder. The encoders only build byte
 * vectors; the write functions all end in writeBytes, which throws when the stream has failed.
 */
#include "support/collection_writer.hpp"

#include <fstream>
#include <random>
#include <stdexcept>

namespace ltr::test {

namespace {
// Shifting out the lowest byte first gives the same file on any host: 0x01020304 becomes 04 03 02
// 01.
void putWord(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
}  // namespace

Dictionary gameInfo(const std::string& id) {
  return {{"id", id},
          {"players", "White " + id + " – Black " + id},
          {"event", "Event " + id},
          {"source", "Source " + id},
          {"url", "https://example.org/" + id},
          {"license", "Public domain"}};
}

Bytes encodeRecord(const std::vector<std::uint32_t>& moves, const std::string& text) {
  Bytes out;
  putWord(out, static_cast<std::uint32_t>(moves.size()));
  for (auto w : moves) putWord(out, w);
  // The words before the text already fill multiples of 4, so the text alone decides the padding:
  // 5 bytes of text get 3 spaces.
  out.insert(out.end(), text.begin(), text.end());
  while (out.size() % 4 != 0) out.push_back(' ');
  return out;
}

Bytes encodeArchive(const std::vector<Bytes>& records) {
  Bytes out = {'L', 'T', 'R', '1'};
  auto n = static_cast<std::uint32_t>(records.size());
  putWord(out, n);
  // The header is the magic, the count and n + 1 offsets, hence 12 + 4n bytes. Two records of 8
  // and 12 bytes give offsets 20, 28 and 40, the last being the file's length.
  std::uint32_t offset = 12 + 4 * n;
  putWord(out, offset);
  for (const auto& r : records) {
    offset += static_cast<std::uint32_t>(r.size());
    putWord(out, offset);
  }
  for (const auto& r : records) out.insert(out.end(), r.begin(), r.end());
  return out;
}

Bytes encodeWords(const std::vector<std::uint32_t>& words) {
  Bytes out;
  for (auto w : words) putWord(out, w);
  return out;
}

void writeBytes(const std::filesystem::path& file, const Bytes& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

void writeText(const std::filesystem::path& file, const std::string& text) {
  writeBytes(file, Bytes(text.begin(), text.end()));
}

void writeJSON(const std::filesystem::path& file, const Dictionary& value) {
  writeText(file, value.dump());
}

void writeCollection(const std::filesystem::path& dir, const std::vector<TestGame>& games,
                     const Dictionary& shows, const Dictionary& careers) {
  std::filesystem::create_directories(dir);
  std::vector<Bytes> records;
  Dictionary keys = Dictionary::array();
  for (const auto& g : games) {
    records.push_back(encodeRecord(g.moves, g.info.dump()));
    // A game without an id adds an empty string, so keys and records stay in the same order.
    keys.push_back(g.info.value("id", ""));
  }
  writeBytes(dir / "Games.ltr", encodeArchive(records));
  writeJSON(dir / "Shows.json", Dictionary{{"shows", shows}});
  writeJSON(dir / "GameKeys.json", keys);
  if (careers.is_array()) writeJSON(dir / "Careers.json", careers);
}

std::filesystem::path freshFolder(const std::string& name) {
  static std::random_device device;
  auto base = std::filesystem::temp_directory_path() /
              ("lumitrace-test-" + name + "-" + std::to_string(device()));
  // Clears a leftover folder in case the random number repeats.
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base);
  return base;
}

}  // namespace ltr::test
