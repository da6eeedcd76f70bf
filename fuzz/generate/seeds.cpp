// Writes the inputs that random mutation does not reach by itself into
// OUT/<target>/: objects of hundreds of thousands of members (a repeated
// search per member made such inputs take minutes), members repeated as
// often, arrays and objects nested to the reader's limit and far past it,
// and PGN files of tens of thousands of games under one identifier or after
// a stray brace, each up to a few MB. scripts/fuzz hands them to each run
// beside the corpus.
//   fuzz_seeds OUT
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "artwork/path.hpp"

namespace fs = std::filesystem;

namespace {

// `n` members "m0" ... of small numbers, each after a comma.
std::string members(std::size_t n, bool repeated = false) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i)
    out += ",\"m" + std::to_string(repeated ? 0 : i) + "\":" + std::to_string(i % 10);
  return out;
}

// `inner` under `depth` levels of alternating objects and arrays.
std::string nested(std::size_t depth, const std::string& inner) {
  std::string open, close;
  for (std::size_t i = 0; i < depth; ++i) {
    open += i % 2 ? "[" : "{\"k\":";
    close = (i % 2 ? "]" : "}") + close;
  }
  return open + inner + close;
}

// Bodies that every JSON reader meets: a valid start, then the hard part.
std::vector<std::pair<std::string, std::string>> bodies(const std::string& head,
                                                        const std::string& tail) {
  return {{"members-230k", head + members(230000) + tail},
          {"members-20k", head + members(20000) + tail},
          {"repeated-200k", head + members(200000, true) + tail},
          {"nested-511", head + ",\"deep\":" + nested(509, "1") + tail},
          {"nested-513", head + ",\"deep\":" + nested(513, "1") + tail},
          {"nested-100k", head + ",\"deep\":" + nested(100000, "1") + tail}};
}

// `n` games of one move each, after the first byte (pieces of 64 bytes). With
// `tag`, every game names the same identifier, and distinct dates keep them
// from being one game's duplicates.
std::string games(std::size_t n, const std::string& tag) {
  std::string out(1, '\xFF');
  for (std::size_t i = 0; i < n; ++i) {
    out += tag + "[Date \"" + std::to_string(i / 28) + "." + std::to_string(i % 28) + "\"]\n";
    out += i % 2 ? "1. e4 *\n\n" : "1. d4 *\n\n";
  }
  return out;
}

void put(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

void word(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
}

// Games.ltr of one game whose information text is `info`.
std::string archiveOf(std::string info) {
  while (info.size() % 4) info += ' ';
  std::string out = "LTR1";
  word(out, 1);
  word(out, 16);
  word(out, static_cast<std::uint32_t>(16 + 8 + info.size()));
  word(out, 1);
  word(out, ltr::MoveWord::make(6, 21, 6, 1).bits);  // Ng1-f3
  return out + info;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const fs::path out = argv[1];
  const std::string show = R"({"format":"lumitrace","version":1,"name":"Seed","ids":["a","b"])";
  const std::string info =
      R"({"id":"a","players":"W – B","event":"E","source":"S","url":"u","license":"l")";
  const std::string entry = R"({"key":"career/x","name":"X","fide":"","games":[0],"aliases":["X"])";
  for (const auto& [name, body] : bodies(show, "}")) {
    put(out / "readshow" / name, body);
    put(out / "readers" / ("show-" + name), '\1' + body);
  }
  for (const auto& [name, body] : bodies(R"({"Exhibition":{"hold":30)", "}}")) {
    put(out / "settings" / name, body);
    put(out / "readers" / ("parse-" + name), '\0' + body);
  }
  for (const auto& [name, body] : bodies(info, "}")) put(out / "archive" / name, archiveOf(body));
  for (const auto& [name, body] : bodies(R"({"shows":[{"key":"s","name":"S","games":[0])", "}]}")) {
    put(out / "catalogues" / ("shows-" + name), '\0' + body);
    put(out / "readers" / ("shows-" + name), '\2' + body);
  }
  for (const auto& [name, body] : bodies("[" + entry, "}]")) {
    put(out / "catalogues" / ("careers-" + name), '\2' + body);
    put(out / "readers" / ("careers-" + name), '\4' + body);
  }
  std::string keys = R"(["a","b","c")";
  for (int i = 0; i < 200000; ++i) keys += ",\"k" + std::to_string(i) + "\"";
  put(out / "catalogues" / "keys-200k", '\1' + keys + "]");
  put(out / "readers" / "keys-200k", '\3' + keys + "]");
  // Each repeat of an identifier once tried every suffix from 2 up: these
  // 7,000 took over 20 s under the sanitizers then, 2 s now.
  put(out / "pgn" / "same-id-7k", games(7000, "[GameId \"s\"]\n"));
  put(out / "pgn" / "stray-brace-5k",
      "\xFF"
      "1. e4 {" +
          games(5000, "").substr(1));
  put(out / "pgn" / "open-variations-100k",
      "\xFF"
      "1. e4 " +
          std::string(100000, '(') + "\n" + games(1000, "").substr(1));
  return 0;
}
