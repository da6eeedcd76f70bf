// The program itself: exit status, messages, and output that is replaced
// whole or not at all.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/collection_writer.hpp"

namespace fs = std::filesystem;

namespace {

// Runs the built program through the shell in a fresh folder for each test, then judges it by exit
// status, captured output and the files it leaves. Tests put their inputs and output folders under
// root, so beside() can show whether a run left a staging folder behind. Many tests first pack a
// collection, keep its GameKeys.json as a fingerprint, provoke a failure and compare again.
// PackOnPipe starts the program without the shell, for the tests that must signal it while it
// works.
struct Tool : ::testing::Test {
  fs::path root = ltr::test::freshFolder("tool");
  void TearDown() override { fs::remove_all(root); }

  struct Result {
    int status;
    std::string out, err;
  };

  Result run(const std::string& args) { return runWith("", args); }
  // With `env` ("NAME=VALUE ... " or "env -u NAME ") before the program.
  Result runWith(const std::string& env, const std::string& args) {
    // The shell splits this text, so args may hold several words and paths need q(). The two
    // capture files are overwritten by each run and lie in root, which is why beside() lists them
    // as well.
    std::string command = env + std::string(LUMITRACE_PACK_BINARY) + " " + args + " >" +
                          (root / "out.txt").string() + " 2>" + (root / "err.txt").string();
    // std::system returns a wait status, not an exit code: exit code 2 has to be taken out with
    // WEXITSTATUS. When the shell did not exit normally the result is -1, which no test expects.
    int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(root / "out.txt"),
            slurp(root / "err.txt")};
  }
  static std::string slurp(const fs::path& p) {
    // A file that cannot be opened gives an empty string rather than an error, so a comparison
    // with expected text fails but a comparison of two missing files would not.
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path write(const std::string& name, const std::string& text) {
    ltr::test::writeText(root / name, text);
    return root / name;
  }
  // Quotes for the shell, so a path with spaces stays one argument; it holds for paths without a
  // single quote in them.
  std::string q(const fs::path& p) { return "'" + p.string() + "'"; }
  // Names of what sits beside the output folder.
  std::set<std::string> beside() {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(root)) names.insert(e.path().filename());
    return names;
  }
};

const char* TwoGames =
    "[Event \"Club\"]\n[White \"A\"]\n[Black \"B\"]\n\n1. e4 e5 2. Nf3 1-0\n\n"
    "[Event \"Club\"]\n[White \"C\"]\n[Black \"D\"]\n\n1. d4 d5\n2. Qxd5 0-1\n";

}  // namespace

TEST_F(Tool, HelpAndUsageErrors) {
  auto help = run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: lumitrace-pack [--out DIR]"), std::string::npos);
  EXPECT_NE(help.out.find("Exit status:"), std::string::npos);

  struct Case {
    const char *args, *message;
  };
  // The same mistake gives the same message whether an option's value follows a space or an equals
  // sign, as the two forms of --years show.
  const Case cases[] = {
      {"", "no PGN file given"},
      {"--out x", "no PGN file given"},
      {"--out", "--out needs a value"},
      {"--frobnicate --out x a.pgn", "unknown option '--frobnicate'"},
      {"show --data d --name n", "show: -o FILE is required"},
      {"show --data d --name n -o f --hold 7",
       "show: the hold time must be 3, 6, 12, 30, 60, 120 or 300 seconds"},
      {"show --data d --name n -o f --years 1900-1800",
       "--years 1900-1800: the first year is after the last"},
      {"show --data=d --name n -o f --years=1900-1800",
       "--years 1900-1800: the first year is after the last"},
      {"list --data d stray", "list: unexpected argument 'stray'"},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    // The whole of stderr is compared, so a second message, or a missing pointer to the help,
    // fails the case.
    EXPECT_EQ(r.err, "lumitrace-pack: " + std::string(c.message) + " (see lumitrace-pack --help)\n")
        << c.args;
  }
}

TEST_F(Tool, PacksWhatItCanAndSaysWhatItSkipped) {
  auto games = write("games.pgn", TwoGames);
  auto out = root / "Data";
  // One bad game and one unreadable file do not make the run fail as long as some game was packed.
  // The missing file still counts in the summary's 2 files.
  auto r = run("--out " + q(out) + " " + q(games) + " " + q(root / "missing.pgn"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, games.string() + ":12: game skipped: illegal move \"Qxd5\" at ply 3\n" +
                       (root / "missing.pgn").string() +
                       ": cannot read: No such file or directory\n");
  EXPECT_EQ(r.out, "lumitrace-pack: packed 1 game from 2 files into " + out.string() +
                       "\nskipped 1 game: 1 illegal move\n2 careers, 0 shows\n");
  for (const char* f : {"Games.ltr", "GameKeys.json", "Shows.json", "Careers.json"})
    EXPECT_TRUE(fs::exists(out / f)) << f;
  // An exact set: a staging folder left beside Data would show up here as an extra name.
  EXPECT_EQ(beside(), (std::set<std::string>{"Data", "err.txt", "games.pgn", "out.txt"}));
}

TEST_F(Tool, CountsInItsSummaryAndKeepsDuplicatesWhenAsked) {
  // Six games in all: the legal game twice, the illegal one twice, and two without players that
  // differ in their move. That leaves 1 + 2 = 3 packed, 2 skipped and 1 duplicate; with duplicates
  // kept, 4 are packed.
  auto games = write("games.pgn", std::string(TwoGames) + TwoGames +
                                      "[Event \"Club\"]\n1. c4 *\n\n[Event \"Club\"]\n1. f4 *\n");
  auto out = root / "Data";
  auto once = run("--out " + q(out) + " " + q(games));
  EXPECT_EQ(once.status, 0) << once.err;
  EXPECT_EQ(once.out, "lumitrace-pack: packed 3 games from 1 file into " + out.string() +
                          "\nskipped 2 games: 2 illegal moves\n"
                          "1 duplicate (same players, date and moves as an earlier game) left out\n"
                          "2 careers, 1 show\n");
  // Writes to the same folder as the run before, so it also replaces a collection that already
  // exists.
  auto kept = run("--keep-duplicates --out " + q(out) + " " + q(games));
  EXPECT_EQ(kept.status, 0) << kept.err;
  EXPECT_NE(kept.out.find("packed 4 games from 1 file"), std::string::npos) << kept.out;
  EXPECT_EQ(kept.out.find("duplicate"), std::string::npos) << kept.out;
}

TEST_F(Tool, ListsTheGamesThatTheFiltersPick) {
  auto out = root / "Data";
  auto manifest = write("m.json", R"({"aliases": {"Anderssen, Adolf": ["Der Altmeister"]}})");
  // The player appears as "Anderssen, Adolf" in g1 and as "Adolf Anderssen" in g2, so a filter has
  // to see both forms as one person. The dates 1851 and 1900 let a range of years tell the games
  // apart.
  ASSERT_EQ(run("-q --out " + q(out) + " --manifest " + q(manifest) + " " +
                q(write("a.pgn",
                        "[Event \"Club\"]\n[Date \"1851.??.??\"]\n[White \"Anderssen, Adolf\"]\n"
                        "[Black \"B\"]\n[GameId \"g1\"]\n1. e4 e5 2. Nf3 1-0\n\n"
                        "[Event \"Cup\"]\n[Date \"1900\"]\n[White \"C\"]\n[Black \"Adolf "
                        "Anderssen\"]\n[GameId \"g2\"]\n1. d4 *\n")))
                .status,
            0);
  auto all = run("list --data " + q(out));
  EXPECT_EQ(all.status, 0) << all.err;
  // Tab-separated fields: place in the collection, id, players, event with year, date as written
  // in the PGN, and number of plies, here 3 for 1. e4 e5 2. Nf3.
  EXPECT_EQ(all.out,
            "0\tg1\tAnderssen, Adolf \u2013 B\tClub 1851\t1851.??.??\t3\n"
            "1\tg2\tC \u2013 Adolf Anderssen\tCup 1900\t1900\t1\n");
  // The filters of show, and the collection of LUMITRACE_DATA without --data.
  setenv("LUMITRACE_DATA", out.c_str(), 1);
  // Both games match the player, in lower case and the other word order, so it is the years
  // 1890-1910 that drop the game of 1851.
  auto some = run("list --player 'adolf anderssen' --years 1890-1910");
  // Child processes inherit this variable, so leaving it set would affect the runs that follow in
  // this process.
  unsetenv("LUMITRACE_DATA");
  EXPECT_EQ(some.status, 0) << some.err;
  EXPECT_EQ(some.out, "1\tg2\tC \u2013 Adolf Anderssen\tCup 1900\t1900\t1\n");

  // The other forms of a name that the manifest gave count as well, in show files too.
  EXPECT_EQ(run("list --data " + q(out) + " --player altmeister").out, all.out);
  ASSERT_EQ(run("show --data " + q(out) + " --name A --player altmeister -o " +
                q(root / "a.ltrshow.json"))
                .status,
            0);
  // g2 does not carry the alias or the manifest's spelling of the name; its presence shows that
  // the alias led through the manifest to this form too.
  EXPECT_NE(slurp(root / "a.ltrshow.json").find("\"g2\""), std::string::npos);

  // An unknown id is reported but does not fail the command while another filter still picks a
  // game. A selection that comes out empty, as with Olympiad below, gives status 1.
  auto none = run("list --data " + q(out) + " --id nope --event Club");
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.err, "lumitrace-pack list: no game of " + out.string() + " has the id \"nope\"\n");
  auto nothing = run("list --data " + q(out) + " --event Olympiad");
  EXPECT_EQ(nothing.status, 1);
  EXPECT_EQ(nothing.err, "lumitrace-pack list: no game of " + out.string() + " matches\n");
  EXPECT_EQ(run("list --data " + q(root / "nowhere")).status, 1);
  EXPECT_EQ(run("list --frobnicate").status, 2);
}

TEST_F(Tool, ReplacesAnOldCollectionWhole) {
  auto out = root / "Data";
  ASSERT_EQ(run("-q --out " + q(out) + " " + q(write("a.pgn", TwoGames))).status, 0);
  auto old = slurp(out / "GameKeys.json");
  // A reader that holds the old archive open keeps reading it.
  std::ifstream held(out / "Games.ltr", std::ios::binary);

  auto r = run("-q --out " + q(out) + " " + q(write("b.pgn", "1. c4 c5 *\n\n1. f4 *\n")));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(slurp(out / "GameKeys.json"), old);
  EXPECT_FALSE(fs::exists(out / "Careers.json"));  // these games name no players
  EXPECT_EQ(beside(), (std::set<std::string>{"Data", "a.pgn", "b.pgn", "err.txt", "out.txt"}));
  // The first read from held happens after the replacement, so it goes through the file opened
  // before it. The four bytes have no terminator, hence the explicit length below.
  char magic[4] = {};
  held.read(magic, 4);
  EXPECT_EQ(std::string(magic, 4), "LTR1");
}

TEST_F(Tool, FailuresLeaveTheOldCollectionAlone) {
  auto out = root / "Data";
  ASSERT_EQ(run("-q --out " + q(out) + " " + q(write("a.pgn", TwoGames))).status, 0);
  auto keys = slurp(out / "GameKeys.json");

  // No game of this file gets packed, and with nothing to write the run must fail before it
  // touches the collection that is there.
  auto nothing = run("--out " + q(out) + " " +
                     q(write("bad.pgn", "[FEN \"8/8/8/8/8/8/8/K6k w - -\"]\n1. Kb2 *\n")));
  EXPECT_EQ(nothing.status, 1);
  EXPECT_NE(nothing.err.find("no game could be packed; nothing written"), std::string::npos);
  EXPECT_EQ(slurp(out / "GameKeys.json"), keys);

  // a.pgn packs on its own, so the failure comes from the manifest, where shows is a number
  // instead of an array.
  auto manifest = run("--out " + q(out) + " --manifest " + q(write("m.json", "{\"shows\": 1}")) +
                      " " + q(root / "a.pgn"));
  EXPECT_EQ(manifest.status, 1);
  EXPECT_EQ(manifest.err, (root / "m.json").string() + ": \"shows\" must be an array\n");
  EXPECT_EQ(slurp(out / "GameKeys.json"), keys);

  // A folder that is not a collection is never replaced.
  fs::create_directories(root / "home");
  write("home/notes.txt", "keep me");
  auto notData = run("--out " + q(root / "home") + " " + q(root / "a.pgn"));
  EXPECT_EQ(notData.status, 1);
  EXPECT_EQ(notData.err, "lumitrace-pack: " + (root / "home").string() +
                             " exists and is not a data directory (no Games.ltr); not replaced\n");
  EXPECT_EQ(slurp(root / "home" / "notes.txt"), "keep me");

  // a.pgn is a regular file, so no folder can be created beneath it, whatever the user's rights.
  auto blocked = run("--out " + q(root / "a.pgn" / "Data") + " " + q(root / "a.pgn"));
  EXPECT_EQ(blocked.status, 1);
  EXPECT_NE(blocked.err.find("cannot create a folder in"), std::string::npos) << blocked.err;
  // Looked at once after all four failures: none of them may have left a staging folder beside the
  // output.
  EXPECT_EQ(beside(), (std::set<std::string>{"Data", "a.pgn", "bad.pgn", "err.txt", "home",
                                             "m.json", "out.txt"}));
}

TEST_F(Tool, WithoutOutWritesTheUsersOwnCollection) {
  auto games = write("games.pgn", TwoGames);
  auto mine = root / "xdg" / "lumitrace" / "Data";
  // Clears LUMITRACE_DATA and points XDG_DATA_HOME into the test folder; otherwise the settings of
  // whoever runs the tests would decide which collection is read, and their own could be written.
  auto env = "env -u LUMITRACE_DATA XDG_DATA_HOME=" + q(root / "xdg") + " ";
  // Before there is one, list shows the collection shipped beside the program.
  auto shipped = runWith(env, "list --id morphy-allies-1858");
  EXPECT_EQ(shipped.status, 0) << shipped.err;
  EXPECT_NE(shipped.out.find("Morphy, Paul"), std::string::npos) << shipped.out;
  auto result = runWith(env, q(games));
  EXPECT_EQ(result.status, 0) << result.err;
  // Compares the first line alone, newline included. If there were no newline, npos + 1 wraps to 0
  // and the empty string fails the comparison.
  EXPECT_EQ(result.out.substr(0, result.out.find('\n') + 1),
            "lumitrace-pack: writing your own collection, " + mine.string() +
                ", which lumitrace plays when no other is named\n");
  EXPECT_TRUE(fs::exists(mine / "Games.ltr"));
  // list finds it too, and LUMITRACE_DATA still wins.
  auto listed = runWith(env, "list");
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("A \u2013 B"), std::string::npos) << listed.out;
  // The variable names a folder that does not exist, so status 1 shows that it takes precedence
  // and that list does not fall back to the user's collection, which does exist by now.
  auto other = runWith(env + "LUMITRACE_DATA=" + q(root / "none") + " ", "list");
  EXPECT_EQ(other.status, 1);
  // Without HOME or XDG_DATA_HOME there is nowhere to put it.
  auto nowhere = runWith("env -u HOME -u XDG_DATA_HOME ", q(games));
  EXPECT_EQ(nowhere.status, 2);
  EXPECT_NE(nowhere.err.find("--out DIR is required when HOME is not set"), std::string::npos);
}

TEST_F(Tool, NeverDeletesTheUsersOwnFiles) {
  // Inputs inside the output folder are refused before anything is read.
  fs::create_directories(root / "Data");
  auto mine = write("Data/mygames.pgn", TwoGames);
  write("Data/manifest.json", "{}");
  // Data has no Games.ltr, so it would be refused as a target anyway; the message expected here
  // shows that the place of the inputs is checked first.
  auto inside = run("--out " + q(root / "Data") + " --manifest " + q(root / "Data/manifest.json") +
                    " " + q(mine));
  EXPECT_EQ(inside.status, 1);
  EXPECT_EQ(inside.err, "lumitrace-pack: " + mine.string() + " is inside " +
                            (root / "Data").string() +
                            ", which is replaced whole; move it out or choose another --out\n");
  EXPECT_EQ(slurp(mine), TwoGames);
  EXPECT_TRUE(fs::exists(root / "Data/manifest.json"));

  // A collection folder that has gained other files is not replaced.
  auto chess = root / "chess";
  ASSERT_EQ(run("-q --out " + q(chess) + " " + q(write("a.pgn", TwoGames))).status, 0);
  fs::create_directories(chess / "games");
  auto nested = write("chess/games/a.pgn", TwoGames);
  // The input lies one folder deeper than the output folder, so the check has to look at the whole
  // path and not just at the direct parent.
  auto again = run("-q --out " + q(chess) + " " + q(nested));
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find(nested.string() + " is inside"), std::string::npos) << again.err;
  write("chess/notes.txt", "keep me");
  // With an input from outside the folder the earlier refusal no longer applies, and the check for
  // extra entries answers instead, naming both of them.
  auto other = run("-q --out " + q(chess) + " " + q(root / "a.pgn"));
  EXPECT_EQ(other.status, 1);
  EXPECT_EQ(other.err, "lumitrace-pack: " + chess.string() +
                           " holds more than a collection (games/, notes.txt); not replaced: "
                           "move those out or choose another --out\n");
  EXPECT_EQ(slurp(nested), TwoGames);
  EXPECT_EQ(slurp(chess / "notes.txt"), "keep me");
  EXPECT_TRUE(fs::exists(chess / "Games.ltr"));
}

// A pack reading standard input from a pipe, so that a test can stop it
// half-way: its staging folder exists while it waits for more games.
struct PackOnPipe {
  // Values of -1 mean that there is nothing to wait for or to close; the destructor tests both,
  // which covers a failed pipe() and a child that stop() has already collected.
  pid_t pid = -1;
  int input = -1;
  PackOnPipe(const fs::path& out, const fs::path& err) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid = ::fork();
    // The child reads the pipe as its standard input and must close its own copy of the write end,
    // or it would never see the end of the input. If exec fails, _exit leaves without running the
    // test program's exit handlers.
    if (pid == 0) {
      ::dup2(fds[0], 0);
      int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(e, 2);
      ::close(fds[1]);
      // A tiny budget: what packing keeps goes to spill files at once.
      ::setenv("LUMITRACE_PACK_SPILL_BYTES", "4096", 1);
      ::execl(LUMITRACE_PACK_BINARY, LUMITRACE_PACK_BINARY, "-q", "--threads", "1", "--out",
              out.c_str(), "-", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[0]);
    // Stays open after the constructor returns, so the child finds no end of input and keeps
    // waiting for more games.
    input = fds[1];
    // Pieces enough that the first are packed (and spilled) while the pipe
    // stays open.
    std::string games;
    // About 1.4 MB of text, far more than a pipe holds by default on Linux, so the writes below
    // block until the child has read most of it. The numbered players keep the games from being
    // duplicates.
    for (int i = 0; i < 48000; ++i)
      games += "[White \"A" + std::to_string(i) + "\"]\n1. e4 e5 *\n\n";
    // A write to a pipe may take fewer bytes than offered, so the loop goes on from where the last
    // one ended.
    for (std::size_t at = 0; at < games.size();) {
      ssize_t n = ::write(input, games.data() + at, games.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
  }
  ~PackOnPipe() {
    // Closing must come before the wait: the child ends when its input ends, and waiting first
    // would hang both processes.
    if (input >= 0) ::close(input);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
  }
  // The signal that ended it, or 0.
  int stop(int number) {
    ::kill(pid, number);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The child has been collected; without this the destructor would wait for the same process id
    // again.
    pid = -1;
    // Tells a process ended by the signal from one that handled it and exited normally, which
    // gives 0. The tests expect the signal's own number, also where the program cleaned up first.
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
};

TEST_F(Tool, InterruptedPacksLeaveNoFolderBehind) {
  auto out = root / "Data";
  ASSERT_EQ(run("-q --out " + q(out) + " " + q(write("a.pgn", TwoGames))).status, 0);
  auto keys = slurp(out / "GameKeys.json");
  // Lists the staging folders, which are created beside the output folder under the prefix
  // .Data.new-; rfind with position 0 tests for the prefix.
  auto staging = [&] {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(root))
      if (e.path().filename().string().rfind(".Data.new-", 0) == 0) found.push_back(e.path());
    return found;
  };
  auto waitForStaging = [&] {
    // Gives up after 6000 waits of 10 ms, about a minute, so a pack that never creates its folder
    // fails the assertion instead of hanging the test.
    for (int i = 0; i < 6000 && staging().empty(); ++i) ::usleep(10000);
    return staging().size();
  };

  for (auto [number, name] :
       {std::pair{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}}) {
    PackOnPipe pack(out, root / "pack.err");
    ASSERT_EQ(waitForStaging(), 1u) << name;
    EXPECT_EQ(pack.stop(number), number);
    EXPECT_TRUE(staging().empty()) << name;
    EXPECT_EQ(slurp(out / "GameKeys.json"), keys);
    // stop() has waited for the process to end, so the file holds everything the program wrote.
    EXPECT_EQ(slurp(root / "pack.err"), std::string("lumitrace-pack: stopped by ") + name +
                                            "; nothing written, the old collection is left as "
                                            "it was\n");
  }

  // SIGKILL cannot be caught: the next run sweeps what it left, but never
  // the folder of a run that is still going (it holds the parent's lock).
  {
    PackOnPipe running(out, root / "pack.err");
    ASSERT_EQ(waitForStaging(), 1u);
    {
      PackOnPipe killed(out, root / "killed.err");
      // Waits for the second folder, not just any: the one of the running pack is already there
      // and would satisfy waitForStaging at once.
      for (int i = 0; i < 6000 && staging().size() < 2; ++i) ::usleep(10000);
      EXPECT_EQ(killed.stop(SIGKILL), SIGKILL);
    }
    ASSERT_EQ(staging().size(), 2u);
    ASSERT_EQ(run("-q --out " + q(out) + " " + q(root / "a.pgn")).status, 0);
    // While one pack is still running, a finished third run leaves both folders, even the one of
    // the killed pack. Stopping the running pack then removes its own, which leaves 1, and the
    // next run with no other going sweeps that one, which leaves 0.
    EXPECT_EQ(staging().size(), 2u);
    running.stop(SIGTERM);
  }
  EXPECT_EQ(staging().size(), 1u);
  ASSERT_EQ(run("-q --out " + q(out) + " " + q(root / "a.pgn")).status, 0);
  EXPECT_TRUE(staging().empty());
  // The runs in between packed the same a.pgn, so the keys come out the same although the
  // collection was replaced.
  EXPECT_EQ(slurp(out / "GameKeys.json"), keys);
}

TEST_F(Tool, BadInputAndAFullDiskLeaveTheOldCollection) {
  auto out = root / "Data";
  ASSERT_EQ(run("-q --out " + q(out) + " " + q(write("a.pgn", TwoGames))).status, 0);
  auto keys = slurp(out / "GameKeys.json");
  auto leftovers = [&] {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(root))
      n += e.path().filename().string().rfind(".Data.new-", 0) == 0;
    return n;
  };

  // The disk fills: here a file size limit, which makes write() fail the same way.
  auto classics = fs::path(LUMITRACE_SHARED_DIR) / "data" / "pgn" / "classics.pgn";
  // An ignored signal stays ignored across exec, so the program gets an error from write() instead
  // of being ended. The limit belongs to this shell and what it starts, not to the test process.
  auto full = runWith("trap '' XFSZ; ulimit -f 64; exec ", "--out " + q(out) + " " + q(classics));
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.err.find("lumitrace-pack: cannot write " + out.parent_path().string()),
            std::string::npos)
      << full.err;
  EXPECT_NE(full.err.find("Games.ltr.part: File too large; the old collection is left as it was"),
            std::string::npos)
      << full.err;

  // One endless comment, with no game in it: a few megabytes are read on as
  // they come, never held whole.
  std::string comment = "{" + std::string(3 << 20, 'x') + "\n";
  auto endless = run("--out " + q(out) + " " + q(write("comment.pgn", comment)));
  EXPECT_EQ(endless.status, 1);
  EXPECT_EQ(endless.err,
            (root / "comment.pgn").string() +
                ":2: warning: the comment opened at line 1 is not closed at the end "
                "of the file\nlumitrace-pack: no game could be packed; nothing written\n");
  EXPECT_EQ(slurp(out / "GameKeys.json"), keys);
  EXPECT_EQ(leftovers(), 0u);

  // A tag line of megabytes is cut, said, and the games go on.
  std::string tag = "[Event \"" + std::string(3 << 20, 'y') + "\"]\n" + TwoGames;
  auto longTag = run("--out " + q(out) + " " + q(write("tag.pgn", tag)));
  EXPECT_EQ(longTag.status, 0) << longTag.err;
  EXPECT_NE(longTag.err.find(":1: warning: the value of the Event tag is longer than 16 KiB"),
            std::string::npos)
      << longTag.err;
  // Cutting the long value does not cost the game: the legal one is still packed and the illegal
  // one is still the one left out.
  EXPECT_NE(longTag.out.find("packed 1 game from"), std::string::npos) << longTag.out;
  EXPECT_EQ(leftovers(), 0u);
}

TEST_F(Tool, WritesShowFiles) {
  auto out = root / "Data";
  ASSERT_EQ(run("-q --out " + q(out) + " " + q(write("a.pgn", TwoGames))).status, 0);
  auto show = root / "club.ltrshow.json";
  auto r =
      run("show --data " + q(out) + " --name 'Club games' --player A --camera Orbit -o " + q(show));
  ASSERT_EQ(r.status, 0) << r.err;
  auto text = slurp(show);
  EXPECT_NE(text.find("\"format\": \"lumitrace\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"camera\": \"Orbit\""), std::string::npos) << text;

  // A name of one space counts as empty. This is found while making the show, not while parsing
  // options, so the status is 1 and not 2, and no file may appear.
  auto bad = run("show --data " + q(out) + " --name ' ' -o " + q(root / "x.ltrshow.json"));
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "lumitrace-pack show: the name is empty\n");
  EXPECT_FALSE(fs::exists(root / "x.ltrshow.json"));
}
