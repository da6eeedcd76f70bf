#pragma once
// Show files (.ltrshow.json) made from a data directory: the identifiers of
// the games a filter picks, with a name and optionally a presentation, in
// the form the saver's show reader accepts.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.hpp"
#include "collection/archive.hpp"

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

// The games of a data directory, read one at a time so that memory holds
// what is asked for, not the collection: each game's identifier from
// GameKeys.json (as the saver's import finds games), the rest from its
// information. A game whose record cannot be read keeps its identifier and
// nothing else.
class GameStream {
 public:
  // Checks the key table and finds the games of `filter`'s ids in it. Empty with
  // `error` set when the directory does not open or its key table does not
  // fit it.
  static std::optional<GameStream> open(const std::filesystem::path& dir, const GameFilter& filter,
                                        std::string& error);

  std::uint64_t count() const { return archive_->count(); }

  // Hands `take` the games the filter picks (every game when it holds
  // nothing): the last game of each of its ids, in their order and each
  // game once, then the games its events, players and years match, in
  // archive order. Its ids that no game has go to `missing` before the
  // first game is handed. With `notes`, every game is read and each that cannot be gets a
  // line there. A player filter matches the other forms `aliases` gives.
  void select(const AliasMap* aliases,
              const std::function<void(std::uint64_t, const GameFacts&)>& take,
              std::vector<std::string>* missing, std::vector<std::string>* notes) const;

 private:
  GameStream(std::shared_ptr<LTRArchive> archive, MappedFile keys)
      : archive_(std::move(archive)), keys_(std::move(keys)) {}
  GameFacts factsAt(std::uint64_t i, std::string id, bool* read = nullptr) const;

  std::shared_ptr<LTRArchive> archive_;
  MappedFile keys_;
  GameFilter filter_;
  std::vector<std::optional<std::uint64_t>> found_;  // the last game of each of its ids
};

// The show file's text; empty with `error` set when no valid file results.
// What was passed over on the way goes to `notes`.
std::optional<std::string> makeShowFile(const ShowFileRequest& request, std::string& error,
                                        std::vector<std::string>* notes = nullptr);

}  // namespace ltr::pack
