#pragma once
// What the fuzz targets share: a private scratch folder on a memory file
// system and a quick way to write bytes into it.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace ltr::fuzz {

// A folder of this process's own, made once and removed at exit: under
// $LUMITRACE_FUZZ_SCRATCH when set, else /dev/shm when it exists.
const std::filesystem::path& scratch();

void write(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);
void write(const std::filesystem::path& file, std::string_view text);

// A valid data directory of three short games (ids a, b, c), Shows.json with
// one show and Careers.json with two careers.
void writeSmallCollection(const std::filesystem::path& dir);

}  // namespace ltr::fuzz
