#pragma once
// The command line of lumitrace-pack: packing PGN files into a data
// directory, and the `show` command that writes show files.

#include <ostream>
#include <string>
#include <vector>

namespace ltr::pack {

inline constexpr int ExitOk = 0, ExitFailure = 1, ExitUsage = 2;

// Runs the tool on `args` (without the program name). `progress` allows a
// progress line on `err`, for a terminal.
int runPack(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            bool progress = false);

}  // namespace ltr::pack
