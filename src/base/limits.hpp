#pragma once
// The limits of the collection's files and of show files, each in one place:
// the readers refuse what goes beyond them, lumitrace-pack never writes it,
// and the import panel and lumitrace-ctl stop reading a longer file.

#include <cstddef>
#include <cstdint>

namespace ltr {

inline constexpr std::size_t MaxPlies = 4096;      // move words of one game
inline constexpr std::size_t MaxIDLength = 96;     // characters of a game's identifier
inline constexpr std::size_t MaxShowIDs = 100000;  // games of one show, and of one lookup
inline constexpr std::size_t MaxShowBytes = 3 * 1024 * 1024;  // a show file, 3 MiB
inline constexpr std::size_t MaxShowNameUnits = 80;           // UTF-16 code units of a show's name

// The largest catalogues a collection of `games` games reads, in bytes: room
// for far more than any collection holds (identifiers of 96 characters, each
// game in several shows and in two careers), so that a bigger file is refused
// before it is read. At 10,000,000 games: Shows.json and GameKeys.json 2.4
// GiB, Careers.json 9.5 GiB.
constexpr std::uint64_t showsByteLimit(std::uint64_t games) {
  return (1u << 20) + 256 * games;
}
constexpr std::uint64_t keysByteLimit(std::uint64_t games) {
  return (1u << 20) + 256 * games;
}
constexpr std::uint64_t careersByteLimit(std::uint64_t games) {
  return (1u << 20) + 1024 * games;
}

}  // namespace ltr
