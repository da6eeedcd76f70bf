/*
 * Replays PGN games as their tags and moves stream in and lays the accepted ones out as archive
 * records. GameReader holds one game's tags, board and move words, which beginGame resets; endGame
 * turns them into facts, a digest and the info's JSON text and appends the result to an output
 * vector. Collection::add takes those games in input order, drops duplicates, settles each
 * identifier and appends the bytes, handing them on in pieces if it has a writer. Whatever depends
 * on earlier games, such as an identifier already taken, is decided in Collection and not while
 * reading.
 */
#include "packer.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "collection/fold.hpp"
#include "identifier.hpp"
#include "players.hpp"
#include "san.hpp"
#include "text.hpp"

namespace ltr::pack {

namespace {

// Placement, side to move, castling and en passant only. The two move counters are left out, so a
// FEN with other counters, or none, still matches.
constexpr std::string_view StartFEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";

// The four-iterator std::equal compares lengths too, so a mere prefix does not match. The casts
// are needed because tolower is undefined for negative char values.
bool equalsFolded(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// A tag value that says nothing: empty, "?" or "-".
bool unknown(std::string_view value) {
  return value.empty() || value == "?" || value == "-";
}

// The first `count` space-separated fields of a FEN record.
std::string fieldsOf(std::string_view fen, int count) {
  std::string collapsed = collapseSpaces(fen);
  std::size_t pos = 0;
  for (int i = 0; i < count; ++i) {
    // From the second round on, the search starts one past the space just found. For "a b c d 0 1"
    // and a count of 4 it stops at 1, 3, 5 and 7 and "a b c d" is returned; with exactly four
    // fields the fourth search fails and the whole text is the answer.
    pos = collapsed.find(' ', pos + (i > 0));
    if (pos == std::string::npos) return collapsed;
  }
  return collapsed.substr(0, pos);
}

int yearOf(std::string_view date) {
  if (date.size() < 4) return 0;
  int year = 0;
  for (int i = 0; i < 4; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(date[i]))) return 0;
    year = year * 10 + (date[i] - '0');
  }
  return year;
}

// Lowest byte first whatever the machine's own order: 0x01020304 goes out as 04 03 02 01.
void putWord(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A FIDE ID as careers hold it: digits only, "" for none (databases write 0).
std::string fideOf(const std::string& tag) {
  if (tag.find_first_not_of("0123456789") != std::string::npos ||
      tag.find_first_not_of('0') == std::string::npos)
    return "";
  return tag;
}

// A player's name as duplicates compare it: either name order, any case.
std::string joinedTokens(std::string_view name) {
  std::string out;
  // The space after each token keeps the boundaries: "ab" and "c" must not join to the same text
  // as "a" and "bc".
  for (const auto& t : nameTokens(name)) out += t + " ";
  return out;
}

std::string displayName(std::string_view name) {
  std::string n = collapseSpaces(name);
  return n.empty() ? "?" : n;
}

}  // namespace

std::string_view describe(SkipReason reason) {
  switch (reason) {
    case SkipReason::NonStandardStart:
      return "non-standard start position";
    case SkipReason::Variant:
      return "variant";
    case SkipReason::IllegalMove:
      return "illegal move";
    case SkipReason::AmbiguousMove:
      return "ambiguous move";
    case SkipReason::NoMoves:
      return "no moves";
    case SkipReason::TooLong: {
      // Static because a view of it is returned, which has to outlive the call.
      static const std::string tooLong = "more than " + std::to_string(MaxPlies) + " plies";
      return tooLong;
    }
  }
  return "";
}

std::string eventLine(std::string_view event, std::string_view site, std::string_view date) {
  std::string line = unknown(event) ? "" : collapseSpaces(event);
  auto tokens = foldedTokens(line);
  auto has = [&](const std::string& t) {
    return std::find(tokens.begin(), tokens.end(), t) != tokens.end();
  };
  std::string where = unknown(site) ? "" : collapseSpaces(site);
  auto siteTokens = foldedTokens(where);
  // Only the site's first token is looked up in the event. "London Open" at "London ENG" stays as
  // it is, while "Open" at "Paris" becomes "Open, Paris".
  if (!siteTokens.empty() && !has(siteTokens.front())) line += (line.empty() ? "" : ", ") + where;
  // "St Petersburg 1895/96" of a game of 1896 already says when.
  bool dated = std::any_of(tokens.begin(), tokens.end(),
                           [](const std::string& t) { return t.size() == 4 && yearOf(t) >= 1000; });
  // An unknown date gives year 0 and adds nothing. Only the event's own tokens count as dating it,
  // since `tokens` was taken before the site was appended.
  if (int year = yearOf(date); year > 0 && !dated)
    line += (line.empty() ? "" : " ") + std::to_string(year);
  return line;
}

std::string timeControlName(std::string_view tag) {
  auto number = [](std::string_view t) -> long {
    // At most nine digits, so that stol cannot overflow even a 32-bit long; -1 stands for "not a
    // plain number".
    if (t.empty() || t.size() > 9 || t.find_first_not_of("0123456789") != std::string_view::npos)
      return -1;
    return std::stol(std::string(t));
  };
  if (unknown(tag)) return "";
  if (tag.substr(0, 2) == "1/") {
    // Only whole days are reworded: 86400 gives "1 day a move", while "1/3600" comes back
    // unchanged.
    long seconds = number(tag.substr(2));
    if (seconds > 0 && seconds % 86400 == 0) {
      long days = seconds / 86400;
      return std::to_string(days) + (days == 1 ? " day" : " days") + " a move";
    }
    return std::string(tag);
  }
  std::size_t plus = tag.find('+');
  // Without a plus, substr takes the whole tag. Forms that are not plain numbers, such as
  // "40/7200", give -1 here and are returned as written.
  long base = number(tag.substr(0, plus));
  long increment = plus == std::string_view::npos ? 0 : number(tag.substr(plus + 1));
  if (base < 0 || increment < 0) return std::string(tag);
  static const char* Quarters[] = {"", "\u00BC", "\u00BD", "\u00BE"};
  std::string minutes;
  // Quarter minutes get a fraction sign, and a leading 0 is shown only for a base of 0. "90+1"
  // becomes "1½+1", "30" becomes "½+0", and "100", which is no multiple of 15, becomes "100s+0".
  if (base % 15 == 0)
    minutes = (base >= 60 || base == 0 ? std::to_string(base / 60) : "") + Quarters[base % 60 / 15];
  else
    minutes = std::to_string(base) + "s";
  return minutes + "+" + std::to_string(increment);
}

void GameReader::beginFile(std::string name, SourceInfo info) {
  file_ = std::move(name);
  info_ = std::move(info);
}

// Clears everything that belongs to one game. The file name, the source info and the skip counts
// carry over to the next.
void GameReader::beginGame(std::size_t line) {
  tags_ = Tags{};
  board_ = Board::start();
  moves_.clear();
  gameLine_ = line;
  skipping_ = false;
  started_ = false;
}

void GameReader::tag(std::string_view name, std::string_view value) {
  static const std::pair<std::string_view, std::string Tags::*> Known[] = {
      {"Event", &Tags::event},
      {"Site", &Tags::site},
      {"Date", &Tags::date},
      {"White", &Tags::white},
      {"Black", &Tags::black},
      {"WhiteFideId", &Tags::whiteFide},
      {"BlackFideId", &Tags::blackFide},
      {"FEN", &Tags::fen},
      {"SetUp", &Tags::setUp},
      {"Variant", &Tags::variant},
      {"GameId", &Tags::gameId},
      {"Link", &Tags::link},
      {"TimeControl", &Tags::timeControl},
  };
  // Names match in any case, tags outside the table are ignored, and a repeated tag overwrites the
  // earlier value.
  for (const auto& [known, field] : Known)
    if (equalsFolded(name, known)) tags_.*field = collapseSpaces(value);
}

// Skips games that do not start from the opening position of standard chess.
bool GameReader::checkStart() {
  // Called from move() and endGame() rather than from tag(), because FEN, SetUp and Variant may
  // come in any order. The test runs once a game; later calls also answer false when a move has
  // since made the game skipped.
  if (started_) return !skipping_;
  started_ = true;
  const std::string& v = tags_.variant;
  if (!v.empty() && !equalsFolded(v, "standard") && !equalsFolded(v, "chess") &&
      !equalsFolded(v, "normal")) {
    // Tested before the FEN, so a variant game with its own start position is counted once, as a
    // variant.
    skip(SkipReason::Variant, gameLine_, "\"" + v + "\"");
  } else if ((!tags_.fen.empty() && fieldsOf(tags_.fen, 4) != StartFEN) ||
             (tags_.fen.empty() && tags_.setUp == "1")) {
    // SetUp "1" without a FEN announces a special position but does not give it, so the game
    // cannot be replayed. A FEN equal to the usual start passes whatever SetUp says.
    skip(SkipReason::NonStandardStart, gameLine_);
  }
  return !skipping_;
}

void GameReader::move(std::string_view text, std::size_t line) {
  if (!checkStart()) return;
  // Tested before the move is resolved: a game of exactly MaxPlies plies is kept, and one more
  // move of whatever kind skips it as too long.
  if (moves_.size() == MaxPlies) return skip(SkipReason::TooLong, gameLine_);
  SanResolution r = resolveSan(board_, text);
  if (!r.move) {
    bool ambiguous = r.error == SanError::Ambiguous;
    return skip(ambiguous ? SkipReason::AmbiguousMove : SkipReason::IllegalMove, line,
                "\"" + asUTF8(text) + "\" at ply " + std::to_string(moves_.size() + 1));
  }
  // The board and moves_ advance together, since the next move's text is resolved against this
  // position and the ply in messages is moves_.size() + 1.
  board_.play(*r.move);
  moves_.push_back(r.move->bits);
}

void GameReader::endGame(std::string_view, std::size_t) {
  // A game without moves has not been checked yet; doing it here reports an empty variant game as
  // a variant and not as one without moves.
  if (!checkStart()) return;
  if (moves_.empty()) return skip(SkipReason::NoMoves, gameLine_);
  finishGame();
}

void GameReader::warning(std::string_view message, std::size_t line) {
  *log_ << file_ << ":" << line << ": warning: " << message << "\n";
}

void GameReader::skip(SkipReason reason, std::size_t line, const std::string& detail) {
  // Only the first reason is logged and counted. The enumerator's value indexes skipped_, so a new
  // SkipReason also needs SkipReasons raised.
  if (skipping_) return;
  skipping_ = true;
  ++skipped_[static_cast<std::size_t>(reason)];
  *log_ << file_ << ":" << line << ": game skipped: " << describe(reason)
        << (detail.empty() ? "" : " ") << detail << "\n";
}

void GameReader::finishGame() {
  GameFacts f;
  f.white = displayName(tags_.white);
  f.black = displayName(tags_.black);
  f.whiteFide = fideOf(tags_.whiteFide);
  f.blackFide = fideOf(tags_.blackFide);
  f.date = tags_.date.empty() ? "????.??.??" : tags_.date;
  f.year = yearOf(f.date);
  f.plies = moves_.size();
  // An online server's Site or Link is the game's own address, not a place.
  bool online = isWebAddress(tags_.site) || isWebAddress(tags_.link);
  // The game's own address wins over the source's, and Site over Link.
  const std::string& url = isWebAddress(tags_.site)   ? tags_.site
                           : isWebAddress(tags_.link) ? tags_.link
                                                      : info_.url;
  f.event = eventLine(tags_.event, isWebAddress(tags_.site) ? "" : tags_.site, tags_.date);
  if (online) f.timeControl = timeControlName(tags_.timeControl);
  // Two games at two addresses of a server are two games, however alike.
  std::string date = f.date.size() == 4 ? f.date + ".??.??" : f.date;
  if (online) date += " " + url;
  GameDigest digest = gameDigest(joinedTokens(f.white), joinedTokens(f.black), date, moves_);
  f.id = sourceIdentifier(tags_.gameId, tags_.site, tags_.link);
  // Unlike the digest above, this takes the names as displayed and the date without padding or
  // address.
  if (f.id.empty()) f.id = digestIdentifier(f.white, f.black, f.date, moves_);

  Dictionary info = {{"id", f.id},       {"players", f.white + " \u2013 " + f.black},
                     {"event", f.event}, {"source", info_.source},
                     {"url", url},       {"license", info_.license},
                     {"white", f.white}, {"black", f.black},
                     {"date", f.date}};
  // Invalid UTF-8 is replaced, where the default handler would throw. The cut below relies on "id"
  // being the first key of the dump.
  std::string text = info.dump(-1, ' ', false, Dictionary::error_handler_t::replace);
  // The id needs no escaping, so the text goes on right after it.
  std::size_t tail = std::string_view(R"({"id":")").size() + f.id.size() + 1;
  // The text is stored without its id because the collection may have to give the game another
  // one. With an id of 8 characters the tail starts at 7 + 8 + 1 = 16, just past the id's closing
  // quote.
  out_->push_back({std::move(f), moves_, text.substr(tail), digest});
}

Collection::Collection(Writer writer, SpillPlace place)
    : writer_(std::move(writer)),
      claims_(place),
      ids_(place, 4 * place.bytes()),
      digests_(place, 4 * place.bytes()),
      ends_(place) {}

bool Collection::add(ReadGame& game) {
  if (!keepDuplicates_) {
    // {0, 0} and {0, 1} have always counted as one.
    GameDigest d = game.digest == GameDigest{} ? GameDigest{0, 1} : game.digest;
    char key[16];
    std::memcpy(key, &d.first, 8);
    std::memcpy(key + 8, &d.second, 8);
    if (digests_.insert({key, 16}, 0)) {
      // A duplicate is no failure: false is kept for a writer that stops the packing.
      ++duplicates_;
      return true;
    }
  }
  GameFacts& f = game.facts;
  // The identifier must be settled before it goes into ids_, or the lookup would find the game's
  // own entry and call it taken.
  f.id = claims_.claim(std::move(f.id),
                       [&](std::string_view id) { return ids_.find(id).has_value(); });
  const auto index = static_cast<std::uint32_t>(count_);
  ids_.insert(f.id, index);
  // A record is the number of moves, one 32-bit word a move, then the JSON text, filled up with
  // spaces to a multiple of 4. For 80 moves the text starts at byte 324. The padding keeps the
  // next record's words aligned and is harmless white space after the JSON.
  putWord(records_, static_cast<std::uint32_t>(game.moves.size()));
  for (std::uint32_t w : game.moves) putWord(records_, w);
  for (std::string_view piece : {std::string_view(R"({"id":")"), std::string_view(f.id),
                                 std::string_view("\""), std::string_view(game.infoTail)})
    records_.insert(records_.end(), piece.begin(), piece.end());
  while (records_.size() % 4 != 0) records_.push_back(' ');
  // Counts the bytes already handed to the writer too, so ends keep growing across flushes.
  std::uint64_t end = written_ + records_.size();
  ends_.append(&end, sizeof end);
  ++count_;
  if (!writer_) games_.add(f);
  if (observer_) observer_(f, index);
  // Pieces reach the writer once they hold at least 1 MiB. What remains after the last game needs
  // a separate flush() by the caller.
  return records_.size() < (1 << 20) || flush();
}

void Collection::forEachEnd(const std::function<void(std::uint64_t)>& take) const {
  SpillReader reader(ends_, 0, ends_.size());
  for (std::uint64_t end; reader.next(&end, sizeof end);) take(end);
}

std::vector<std::uint64_t> Collection::ends() const {
  std::vector<std::uint64_t> out;
  forEachEnd([&](std::uint64_t end) { out.push_back(end); });
  return out;
}

void Collection::endPacking() {
  // ids_ stays, so find() still works. No game may be added afterwards, because earlier digests
  // and claims are forgotten.
  claims_ = Identifiers();
  digests_ = KeySet();
}

bool Collection::flush() {
  if (!writer_ || records_.empty()) return true;
  // If the writer fails, records_ and written_ stay unchanged, so bytes() still counts this piece.
  if (!writer_(records_)) return false;
  written_ += records_.size();
  records_.clear();
  return true;
}

void Packer::endGame(std::string_view result, std::size_t line) {
  reader_.endGame(result, line);
  // At most one game is waiting here. The result of add() can be ignored because this collection
  // has no writer that could fail.
  for (ReadGame& g : read_) collection_.add(g);
  read_.clear();
}

}  // namespace ltr::pack
