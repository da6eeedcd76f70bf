/*
 * Gives the fuzz targets a folder of their own and files to put in it. The first call of scratch()
 * picks and creates the folder and registers its removal at exit; later calls return the same
 * path. Both forms of write() end in one binary write that replaces the file's content.
 * writeSmallCollection() builds its archive in memory before writing it out beside the JSON files.
 */
#include "support.hpp"

#include "artwork/path.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace ltr::fuzz {

namespace {
// At namespace scope so that it is constructed before atexit registers removeScratch, and
// therefore still alive when that handler runs.
std::filesystem::path scratchDir;

void removeScratch() {
  // With an error code remove_all reports failure without throwing a filesystem error, which would
  // terminate the process if it left an exit handler.
  std::error_code ignored;
  std::filesystem::remove_all(scratchDir, ignored);
}
}  // namespace

const std::filesystem::path& scratch() {
  static const std::filesystem::path& dir = []() -> const std::filesystem::path& {
    // scripts/fuzz names a folder it removes itself, also after a crash.
    const char* given = std::getenv("LUMITRACE_FUZZ_SCRATCH");
    std::filesystem::path base = given && *given ? std::filesystem::path(given)
                                 : std::filesystem::exists("/dev/shm")
                                     ? std::filesystem::path("/dev/shm")
                                     : std::filesystem::temp_directory_path();
    scratchDir = base / ("lumitrace-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratchDir);
    std::atexit(removeScratch);
    return scratchDir;
  }();
  return dir;
}

void write(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void write(const std::filesystem::path& file, std::string_view text) {
  write(file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

namespace {
void putWord(std::vector<std::uint8_t>& out, std::uint32_t v) {
  // Lowest byte first on any host: 3 becomes 03 00 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
}  // namespace

void writeSmallCollection(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  // Ng1-f3, Ng8-f6, and a minimal information text.
  const std::uint32_t moves[] = {MoveWord::make(6, 21, 6, 1).bits,
                                 MoveWord::make(62, 45, 30, 1).bits};
  std::vector<std::vector<std::uint8_t>> records;
  for (const char* id : {"a", "b", "c"}) {
    std::string text = std::string(R"({"id":")") + id +
                       R"(","players":"W – B","event":"E","source":"S","url":"u","license":"l"})";
    std::vector<std::uint8_t> r;
    putWord(r, 2);
    for (auto m : moves) putWord(r, m);
    // Padding with spaces keeps the JSON valid: 12 bytes of words and 79 of text make 91, filled
    // up to 92.
    r.insert(r.end(), text.begin(), text.end());
    while (r.size() % 4) r.push_back(' ');
    records.push_back(std::move(r));
  }
  std::vector<std::uint8_t> archive = {'L', 'T', 'R', '1'};
  putWord(archive, 3);
  // Tag, count and four offsets take 24 bytes, so the offsets are 24, 116, 208 and 300, the last
  // being the archive's end.
  std::uint32_t offset = 12 + 4 * 3;
  putWord(archive, offset);
  for (const auto& r : records) putWord(archive, offset += static_cast<std::uint32_t>(r.size()));
  for (const auto& r : records) archive.insert(archive.end(), r.begin(), r.end());
  write(dir / "Games.ltr", archive);
  write(dir / "Shows.json", R"({"shows":[{"key":"s","name":"Show","games":[0,2]}]})");
  write(dir / "GameKeys.json", R"(["a","b","c"])");
  write(
      dir / "Careers.json",
      R"([{"key":"career/zoe","name":"Zoë Ångström","fide":"9990001","games":[0,1],)"
      R"("aliases":["Zoë Ångström","Ångström, Zoë"]},)"
      R"({"key":"career/darcy","name":"T. D'Arcy-Vane","fide":"","games":[2],"aliases":["D'Arcy-Vane, T."]}])");
}

}  // namespace ltr::fuzz
