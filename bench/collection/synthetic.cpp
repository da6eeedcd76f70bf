/*
 * Builds game archives, key lists and career lists whose contents depend only on the arguments, so
 * repeated runs measure the same data. A record made once is repeated for each game of an archive,
 * and identifiers are computed from the game's index, so callers can name a game again without
 * storing its key. The writers don't create their directory: call scratchFolder first, which also
 * enters the folder in a process-wide list that an exit handler deletes.
 */
#include "synthetic.hpp"

#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

#include "artwork/path.hpp"

namespace fs = std::filesystem;

namespace bench {

namespace {

std::vector<fs::path>& scratch() {
  static std::vector<fs::path> folders;
  // Registered after `folders` is constructed, so at exit the handler runs before that vector is
  // destroyed and can still read it.
  static const bool cleanup = [] {
    std::atexit([] {
      std::error_code error;
      for (const auto& f : scratch()) fs::remove_all(f, error);
    });
    return true;
  }();
  (void)cleanup;
  return folders;
}

void putWord(ltr::Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void writeAll(std::ofstream& out, const ltr::Bytes& bytes) {
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

fs::path scratchFolder(const std::string& name) {
  std::random_device device;
  auto dir =
      fs::temp_directory_path() / ("lumitrace-bench-" + name + "-" + std::to_string(device()));
  fs::create_directories(dir);
  scratch().push_back(dir);
  return dir;
}

ltr::Bytes record(std::uint32_t plies, const std::string& text, std::size_t minimumBytes) {
  ltr::Bytes out;
  putWord(out, plies);
  // Knights out and back: g1-f3, g8-f6, f3-g1, f6-g8 (kind 1, nothing captured).
  using ltr::MoveWord;
  const MoveWord words[] = {MoveWord::make(6, 21, 6, 1), MoveWord::make(62, 45, 30, 1),
                            MoveWord::make(21, 6, 6, 1), MoveWord::make(45, 62, 30, 1)};
  // The four moves restore the starting position, so the cycle can repeat for any number of plies.
  for (std::uint32_t i = 0; i < plies; ++i) putWord(out, words[i % 4].bits);
  // For one ply, "{}" and a minimum of 40, the 4 + 4 + 2 bytes are padded to 40; a minimum of 41
  // would give 44.
  out.insert(out.end(), text.begin(), text.end());
  while (out.size() % 4 != 0 || out.size() < minimumBytes) out.push_back(' ');
  return out;
}

std::string typicalInfo(std::uint64_t i) {
  const std::string n = std::to_string(i);
  return R"({"id":")" + gameID(i) + R"(","players":"Kardosen, Émile – Vélander, Jörg )" + n +
         R"(","event":"Hastings Christmas Congress 1895, round 7","source":"Collected )" +
         R"(games of the nineteenth century","url":"https://example.org/games/)" + n +
         R"(","license":"Public domain"})";
}

void writeArchive(const fs::path& dir, std::uint64_t games, const ltr::Bytes& record) {
  std::ofstream out(dir / "Games.ltr", std::ios::binary | std::ios::trunc);
  ltr::Bytes head = {'L', 'T', 'R', '1'};
  putWord(head, static_cast<std::uint32_t>(games));
  // Magic, count and games + 1 offsets come first; the extra offset marks the end of the last
  // record. Two games of 40 bytes give 20, 60 and 100. Offsets are 32-bit, so the end is checked
  // before any is narrowed.
  const std::uint64_t first = 12 + 4 * games;
  if (first + games * record.size() > UINT32_MAX) throw std::length_error("archive too large");
  for (std::uint64_t i = 0; i <= games; ++i)
    putWord(head, static_cast<std::uint32_t>(first + i * record.size()));
  writeAll(out, head);
  for (std::uint64_t i = 0; i < games; ++i) writeAll(out, record);
  std::ofstream(dir / "Shows.json") << R"({"shows": []})";
  if (!out) throw std::runtime_error("cannot write " + dir.string());
}

void writeKeys(const fs::path& dir, const std::vector<std::string>& ids) {
  std::ofstream out(dir / "GameKeys.json", std::ios::trunc);
  out << '[';
  for (std::size_t i = 0; i < ids.size(); ++i) out << (i ? ",\"" : "\"") << ids[i] << '"';
  out << ']';
}

void writeCareers(const fs::path& dir, std::uint64_t careers, std::uint64_t games) {
  std::ofstream out(dir / "Careers.json", std::ios::trunc);
  out << '[';
  for (std::uint64_t i = 0; i < careers; ++i) {
    // `games` must not be 0. With 200,000 games, career 5 gets games 5 and 38, and career 200,000
    // wraps to 0 and 3.
    out << (i ? "," : "") << R"({"key":"career/)" << i << R"(","name":"Player )" << i
        << R"(","fide":"","games":[)" << i % games << ',' << (i * 7 + 3) % games
        << R"(],"aliases":["Player, )" << i << R"("]})";
  }
  out << ']';
  if (!out) throw std::runtime_error("cannot write " + dir.string());
}

std::string gameID(std::uint64_t i) {
  // The multiplier only scatters the trailing digits; uniqueness comes from `i` itself in the
  // middle. Game 1 becomes "pgn/1851/1-654435747".
  std::string digits = std::to_string(i * 2654435761u % 1000000007u);
  return "pgn/" + std::to_string(1850 + i % 80) + "/" + std::to_string(i) + "-" + digits;
}

}  // namespace bench
