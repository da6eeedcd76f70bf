// The lumitrace program. `lumitrace render ...` makes pictures without a window.
#include <cstdio>
#include <cstring>

#include "render_command.hpp"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "render") == 0) return runRenderCommand(argc - 1, argv + 1);
  std::fputs(
      "usage: lumitrace render --data DIR --game N ... -o FILE.png\n"
      "       lumitrace render --help\n",
      argc >= 2 ? stderr : stdout);
  return argc >= 2 ? 2 : 0;
}
