/*
 * Installs the build tree into a staging folder, runs programs away from that tree, and reads the
 * files they leave. A command goes through outsideBuildTree, which wraps it in a shell script, and
 * on to runProgram. How to hide the tree is found out once per process and shared by
 * buildTreeHidden and outsideBuildTree.
 */
#include "installed.hpp"

#include <png.h>

namespace ltr::test {

namespace fs = std::filesystem;

std::optional<std::string> installInto(const fs::path& destdir, const fs::path& to) {
  Finished done =
      runProgram({LUMITRACE_CMAKE, "--install", LUMITRACE_BUILD_DIR, "--prefix", "/usr"},
                 {{"DESTDIR", destdir.string()}}, std::chrono::seconds(120));
  if (done.status != 0) return "cmake --install failed: " + done.err;
  std::error_code error;
  fs::create_directories(to.parent_path(), error);
  fs::rename(destdir / "usr", to, error);
  if (error) return "cannot move the staged tree: " + error.message();
  return std::nullopt;
}

namespace {

// The ways to get a private mount namespace, tried in turn: as root, then as
// a user mapped to root in a user namespace.
const std::vector<std::vector<std::string>>& unshareCommands() {
  static const std::vector<std::vector<std::string>> commands = {
      {"unshare", "--mount", "--propagation", "private"},
      {"unshare", "--map-root-user", "--mount", "--propagation", "private"}};
  return commands;
}

// The shell receives the folder to cover as $0 and the command as $@, so neither has to be quoted
// inside the script. exec then replaces the shell, so the exit status is the command's own.
const char* kHide = "mount -t tmpfs -o size=64k lumitrace-hidden \"$0\" && cd / && exec \"$@\"";

// The unshare command that works here, or empty.
const std::vector<std::string>* workingUnshare() {
  // Worked out on the first call and kept. The trial makes the real mount and runs true, so a
  // machine that has unshare but refuses the mount moves on to the next way. The pointer stays
  // valid because the list it points into is static.
  static const std::vector<std::string>* found = [] {
    for (const auto& command : unshareCommands()) {
      std::vector<std::string> argv = command;
      argv.insert(argv.end(), {"sh", "-c", kHide, LUMITRACE_BUILD_DIR, "true"});
      if (runProgram(argv, {}).status == 0) return &command;
    }
    return static_cast<const std::vector<std::string>*>(nullptr);
  }();
  return found;
}

}  // namespace

bool buildTreeHidden() {
  return workingUnshare() != nullptr;
}

std::vector<std::string> outsideBuildTree(const std::vector<std::string>& argv) {
  std::vector<std::string> wrapped;
  if (const auto* unshare = workingUnshare()) {
    wrapped = *unshare;
    wrapped.insert(wrapped.end(), {"sh", "-c", kHide, LUMITRACE_BUILD_DIR});
  } else {
    // The last sh fills $0; without it the program's own name would be lost from "$@".
    wrapped = {"sh", "-c", "cd / && exec \"$@\"", "sh"};
  }
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return wrapped;
}

Finished runOutside(const std::vector<std::string>& argv,
                    const std::map<std::string, std::string>& environment) {
  return runProgram(outsideBuildTree(argv), environment, std::chrono::seconds(60));
}

std::optional<PictureLight> pictureLight(const fs::path& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, png.c_str())) return std::nullopt;
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  PictureLight light{static_cast<int>(image.width), static_cast<int>(image.height), 0};
  // Three bytes a pixel without row padding, as the row stride given above is 0. A pixel counts
  // once, however many of its channels exceed 40.
  for (std::size_t i = 0; i + 2 < pixels.size(); i += 3) {
    if (pixels[i] > 40 || pixels[i + 1] > 40 || pixels[i + 2] > 40) ++light.lit;
  }
  return light;
}

std::optional<std::string> gunzip(const fs::path& file) {
  Finished done = runProgram({"gzip", "-dc", file.string()}, {});
  if (done.status != 0) return std::nullopt;
  return done.out;
}

}  // namespace ltr::test
