#pragma once
// An installed Lumitrace for the tests: staged with DESTDIR from the build
// tree under test, then moved away from where it was installed, and its
// programs run from / with the build tree hidden behind an empty folder.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "process.hpp"

namespace ltr::test {

// `cmake --install` of the build tree into `destdir` with the prefix /usr,
// then moved to `to`. The reason on failure.
std::optional<std::string> installInto(const std::filesystem::path& destdir,
                                       const std::filesystem::path& to);

// `argv` wrapped so that it runs from / with the build tree hidden, when this
// machine allows a private mount namespace (root, or user namespaces);
// otherwise only from /.
std::vector<std::string> outsideBuildTree(const std::vector<std::string>& argv);
bool buildTreeHidden();

Finished runOutside(const std::vector<std::string>& argv,
                    const std::map<std::string, std::string>& environment = {});

// Pixels of a PNG file with some channel above 40 of 255, and its size; empty
// when the file is no readable PNG.
struct PictureLight {
  int width = 0, height = 0, lit = 0;
};
std::optional<PictureLight> pictureLight(const std::filesystem::path& png);

// The text of a gzip-compressed file, or empty.
std::optional<std::string> gunzip(const std::filesystem::path& file);

}  // namespace ltr::test
