/*
 * Turns the argument list of lumitrace-pack into one of three jobs: packing PGN files, writing a
 * show file or listing a data directory. Each job has a request struct, an option table whose
 * callbacks write into that struct, a parse function that fills and checks it, and a function that
 * does the work and returns the exit status. The tables hold references into the request, so a
 * request must outlive its table; usage() builds two of them over throwaway requests for their
 * help text. Bad arguments leave as UsageError and are caught in runPack(), while failures of the
 * work are told on the error stream and returned as ExitFailure.
 */
#include "cli.hpp"

#include <malloc.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>

#include "base/command_line.hpp"
#include "manifest.hpp"
#include "output.hpp"
#include "packer.hpp"
#include "pipeline.hpp"
#include "players.hpp"
#include "showfile.hpp"
#include "spill.hpp"

namespace fs = std::filesystem;

namespace ltr::pack {

namespace {

// Not derived from std::exception, so the general handler in runPack() would not catch it: it
// needs the clause of its own there, which gives the usage exit status.
struct UsageError {
  std::string message;
};

// Reads `args` by `options`; the operands are returned.
std::vector<std::string> parseOptions(const std::vector<CommandOption>& options,
                                      std::span<const std::string> args) {
  std::vector<std::string> operands;
  // The option callbacks have written into the request by the time this returns, so the parse
  // functions can test its fields straight after.
  if (auto error = parseCommandLine(options, args, operands)) throw UsageError{*error};
  return operands;
}

// An option whose value goes to `set`.
template <typename Set>
CommandOption valued(char letter, std::string name, std::string value, std::string help, Set set) {
  // The callback always reports success; a setter refuses a value by throwing UsageError, as
  // parseThreads() does. `set` is copied into the callback, but what it captured by reference must
  // still be alive when the arguments are read.
  return {letter, std::move(name), std::move(value), std::move(help),
          [set](const std::string& v) -> std::optional<std::string> {
            set(v);
            return std::nullopt;
          }};
}

// --help and --version, which every command takes (listed once, with packing's).
void addCommonOptions(std::vector<CommandOption>& options, bool& help, bool& version) {
  // Each parse function returns early when either flag is set, before its checks for required
  // options, so "show --help" works without --data.
  options.push_back(switchOption('h', "help", "show this help", help));
  options.push_back(switchOption(0, "version", "show the version", version));
}

struct PackRequest {
  fs::path out;
  std::optional<fs::path> manifest;
  // Optional rather than empty by default, because an empty text is a value too: --url "" replaces
  // a url from the manifest with nothing, while leaving --url out keeps it.
  std::optional<std::string> source, url, license;
  std::vector<std::string> files;
  bool outIsDefault = false;  // the user's own collection
  unsigned threads = 0;       // 0: one per core
  bool quiet = false, help = false, version = false, keepDuplicates = false;
};

unsigned parseThreads(const std::string& text) {
  constexpr std::size_t Digits = 4;  // up to 9999
  // The length limit keeps std::stoi within int, and the digit test refuses the signs and spaces
  // it would accept. "0008" gives 8, "00008" is too long, and "0" fails n >= 1 and falls through
  // to the throw, so the 0 that stands for one per core comes only from leaving the option out.
  if (!text.empty() && text.size() <= Digits &&
      text.find_first_not_of("0123456789") == std::string::npos)
    if (int n = std::stoi(text); n >= 1) return static_cast<unsigned>(n);
  // The upper bound in the message is built from Digits, four nines for 4, so the text follows the
  // limit when it changes.
  throw UsageError{"--threads needs a number from 1 to " + std::string(Digits, '9') + ", not \"" +
                   text + "\""};
}

// Serves both parsing and the help text. The callbacks keep a reference to `r`, so the table must
// not be used after `r` is gone.
std::vector<CommandOption> packOptions(PackRequest& r) {
  std::vector<CommandOption> options = {
      valued(0, "out", "DIR",
             "the data directory to write (default: your own collection,\n"
             "$XDG_DATA_HOME/lumitrace/Data, which lumitrace then plays)",
             [&r](const std::string& v) { r.out = v; }),
      valued(0, "manifest", "FILE",
             "JSON: shows, extra player aliases, source, url, license\n"
             "(without it every event of three or more games is a show)",
             [&r](const std::string& v) { r.manifest = v; }),
      valued(0, "source", "TEXT", "the caption's source line (default: the file's name)",
             [&r](const std::string& v) { r.source = v; }),
      valued(0, "url", "URL", "the address of the source (default: none)",
             [&r](const std::string& v) { r.url = v; }),
      valued(0, "license", "TEXT", "the licence of the source (default: \"unknown\")",
             [&r](const std::string& v) { r.license = v; }),
      switchOption(0, "keep-duplicates",
                   "pack a game again when its players, date and moves are\n"
                   "those of an earlier one (by default it is left out)",
                   r.keepDuplicates),
      valued(0, "threads", "N",
             "threads to pack with (default: one per core); the\n"
             "output is the same for any number",
             [&r](const std::string& v) { r.threads = parseThreads(v); }),
      switchOption('q', "quiet", "no summary", r.quiet),
  };
  addCommonOptions(options, r.help, r.version);
  return options;
}

PackRequest parsePack(std::span<const std::string> args) {
  PackRequest r;
  // The table is a temporary that lives until the end of this statement, long enough for its
  // callbacks to fill `r`; the operands left over are the input files.
  r.files = parseOptions(packOptions(r), args);
  if (r.help || r.version) return r;
  // An empty path means that no folder was named, so --out "" also gets the user's own collection.
  // outIsDefault makes pack() announce that folder before it writes there.
  if (r.out.empty()) {
    r.out = userCollectionFolder();
    r.outIsDefault = true;
    if (r.out.empty()) throw UsageError{"--out DIR is required when HOME is not set"};
  }
  if (r.files.empty()) throw UsageError{"no PGN file given"};
  return r;
}

int parseSeconds(const std::string& arg, const std::string& text) {
  try {
    std::size_t used = 0;
    int v = std::stoi(text, &used);
    // std::stoi stops at the first character it cannot use, so the whole text must have been used:
    // "12s" gives 12 with 2 of 3 characters read and is refused. Text without a number and numbers
    // too large for int throw, are swallowed below and end in the same usage error. A minus sign
    // passes here; the value itself is left to presentationProblem().
    if (used == text.size()) return v;
  } catch (...) {
  }
  throw UsageError{arg + " needs a whole number of seconds, not \"" + text + "\""};
}

std::pair<int, int> parseYears(const std::string& text) {
  auto year = [&](const std::string& t) {
    // At most four digits keeps std::stoi in range, and the digit test also catches a second dash:
    // in "1-2-3" the last part is "2-3", which is refused. A missing side, as in "-1900", is an
    // empty text and refused too.
    if (t.empty() || t.size() > 4 || t.find_first_not_of("0123456789") != std::string::npos)
      throw UsageError{"--years needs YEAR or FIRST-LAST, not \"" + text + "\""};
    return std::stoi(t);
  };
  std::size_t dash = text.find('-');
  // Without a dash, find() gives npos and substr() takes the whole text, so "1895" becomes the
  // range 1895 to 1895; "1895-1900" is split at the dash.
  int first = year(text.substr(0, dash));
  int last = dash == std::string::npos ? first : year(text.substr(dash + 1));
  if (first > last) throw UsageError{"--years " + text + ": the first year is after the last"};
  return {first, last};
}

// The filter options of `show` and `list`, taken into `filter`.
void addFilterOptions(std::vector<CommandOption>& options, GameFilter& filter) {
  // Events, players and ids are appended, so repeating one of these options collects its values; a
  // second --years replaces the first.
  options.push_back(valued(0, "event", "TEXT", "words of the event line, e.g. \"Hastings 1895\"",
                           [&filter](const std::string& v) { filter.events.push_back(v); }));
  options.push_back(valued(0, "player", "NAME",
                           "a player, either name order, any case or accents,\n"
                           "or an alias that the collection's careers give",
                           [&filter](const std::string& v) { filter.players.push_back(v); }));
  options.push_back(valued(0, "years", "FIRST[-LAST]", "the years the games were played in",
                           [&filter](const std::string& v) { filter.years = parseYears(v); }));
  options.push_back(valued(0, "id", "ID", "a game identifier; listed games come first, in order",
                           [&filter](const std::string& v) { filter.ids.push_back(v); }));
}

struct ShowCommand {
  ShowFileRequest request;
  Presentation presentation;
  // Kept apart from the values, since a presentation equal to the defaults may have been asked
  // for. parseShow() copies the presentation into the request only when this is set; otherwise the
  // request's own stays as it was.
  bool presented = false;  // a presentation option was given
  bool help = false, version = false;
};

std::vector<CommandOption> showOptions(ShowCommand& c) {
  ShowFileRequest& r = c.request;
  std::vector<CommandOption> options = {
      valued(0, "data", "DIR", "the data directory whose games are picked",
             [&r](const std::string& v) { r.data = v; }),
      valued(0, "name", "NAME", "the show's name", [&r](const std::string& v) { r.name = v; }),
      valued('o', "output", "FILE", "the show file to write",
             [&r](const std::string& v) { r.output = v; }),
  };
  addFilterOptions(options, r.filter);
  // Wraps a setter so that using the option also marks the presentation as given. The inner lambda
  // outlives this one, so it holds its own copy of `set`, while `c` is held by reference and must
  // outlive the table.
  auto present = [&c](auto set) {
    return [&c, set](const std::string& v) {
      c.presented = true;
      set(c.presentation, v);
    };
  };
  // The options without a value also go through present() rather than switchOption(), as a plain
  // switch would not set `presented`. Their callbacks ignore the text they are handed.
  std::vector<CommandOption> presentation = {
      valued(0, "camera", "Cinematic|Orbit|Still", "the camera",
             present([](Presentation& p, const std::string& v) { p.camera = v; })),
      valued(0, "hold", "SECONDS",
             "how long a finished picture is held: 3, 6,\n"
             "12, 30, 60, 120 or 300",
             present([](Presentation& p, const std::string& v) {
               p.hold = parseSeconds("--hold", v);
             })),
      valued(0, "duration", "SECONDS",
             "the draw time: 8, 16, 32, 60, 120 or 300, or 0\n"
             "for 8 or 16 seconds drawn anew for each game",
             present([](Presentation& p, const std::string& v) {
               p.duration = parseSeconds("--duration", v);
             })),
      valued(0, "no-captions", "", "no captions",
             present([](Presentation& p, const std::string&) { p.captions = false; })),
      valued(0, "no-shuffle", "", "play the games in the order of the file",
             present([](Presentation& p, const std::string&) { p.shuffle = false; })),
      valued(0, "minimal", "", "no captions, as --no-captions",
             present([](Presentation& p, const std::string&) { p.minimal = true; })),
      valued(0, "no-vary", "", "straight trails in the Neon light for every game",
             present([](Presentation& p, const std::string&) { p.vary = false; })),
  };
  // The presentation options must stay last and begin with --camera, because the help text speaks
  // of "--camera and the options after it".
  options.insert(options.end(), presentation.begin(), presentation.end());
  return options;
}

// What a command takes that it does not know.
void noOperands(const std::vector<std::string>& operands, const char* command) {
  if (!operands.empty())
    throw UsageError{std::string(command) + ": unexpected argument '" + operands.front() + "'"};
}

ShowCommand parseShow(std::span<const std::string> args) {
  ShowCommand c;
  std::vector<CommandOption> options = showOptions(c);
  // Added here and not in showOptions(), which usage() also prints: there --help and --version
  // would appear a second time.
  addCommonOptions(options, c.help, c.version);
  noOperands(parseOptions(options, args), "show");
  if (c.help || c.version) return c;
  ShowFileRequest& r = c.request;
  if (r.data.empty()) throw UsageError{"show: --data DIR is required"};
  if (r.output.empty()) throw UsageError{"show: -o FILE is required"};
  if (r.name.empty()) throw UsageError{"show: --name NAME is required"};
  // The check waits until all options are read, so it judges the presentation as a whole, whatever
  // order the options came in.
  if (c.presented) {
    if (auto problem = presentationProblem(c.presentation)) throw UsageError{"show: " + *problem};
    r.presentation = c.presentation;
  }
  return c;
}

struct ListRequest {
  // Empty when --data is not given; list() then takes defaultData().
  fs::path data;
  GameFilter filter;
  bool help = false, version = false;
};

std::vector<CommandOption> listOptions(ListRequest& r) {
  std::vector<CommandOption> options = {valued(0, "data", "DIR", "the data directory to list",
                                               [&r](const std::string& v) { r.data = v; })};
  addFilterOptions(options, r.filter);
  return options;
}

ListRequest parseList(std::span<const std::string> args) {
  ListRequest r;
  std::vector<CommandOption> options = listOptions(r);
  addCommonOptions(options, r.help, r.version);
  noOperands(parseOptions(options, args), "list");
  return r;
}

std::string usage() {
  // These requests are never filled from arguments; they are only there for the option tables to
  // refer to. The list command has no table of its own in the text, as its filters are those
  // printed for show.
  PackRequest pack;
  ShowCommand show;
  return R"(Usage: lumitrace-pack [--out DIR] [options] FILE.pgn...
       lumitrace-pack show --data DIR --name NAME [filters] [presentation] -o FILE
       lumitrace-pack list [--data DIR] [filters]

Packs chess games from PGN files into a Lumitrace data directory: Games.ltr,
GameKeys.json, Shows.json and, when the games name players, Careers.json.
Games from a set-up position, variants, games with an illegal or ambiguous
move, without moves or longer than 4096 plies are skipped with a line on
standard error. DIR is written beside itself and replaced whole, and only
after the saver's readers have opened the new one. FILE "-" is standard input.
Files compressed with gzip, bzip2, xz or zstd are read as their contents, UTF-16
as well as UTF-8; text that is not UTF-8 is read as Windows-1252.

Options:
)" + optionsHelp(packOptions(pack)) +
         R"(
The show command writes a show file (.ltrshow.json) of the games of DIR that
match every filter given (any one value of a repeated filter), or of all games;
--camera and the options after it write a presentation into it:
)" + optionsHelp(showOptions(show)) +
         R"(
The list command prints the games of DIR that match the filters (default: all),
one a line, tab-separated: index, id, players, event, date, plies. Without
--data it lists $LUMITRACE_DATA, else the user's collection under
$XDG_DATA_HOME/lumitrace/Data when there is one, else the shipped one.

Exit status: 0 when games were packed (or the show file was written), 1 when
no game could be packed or the output could not be written, 2 for a usage
error.
)";
}

// The collection the saver plays without --data: $LUMITRACE_DATA, the
// user's own under $XDG_DATA_HOME, else the one shipped beside this program.
fs::path defaultData() {
  // A variable that is set but empty counts as not set.
  if (const char* env = std::getenv("LUMITRACE_DATA"); env && *env) return env;
  std::error_code ec;
  fs::path user = userCollectionFolder();
  // The error_code overload does not throw, so a folder that is missing or cannot be examined just
  // moves the search on to the shipped collection.
  if (!user.empty() && fs::is_directory(user, ec)) return user;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // Two steps up from the program, then down into share: /usr/bin/lumitrace-pack leads to
  // /usr/share/lumitrace/Data.
  return exe.parent_path().parent_path() / "share" / "lumitrace" / "Data";
}

// Tabs and line ends inside a field would break the line into wrong columns.
std::string field(std::string_view text) {
  std::string out(text);
  // Going byte by byte is sound for UTF-8, since these three ASCII values never occur inside a
  // multi-byte character. Each is replaced by one space, so a CR LF pair becomes two and the
  // length stays the same.
  for (char& c : out)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return out;
}

int list(const ListRequest& r, std::ostream& out, std::ostream& err) {
  fs::path data = r.data.empty() ? defaultData() : r.data;
  std::string error;
  auto games = GameStream::open(data, r.filter, error);
  // The comma operator writes the message first and then makes ExitFailure the returned value; the
  // other error returns in this program are built the same way.
  if (!games) return err << "lumitrace-pack list: " << error << "\n", ExitFailure;
  AliasMap aliases;
  // The aliases are read only when a player filter needs them; otherwise select() gets an empty
  // map.
  if (!r.filter.players.empty()) aliases = careerAliases(data, games->count(), &r.filter.players);
  std::vector<std::string> missing;
  bool picked = false;
  // Told before the games, as soon as they are known.
  auto tellMissing = [&] {
    for (const auto& id : missing)
      err << "lumitrace-pack list: no game of " << data.string() << " has the id \"" << id
          << "\"\n";
  };
  games->select(
      &aliases,
      [&](std::uint64_t i, const GameFacts& g) {
        // The first picked game triggers the report, so `missing` must be filled by then. If
        // nothing is picked this callback never runs, and the branch after select() makes the
        // report instead.
        if (!picked) tellMissing();
        picked = true;
        out << i << '\t' << field(g.id) << '\t' << field(g.white) << " \u2013 " << field(g.black)
            << '\t' << field(g.event) << '\t' << field(g.date) << '\t' << g.plies << '\n';
      },
      &missing, nullptr);
  if (!picked) {
    tellMissing();
    return err << "lumitrace-pack list: no game of " << data.string() << " matches\n", ExitFailure;
  }
  return ExitOk;
}

// Keeps a terminal informed of the games read so far.
class Progress {
 public:
  Progress(std::ostream& err, bool enabled) : err_(err), enabled_(enabled) {}
  PackProgress callbacks() {
    // When disabled, the caller gets a default PackProgress without either callback. The enabled
    // ones capture `this`, so the Progress object must outlive the packing that calls them.
    if (!enabled_) return {};
    return {[this](const PgnInput& input, std::size_t games) {
              auto now = std::chrono::steady_clock::now();
              // At most four updates a second, however quickly games come in. last_ moves only
              // when a line is really written, so the suppressed calls do not push the next one
              // back.
              if (now - last_ < std::chrono::milliseconds(250)) return;
              last_ = now, shown_ = true;
              err_ << "\r" << input.file << ": " << games << " games" << std::flush;
            },
            [this] {
              // Returns to the start of the line and erases to its end, so that the next message
              // does not run into the counter. Nothing is sent unless a line was shown, which
              // keeps escape codes out of the output of short runs.
              if (shown_) err_ << "\r\033[K" << std::flush;
              shown_ = false;
            }};
  }

 private:
  std::ostream& err_;
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_{};
};

// Layers the source details, later ones winning field by field: the file's name with no url and
// "unknown", the manifest's defaults, its entry for this file, then the command line. With a
// default licence of "A", an entry saying "B" and no --license, the result is "B".
SourceInfo sourceFor(const std::string& file, const PackRequest& r, const Manifest* m) {
  std::string name = file == "-" ? "standard input" : fs::path(file).filename().string();
  SourceInfo info{name, "", "unknown"};
  auto apply = [&](const SourceOverride& o) {
    if (o.source) info.source = *o.source;
    if (o.url) info.url = *o.url;
    if (o.license) info.license = *o.license;
  };
  if (m) {
    apply(m->defaults);
    // Looked up by bare file name: old/a.pgn and new/a.pgn both take the entry for "a.pgn", and
    // standard input is found under "standard input".
    if (auto it = m->files.find(name); it != m->files.end()) apply(it->second);
  }
  apply({r.source, r.url, r.license});
  return info;
}

// "1 game", "2 games".
std::string count(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

void summarize(std::size_t packed, const std::array<std::size_t, SkipReasons>& skipped,
               std::size_t duplicates, std::size_t files, std::size_t careers, std::size_t shows,
               const fs::path& out, std::ostream& os) {
  os << "lumitrace-pack: packed " << count(packed, "game", "games") << " from "
     << count(files, "file", "files") << " into " << out.string() << "\n";
  std::size_t total = 0;
  std::string detail;
  // The array is indexed by the numeric value of SkipReason. Reasons with no games are passed
  // over, so with nothing skipped the line reads just "skipped 0 games".
  for (std::size_t i = 0; i < SkipReasons; ++i) {
    if (!skipped[i]) continue;
    total += skipped[i];
    auto reason = static_cast<SkipReason>(i);
    std::string what(describe(reason));
    // "2 illegal moves", but "2 no moves" and "2 more than 4096 plies" stay.
    bool countable = reason != SkipReason::NoMoves && reason != SkipReason::TooLong;
    // The first reason follows a colon and the rest a comma: two illegal moves and two games
    // without moves give "skipped 4 games: 2 illegal moves, 2 no moves".
    detail += (detail.empty() ? ": " : ", ") + std::to_string(skipped[i]) + " " + what +
              (countable && skipped[i] > 1 ? "s" : "");
  }
  os << "skipped " << count(total, "game", "games") << detail << "\n";
  if (duplicates > 0)
    os << count(duplicates, "duplicate", "duplicates")
       << " (same players, date and moves as an earlier game) left out\n";
  os << count(careers, "career", "careers") << (careers == 0 ? " (Careers.json left out)" : "")
     << ", " << count(shows, "show", "shows") << "\n";
}

// Packs into the staging folder, then checks and publishes it. What each
// game leaves (identifiers, duplicates' digests, careers, shows) is built as
// it is packed, in structures that spill into the staging folder.
int packInto(Staging& staging, ArchiveWriter& archive, const PackRequest& r,
             const Manifest* manifest, std::ostream& out, std::ostream& err, bool progress) {
  // Two texts, because a failed archive write happens inside the collection's callback, which has
  // only writeError to fill. When packInputs() fails, `error` is told if it holds anything,
  // otherwise writeError.
  std::string error, writeError;
  const SpillPlace place{staging.folder(), 0};
  Collection collection([&](const Bytes& b) { return archive.write(b, writeError); }, place);
  collection.keepDuplicates(r.keepDuplicates);
  ArrayFile keys(staging.folder() / "GameKeys.json");
  CareerBuilder careers(place);
  ShowBuilder shows(manifest, place);
  // Must be set before packInputs() runs, or the first games would be absent from the keys,
  // careers and shows. The callback refers to locals of this function, which are declared here so
  // that they last until packing ends.
  collection.observe([&](const GameFacts& f, std::uint32_t index) {
    keys.add(f.id);
    GameView g = viewOf(f);
    careers.add(g, index);
    shows.add(g, index);
  });
  std::vector<PgnInput> inputs;
  for (const auto& file : r.files)
    inputs.push_back({file, file == "-" ? "<stdin>" : file, sourceFor(file, r, manifest)});
  Progress shown(err, progress);
  std::array<std::size_t, SkipReasons> skipped{};
  unsigned threads = r.threads ? r.threads : allThreads();
  if (!packInputs(inputs, collection, err, skipped, threads, shown.callbacks(), error))
    return err << "lumitrace-pack: " << (error.empty() ? writeError : error)
               << "; the old collection is left as it was\n",
           ExitFailure;
  // Returns before publish(), so a run that packs nothing does not replace the target folder with
  // an empty collection.
  if (collection.size() == 0)
    return err << "lumitrace-pack: no game could be packed; nothing written\n", ExitFailure;
  collection.endPacking();

  ArrayFile careersFile(staging.folder() / "Careers.json");
  // The count decides more than the summary: with 0 careers, Careers.json is not closed below, and
  // verifyCollection() is told not to expect it.
  std::size_t careerCount =
      careers.finish(manifest ? manifest->aliases : AliasMap{},
                     [&](const Dictionary& entry) { careersFile.add(entry); });
  ShowsFile showsFile(staging.folder() / "Shows.json");
  std::size_t showCount =
      shows.finish([&](std::string_view id) { return collection.find(id); }, err, showsFile);
  // Copied now because the collection is emptied before the summary is printed.
  std::size_t packed = collection.size(), duplicates = collection.duplicates();
  bool written =
      keys.close(error) && (careerCount == 0 || careersFile.close(error)) &&
      archive.finish(
          packed, collection.bytes(),
          [&](const std::function<void(std::uint64_t)>& take) { collection.forEachEnd(take); },
          error) &&
      showsFile.close(error);
  // Nothing may ask the collection for games or counts after this. Freeing it returns the memory
  // only to the allocator; malloc_trim() then asks glibc to hand unused pages back to the system
  // before the check needs memory of its own.
  collection = Collection();  // the check reads everything back: make room
  ::malloc_trim(0);
  // The order matters: the staging folder is published only once every file is closed and the
  // check has passed, so each failure up to then leaves the old collection in place.
  if (!written || !verifyCollection(staging.folder(), careerCount > 0, threads, error) ||
      !staging.publish(error))
    return err << "lumitrace-pack: " << error << "; the old collection is left as it was\n",
           ExitFailure;
  if (!r.quiet)
    summarize(packed, skipped, duplicates, r.files.size(), careerCount, showCount, r.out, out);
  return ExitOk;
}

int pack(const PackRequest& r, std::ostream& out, std::ostream& err, bool progress) {
  std::optional<Manifest> manifest;
  if (r.manifest) {
    std::string error;
    manifest = readManifest(*r.manifest, error);
    if (!manifest) return err << r.manifest->string() << ": " << error << "\n", ExitFailure;
  }
  // The folder is replaced whole, so nothing it holds may be an input.
  std::vector<std::string> given = r.files;
  // The manifest is held to the same rule as the PGN files, since it would be lost with the old
  // folder just as they would.
  if (r.manifest) given.push_back(r.manifest->string());
  // With --out Data, the input Data/a.pgn is refused before any staging is opened. "-" is standard
  // input and not a path, so it is not tested.
  for (const auto& file : given)
    if (file != "-" && within(file, r.out))
      return err << "lumitrace-pack: " << file << " is inside " << r.out.string()
                 << ", which is replaced whole; move it out or choose another --out\n",
             ExitFailure;
  if (r.outIsDefault && !r.quiet)
    out << "lumitrace-pack: writing your own collection, " << r.out.string()
        << ", which lumitrace plays when no other is named\n";
  // Declared outside the try block so that both outlive everything packInto() builds on them, even
  // when it throws. The archive comes second and is therefore destroyed first, while the staging
  // folder object it writes into still exists.
  Staging staging;
  ArchiveWriter archive;
  std::string error;
  if (!staging.open(r.out, error) || !archive.open(staging.folder(), error))
    return err << "lumitrace-pack: " << error << "\n", ExitFailure;
  try {
    return packInto(staging, archive, r, manifest ? &*manifest : nullptr, out, err, progress);
  } catch (const SpillError& e) {
    // Only failures of the spilling structures are told here, with the assurance about the old
    // collection; other exceptions pass on to runPack().
    return err << "lumitrace-pack: " << e.what() << "; the old collection is left as it was\n",
           ExitFailure;
  }
}

int show(const ShowFileRequest& r, std::ostream& out, std::ostream& err) {
  std::string error;
  std::vector<std::string> notes;
  auto text = makeShowFile(r, error, &notes);
  constexpr std::size_t shownNotes = 10;
  // The notes are printed before the result is tested, so they also appear when no show file could
  // be made. Thirteen notes give ten lines and then "3 more games cannot be read".
  for (std::size_t i = 0; i < notes.size() && i < shownNotes; ++i)
    err << "lumitrace-pack show: " << notes[i] << "\n";
  if (notes.size() > shownNotes)
    err << "lumitrace-pack show: " << notes.size() - shownNotes << " more games cannot be read\n";
  if (!text) return err << "lumitrace-pack show: " << error << "\n", ExitFailure;
  // Reached only with a complete text, so a failed makeShowFile() never gets as far as writing the
  // output.
  if (!writeFileAtomically(r.output, *text, error))
    return err << "lumitrace-pack show: " << error << "\n", ExitFailure;
  out << "lumitrace-pack: wrote " << r.output.string() << "\n";
  return ExitOk;
}

}  // namespace

int runPack(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            bool progress) {
  // Help wins when both flags are given. The result tells the caller to stop with ExitOk, since
  // the request was returned before its required options were checked.
  auto answered = [&](bool help, bool version) {
    if (help)
      out << usage();
    else if (version)
      out << "lumitrace-pack " << LUMITRACE_VERSION << "\n";
    return help || version;
  };
  try {
    std::span<const std::string> rest(args);
    // Only the very first argument can name a command. A PGN file called "list" or "show" in that
    // place is taken as the command, so it has to be written as "./list"; after an option, as in
    // "--quiet list", it is an input file.
    if (!args.empty() && args[0] == "list") {
      ListRequest r = parseList(rest.subspan(1));
      if (answered(r.help, r.version)) return ExitOk;
      return list(r, out, err);
    }
    if (!args.empty() && args[0] == "show") {
      ShowCommand c = parseShow(rest.subspan(1));
      if (answered(c.help, c.version)) return ExitOk;
      return show(c.request, out, err);
    }
    PackRequest r = parsePack(rest);
    if (answered(r.help, r.version)) return ExitOk;
    return pack(r, out, err, progress);
  } catch (const UsageError& e) {
    err << usageErrorLine("lumitrace-pack", e.message);
    return ExitUsage;
  } catch (const std::exception& e) {
    // The last resort for what the commands do not handle themselves, such as a failed allocation:
    // one line and the failure status instead of an abort.
    err << "lumitrace-pack: " << e.what() << "\n";
    return ExitFailure;
  }
}

}  // namespace ltr::pack
