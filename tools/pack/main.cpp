/*
 * Calls removeStagingOnSignals before any packing starts, and allows progress only when stderr is
 * a terminal.
 */
#include <unistd.h>

#include <iostream>

#include "cli.hpp"
#include "output.hpp"

int main(int argc, char** argv) {
  ltr::pack::removeStagingOnSignals();
  std::vector<std::string> args(argv + 1, argv + argc);
  return ltr::pack::runPack(args, std::cout, std::cerr, ::isatty(STDERR_FILENO));
}
