// The lumitrace program: the saver (window, hack, preview, options), and
// `lumitrace render ...`, which makes pictures without a window.

#include <cstring>

#include "render_command.hpp"
#include "saver_app.hpp"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "render") == 0) return runRenderCommand(argc - 1, argv + 1);
  return runSaver(argc, argv);
}
