// The lumitrace program: the saver (window, hack, preview, options), and
// `lumitrace render ...`, which makes pictures without a window.

#include <malloc.h>

#include <cstring>

#include "render_command.hpp"
#include "saver_app.hpp"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "render") == 0) return runRenderCommand(argc - 1, argv + 1);
  // The GL driver frees and takes back megabytes of per-draw buffers every
  // frame; without this glibc hands the top of the heap back to the system
  // each time and faults it in again on the next frame.
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  mallopt(M_TOP_PAD, 8 << 20);
  return runSaver(argc, argv);
}
