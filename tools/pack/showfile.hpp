#pragma once
// Show files (.ltrshow.json) made from a data directory: the identifiers of
// the games a filter picks, with a name and optionally a presentation, in
// the form the saver's show reader accepts.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "manifest.hpp"
#include "settings/show.hpp"

namespace ltr::pack {

struct Presentation {
  int hold = 12, duration = 0;  // seconds
  bool captions = true, shuffle = true, minimal = false, vary = true;
  std::string camera = "Cinematic";
};

struct ShowFileRequest {
  std::filesystem::path data, output;
  std::string name;
  GameFilter filter;  // picks every game when it holds nothing
  std::optional<Presentation> presentation;
};

using ltr::showNameProblem;
// Why `p` cannot be written, or empty when it can.
std::optional<std::string> presentationProblem(const Presentation& p);

// The facts of the games of a data directory: each game's identifier from
// GameKeys.json (as the saver's import finds games), the rest from its
// information. A game whose record cannot be read keeps its identifier and
// nothing else, with a line in `notes`. Empty with `error` set when the
// directory does not open or its key table does not fit it.
std::optional<std::vector<GameFacts>> readGameFacts(const std::filesystem::path& dir,
                                                    std::string& error,
                                                    std::vector<std::string>* notes = nullptr);

// The show file's text; empty with `error` set when no valid file results.
// What was passed over on the way goes to `notes`.
std::optional<std::string> makeShowFile(const ShowFileRequest& request, std::string& error,
                                        std::vector<std::string>* notes = nullptr);

}  // namespace ltr::pack
