// The saver end to end: real processes on a real X server and a private
// session bus, driven and read with lumitrace-ctl.

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QXmlStreamReader>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <map>
#include <thread>

#include "dbus_status.hpp"
#include "process.hpp"
#include "saver/display.hpp"
#include "support/collection_writer.hpp"
#include "support/games.hpp"
#include "xwindow.hpp"

namespace ltr::test {
namespace {

using namespace std::chrono_literals;

// The folder comes in as a macro and is joined to the program name by literal concatenation, so
// the build must define it as a quoted string.
const std::string kSaver = LUMITRACE_BIN_DIR "/lumitrace";
const std::string kCtl = LUMITRACE_BIN_DIR "/lumitrace-ctl";

// Each test gets its own folder, a collection of three games, a session bus and an X server.
// `environment` is handed to the programs a test starts and leaves the test process's own
// variables alone, so a change to it counts only for programs started afterwards. Savers are
// locals of the test bodies and are gone before TearDown and before the bus and display members.
class AppTest : public ::testing::Test {
 protected:
  // Prepares everything a saver needs but starts none, since many tests first change the
  // collection, the stored settings or `environment`. A skip or a failed ASSERT here keeps the
  // test body from running.
  void SetUp() override {
    // This looks at the variables of the test process itself. The programs under test never use
    // that bus: they are given the private one's address below.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
      GTEST_SKIP() << "needs a session D-Bus (run under dbus-run-session)";
    }
    root = freshFolder("app");
    data = root / "Data";
    std::vector<TestGame> games;
    // Gives ids g0, g1 and g2 from shuffles of 30, 40 and 50. Tests rely on the number of games (a
    // count of 3, an index modulo 3) and on g0 being first in the collection.
    for (int i = 0; i < 3; ++i) {
      games.push_back(TestGame{knightShuffle(30 + 10 * i), gameInfo("g" + std::to_string(i))});
    }
    writeCollection(data, games);
    bus = std::make_unique<PrivateBus>();
    ASSERT_FALSE(bus->address().empty());
    screen = std::make_unique<PrivateDisplay>();
    ASSERT_FALSE(screen->name().empty()) << "Xvfb did not start";
    // The configuration folder lies inside `root`, which is why tests find the settings store
    // under root/config/lumitrace/modules and why no user settings leak in. Reduce Motion is
    // pinned to 0 so that the host desktop cannot change the camera, and Mesa is told to render in
    // software.
    environment = {{"QT_QPA_PLATFORM", "xcb"},
                   {"XDG_CONFIG_HOME", (root / "config").string()},
                   {"DBUS_SESSION_BUS_ADDRESS", bus->address()},
                   {"DISPLAY", screen->name()},
                   {"LUMITRACE_REDUCE_MOTION", "0"},
                   {"LIBGL_ALWAYS_SOFTWARE", "1"}};
#ifdef LUMITRACE_KEEP_LOADED
    // The dynamic loader puts this library into each program started with the map, so
    // lumitrace-ctl and the helper programs get it as well as the saver.
    environment["LD_PRELOAD"] = LUMITRACE_KEEP_LOADED;
#endif
  }

  // GoogleTest calls this even when SetUp skipped or failed. After an early skip `root` is still
  // empty and there is nothing to remove; the error_code overload keeps a folder that cannot be
  // removed from throwing here.
  void TearDown() override {
    std::error_code ignored;
    if (!root.empty()) std::filesystem::remove_all(root, ignored);
  }

  // Runs lumitrace-ctl to its end with `environment` as it stands at the time of the call, so a
  // test that changes a variable changes it for later control commands too.
  Finished ctl(const std::vector<std::string>& args) {
    std::vector<std::string> argv{kCtl};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv, environment);
  }

  // Empty when lumitrace-ctl exits with anything but 0. That is so while no saver is on the bus
  // yet, and also when two are running, as JSON status is given for a single saver. Tests that
  // dereference the result directly count on exactly one saver that is up.
  std::optional<Dictionary> status() {
    Finished done = ctl({"status", "--json"});
    if (done.status != 0) return std::nullopt;
    return parseJSON(done.out);
  }

  // Polls the status until `test` holds, for at most `timeout`.
  std::optional<Dictionary> waitFor(const std::function<bool(const Dictionary&)>& test,
                                    std::chrono::milliseconds timeout = 60s) {
    // The clock is looked at before each poll, so a status call already under way is finished
    // first. The snapshot returned is the very one that passed `test`, so callers can compare its
    // other fields without asking again.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto s = status(); s && test(*s)) return s;
      std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
  }

  // The desktop's animation switch through GSettings, as on plain X11: its
  // file backend inside this test's configuration folder, nothing forced.
  // False without gsettings or the desktop's schemas.
  bool followDesktop() {
    // Must be called before start(), because a saver gets its variables at launch. Writing "true"
    // does two jobs: it fixes the starting state, and its exit status tells whether gsettings and
    // the schema are there at all.
    environment.erase("LUMITRACE_REDUCE_MOTION");
    environment["GSETTINGS_BACKEND"] = "keyfile";
    return animations("true") == 0;
  }
  // Takes the value as gsettings text, "true" or "false", and returns the exit status, 0 for
  // success. It runs with the same configuration folder and backend as the saver, so a running
  // saver sees the change in the file they share.
  int animations(const char* value) {
    return runProgram(
               {"gsettings", "set", "org.gnome.desktop.interface", "enable-animations", value},
               environment)
        .status;
  }

  // What the saver said on standard error, for failure messages.
  std::string errors() const {
    // A file that cannot be read counts as empty text, so this can be streamed into a failure
    // message at any moment, even before a saver was started.
    Bytes text = readFile(root / "saver.err").value_or(Bytes());
    return std::string(text.begin(), text.end());
  }

  // Takes the arguments by value so that the program's path can be put in front of them. Standard
  // error goes to the one file errors() reads; a test with two savers at once builds its second
  // Child by hand to give it a file of its own.
  std::unique_ptr<Child> start(std::vector<std::string> args) {
    args.insert(args.begin(), kSaver);
    return std::make_unique<Child>(args, environment, (root / "saver.err").string());
  }

  std::filesystem::path root, data;
  std::unique_ptr<PrivateBus> bus;
  std::unique_ptr<PrivateDisplay> screen;
  std::map<std::string, std::string> environment;
};

// Answering on the bus is not the same as being ready: a saver whose collection cannot be read
// still reports its status, with ready at 0.
bool ready(const Dictionary& s) {
  return s["ready"] == 1;
}

// Follows one saver from its first frames through the commands of lumitrace-ctl, and looks at the
// real window as well as at the status, since a frame counter alone would not show that light
// reaches the screen.
TEST_F(AppTest, WindowPlaysTheShowAndFollowsTheControls) {
  // The preview's small window keeps the software renderer's load low.
  auto saver = start({"--data", data.string(), "--preview"});
  // `first` is kept as a mark: the next wait needs a frame count above it, which shows that
  // drawing goes on and did not stop after the opening frames.
  auto first = waitFor([](const Dictionary& s) { return ready(s) && s["frames"] > 2u; });
  ASSERT_TRUE(first) << errors();
  auto later = waitFor([&](const Dictionary& s) { return s["frames"] > (*first)["frames"]; });
  ASSERT_TRUE(later);
  EXPECT_EQ((*later)["count"], 3u);

  XClient x(screen->name());
  ASSERT_TRUE(x.connected());
  unsigned long window = x.windowOf(saver->pid());
  ASSERT_NE(window, 0u);
  std::optional<Pixels> shot;
  // Grabs the window up to 50 times, 100 ms apart, and stops at the first grab with more than 20
  // lit pixels. A grab that fails leaves `shot` empty and the loop goes on.
  for (int i = 0; i < 50 && !(shot && shot->lit > 20); ++i) {
    std::this_thread::sleep_for(100ms);
    shot = x.pixels(window);
  }
  ASSERT_TRUE(shot);
  EXPECT_GT(shot->lit, 20);                 // light ...
  EXPECT_GT(shot->clear, shot->total / 2);  // ... on the near-black clear colour

  // The id is copied before `next` is sent, because the proof of a skip is a later status with a
  // different id. This works since the three games have different ids.
  std::string id = (*later)["id"];
  ASSERT_EQ(ctl({"next"}).status, 0);
  EXPECT_TRUE(waitFor([&](const Dictionary& s) { return s["id"] != id; }));

  // Each toggle is followed by a wait for the state it should lead to, so the second one starts
  // from a confirmed pause and the show is playing again afterwards.
  ASSERT_EQ(ctl({"toggle"}).status, 0);
  EXPECT_TRUE(waitFor([](const Dictionary& s) { return s["paused"] == true; }));
  ASSERT_EQ(ctl({"toggle"}).status, 0);
  EXPECT_TRUE(waitFor([](const Dictionary& s) { return s["paused"] == false; }));

  // Here the status is read once without polling, so the command must have taken effect by the
  // time lumitrace-ctl returns. `inspect` jumps to the finished picture and pauses; `inspecting`
  // stays false until the view is turned by hand.
  ASSERT_EQ(ctl({"inspect"}).status, 0);
  auto inspected = status();
  ASSERT_TRUE(inspected);
  EXPECT_EQ((*inspected)["paused"], true);
  EXPECT_EQ((*inspected)["inspecting"], false);
  EXPECT_EQ((*inspected)["elapsed"], (*inspected)["duration"]);

  ASSERT_EQ(ctl({"turn", "nan", "0", "1"}).status, 0);  // ignored by the player
  EXPECT_EQ((*status())["inspecting"], false);
  // A usable turn sets `inspecting`, and `reset` clears it again. The pause set by `inspect`
  // outlasts both and is ended by `replay`.
  ASSERT_EQ(ctl({"turn", "0.3", "0.1", "1.2"}).status, 0);
  EXPECT_EQ((*status())["inspecting"], true);
  ASSERT_EQ(ctl({"reset"}).status, 0);
  EXPECT_EQ((*status())["inspecting"], false);
  ASSERT_EQ(ctl({"replay"}).status, 0);
  EXPECT_EQ((*status())["paused"], false);

  // An exit status of 0 means that the saver caught the signal and left in order. The default
  // action of SIGTERM would end it by the signal instead.
  saver->signal(SIGTERM);
  EXPECT_EQ(saver->wait(20s), 0) << errors();
}

// Talks to the saver over D-Bus directly, because lumitrace-ctl would hide the wire types and
// would not send malformed arguments. The second half goes through lumitrace-ctl again to preview
// settings files and show files.
TEST_F(AppTest, StatusTravelsInExactDBusTypesAndBadPreviewsAreRefused) {
  auto saver = start({"--data", data.string(), "--preview"});
  ASSERT_TRUE(waitFor(ready));
  // QCoreApplication keeps a reference to argc and uses argv for its whole life, so these locals
  // are declared before it and outlive it. The name is a char array because argv needs writable
  // strings.
  int argc = 1;
  char name[] = "app_tests";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  registerLumitraceDBusTypes();
  // Connects by address. QDBusConnection::sessionBus() would use the bus named in the test
  // process's own environment, where this saver is not to be found.
  QDBusConnection connection =
      QDBusConnection::connectToBus(QString::fromStdString(bus->address()), "app-test");
  ASSERT_TRUE(connection.isConnected());
  // Blocks for at most 10 s. A timeout also comes back as an ErrorMessage, so a check on the type
  // alone does not tell a refusal from silence; the settings checks below compare the error's name
  // too.
  auto call = [&](const char* method, const QVariantList& args = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(kLumitraceService, kLumitracePath,
                                                          kLumitraceInterface, method);
    message.setArguments(args);
    return connection.call(message, QDBus::Block, 10000);
  };

  QDBusMessage reply = call("playbackStatus");
  ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage);
  std::vector<std::pair<std::string, std::string>> signatures;
  // Besides the dictionary this collects each field's key and D-Bus signature in the order they
  // arrived, which the parsed dictionary alone could not show.
  dictionaryFromDBus(reply.arguments().first().value<QDBusArgument>(), &signatures);
  // In D-Bus notation a{sv} is a dictionary from strings to variants, t and u are unsigned 64 and
  // 32 bit integers, x and i the signed ones, d a double, s a string and b a boolean. The position
  // counts: entry i belongs to entry i of statusFormat(), so a new status field needs its type put
  // in at the same place here.
  const char* expected[] = {"a{sv}", "t", "u", "t", "t", "d", "t", "i", "s",
                            "s",     "t", "t", "d", "b", "b", "x", "i"};
  // This has to stop the test on a mismatch, because the loop reads 17 entries by index.
  ASSERT_EQ(signatures.size(), 17u);
  for (std::size_t i = 0; i < 17; ++i) {
    EXPECT_EQ(signatures[i].first, LTRDisplay::statusFormat()[i].key);
    EXPECT_EQ(signatures[i].second, expected[i]) << signatures[i].first;
  }

  // Two texts that are well formed but too much: `deep` opens 100,000 arrays inside one another,
  // and `big` wraps a string of kPreviewLimit characters in 12 more bytes, which puts the whole
  // text over that number.
  const std::string deep = "{\"show\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  const std::string big = "{\"show\": \"" + std::string(kPreviewLimit, 'a') + "\"}";
  for (const std::string& bad :
       {std::string("not json"), std::string("[1, 2]"), std::string("\"all\""), deep, big}) {
    // Cut to 20 characters, or a failure would print the whole of the two huge texts.
    SCOPED_TRACE(bad.substr(0, 20));
    QDBusMessage refused = call("previewWithSettings", {QString::fromStdString(bad)});
    EXPECT_EQ(refused.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(refused.errorName(), "org.lumitrace.Error.InvalidSettings");
  }
  // Numbers a bus peer may send that no turn can use: all ignored.
  const double nan = std::nan(""), inf = HUGE_VAL, huge = 1e300;
  // The third number has to be positive as well as finite, hence the rows with 0 and -1. The value
  // 1e300 is finite, so a check for NaN and infinity alone would let it through; it is tried both
  // as an angle and as the third number.
  const double turns[][3] = {{0, 0, 0},   {0, 0, -1},   {nan, 0, 1}, {0, -inf, 1},
                             {0, 0, inf}, {huge, 0, 1}, {0, 0, huge}};
  // The calls are answered normally even though nothing comes of them, so the proof that they were
  // ignored is `inspecting`, which a single accepted turn would have set.
  for (const auto& t : turns) {
    EXPECT_EQ(call("turnHorizontal", {t[0], t[1], t[2]}).type(), QDBusMessage::ReplyMessage);
  }
  EXPECT_EQ((*status())["inspecting"], false);
  // Arguments of the wrong D-Bus type never reach the view.
  EXPECT_EQ(call("turnHorizontal", {QString("a"), QString("b"), QString("c")}).type(),
            QDBusMessage::ErrorMessage);
  EXPECT_EQ(call("previewWithSettings", {42}).type(), QDBusMessage::ErrorMessage);
  // Settings of the wrong kinds play what they can.
  ASSERT_EQ(call("previewWithSettings",
                 {QString(R"({"show": 7, "camera": "x", "draw": [1], "hold": {}, )"
                          R"("custom": "none", "shape": null, "captions": "yes"})")})
                .type(),
            QDBusMessage::ReplyMessage);
  // The text just sent is a JSON object, so unlike the refused ones it is taken. Members of the
  // wrong kind, such as a number for the show or null for the shape, must not leave the saver
  // without a game.
  EXPECT_EQ((*status())["ready"], 1);

  // A preview plays as given and is never stored.
  writeText(root / "still.json", R"({"show": "all", "camera": 2})");
  // Camera 2 is Still in the settings table. The preview starts the show over, so the index is
  // back at 0 with the collection's first game.
  ASSERT_EQ(ctl({"preview", (root / "still.json").string()}).status, 0);
  auto previewed = status();
  EXPECT_EQ((*previewed)["camera"], 2);
  EXPECT_EQ((*previewed)["index"], 0u);
  EXPECT_EQ((*previewed)["id"], "g0");
  // A show file plays its own games in its order, with its presentation.
  writeText(root / "night.ltrshow.json",
            R"({"format": "lumitrace", "version": 1, "name": "Night", "ids": ["g2", "g0"],
                "presentation": {"hold": 30, "duration": 8, "captions": false, "shuffle": false,
                                 "minimal": false, "vary": false, "camera": "Orbit"}})");
  // The show file names its camera by the menu title, "Orbit", which the status reports as 1. It
  // lists g2 before g0, so g2 must come first although the collection holds them the other way
  // round, and the count drops from 3 to 2.
  ASSERT_EQ(ctl({"preview", (root / "night.ltrshow.json").string()}).status, 0);
  previewed = status();
  EXPECT_EQ((*previewed)["id"], "g2");
  EXPECT_EQ((*previewed)["camera"], 1);
  EXPECT_EQ((*previewed)["count"], 2u);
  // One that does not read is refused, saying what it is and what to do.
  writeText(root / "broken.ltrshow.json", R"({"format": "lumitrace", "version": 2})");
  Finished broken = ctl({"preview", (root / "broken.ltrshow.json").string()});
  EXPECT_EQ(broken.status, 1);
  EXPECT_NE(broken.err.find("a show file that does not read"), std::string::npos) << broken.err;
  EXPECT_NE(broken.err.find("lumitrace-pack show"), std::string::npos) << broken.err;
  // The refused file changed nothing: the show from the good file is still playing.
  EXPECT_EQ((*status())["id"], "g2");
  ASSERT_EQ(ctl({"preview", "--clear"}).status, 0);
  // The test's folder held no store when the saver started, so a file here could only come from
  // one of the previews above being saved.
  EXPECT_FALSE(
      std::filesystem::exists(root / "config/lumitrace/modules/org.lumitrace.Lumitrace.json"));

  // SIGINT in place of the SIGTERM used elsewhere, so that an interrupt from the terminal is seen
  // to end the saver in order too.
  saver->signal(SIGINT);
  EXPECT_EQ(saver->wait(20s), 0) << errors();
}

// Objects, arrays and both by turns, nested 1 ... 511 levels under one
// member each: with the record itself, as deep as the archive reads.
Dictionary nestedInfo(const std::string& id, const std::string& kind) {
  // The result has one member per depth, named after the kind and the depth, such as "mixed2". The
  // caller passes the kind as the id too, which lets it look up both the game and its members by
  // one word.
  Dictionary info = gameInfo(id);
  // Unsigned, negative, fractional, boolean and empty values take turns at the innermost place,
  // chosen by depth modulo 6: depth 1 holds 7, depth 2 holds -7 and depth 6 starts over with
  // "text".
  const Dictionary leaves[] = {"text", 7u, -7, 0.5, true, ""};
  for (int depth = 1; depth < MaxJSONDepth; ++depth) {
    Dictionary nest = leaves[depth % 6];
    // Builds from the inside out. For "mixed" the even levels are objects, so depth 2 wraps -7
    // first in an object and then in an array, giving [{"k": -7}]. Moving `nest` at each step
    // avoids copying the whole tree again for each level.
    for (int level = 0; level < depth; ++level) {
      bool object = kind == "objects" || (kind == "mixed" && level % 2 == 0);
      Dictionary outer = object ? Dictionary::object() : Dictionary::array();
      if (object) {
        outer["k"] = std::move(nest);
      } else {
        outer.push_back(std::move(nest));
      }
      nest = std::move(outer);
    }
    info[kind + std::to_string(depth)] = std::move(nest);
  }
  return info;
}

// Shows three games with deeply nested details and a fourth with awkward names, and compares what
// arrives through the bus and lumitrace-ctl with what was written into the collection.
TEST_F(AppTest, StatusCarriesInfoOfEveryNestingAndWholeNames) {
  const std::string kinds[] = {"objects", "arrays", "mixed"};
  std::vector<TestGame> games;
  for (const std::string& kind : kinds) games.push_back({knightShuffle(8), nestedInfo(kind, kind)});
  Dictionary named = gameInfo("named");
  // The zero byte is appended as a char, since a string literal would be read only up to it. D-Bus
  // strings cannot contain one, which is why the replacement character stands in its place below
  // while the rest of the name must survive.
  named["players"] = std::string("White") + '\0' + "Knight – Black";
  named["event"] = "Club\nFinal\t\x01";
  games.push_back({knightShuffle(8), named});
  writeCollection(data, games);
  writeText(root / "order.json", R"({"show": "all", "shuffle": false})");

  auto saver = start({"--data", data.string(), "--preview"});
  ASSERT_TRUE(waitFor(ready)) << errors();
  // The default is to shuffle, so this preview fixes the order: objects, arrays, mixed and then
  // the named game. The loop below counts on it when it moves on with `next`.
  ASSERT_EQ(ctl({"preview", (root / "order.json").string()}).status, 0);
  for (const std::string& kind : kinds) {
    SCOPED_TRACE(kind);
    auto shown = status();
    ASSERT_TRUE(shown) << errors();
    ASSERT_EQ((*shown)["id"], kind);
    // `kind` is a reference into `kinds`, so the difference of the addresses is its index, which
    // is also the index of its game. Iterating by value would break this.
    const Dictionary& sent = games[&kind - kinds].info;
    for (int depth = 1; depth < MaxJSONDepth; ++depth) {
      std::string key = kind + std::to_string(depth);
      const Dictionary& got = (*shown)["info"][key];
      // What the bus can carry comes as it is, anything deeper as JSON text.
      if (depth <= 15) {
        EXPECT_EQ(got, sent[key]) << key;
      }
      // Past depth 15 both forms are accepted, the value itself or a string. A string has to parse
      // back to exactly the value that was stored, so nothing may be lost on the way.
      if (got != sent[key]) {
        ASSERT_TRUE(got.is_string()) << key;
        EXPECT_EQ(parseJSON(got.get<std::string>()), sent[key]) << key;
      }
    }
    // Moves to the next kind, and after the third one to the named game checked below.
    ASSERT_EQ(ctl({"next"}).status, 0);
  }
  auto shown = status();
  ASSERT_TRUE(shown);
  EXPECT_EQ((*shown)["game"], "White\uFFFDKnight – Black");
  Finished plain = ctl({"status"});
  EXPECT_NE(plain.out.find("White\uFFFDKnight – Black"), std::string::npos) << plain.out;
  // Each field keeps its one line in the plain listing.
  EXPECT_NE(plain.out.find(" Club\\nFinal\\t\\u0001\n"), std::string::npos) << plain.out;
  EXPECT_TRUE(saver->running());
  saver->signal(SIGTERM);
  EXPECT_EQ(saver->wait(20s), 0) << errors();
}

// Sends 21,000 calls without waiting for replies, then checks two things at once: the frames drawn
// stay within the preview's rate, and still not one skip was lost.
TEST_F(AppTest, AFloodOfControlCallsIsDrawnAtMostOnceATick) {
  auto saver = start({"--data", data.string(), "--preview"});
  ASSERT_TRUE(waitFor([](const Dictionary& s) { return ready(s) && s["frames"] > 2u; }))
      << errors();
  int argc = 1;
  char name[] = "app_tests";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  QDBusConnection connection =
      QDBusConnection::connectToBus(QString::fromStdString(bus->address()), "flood");
  ASSERT_TRUE(connection.isConnected());
  auto message = [](const char* method, const QVariantList& args = {}) {
    QDBusMessage m = QDBusMessage::createMethodCall(kLumitraceService, kLumitracePath,
                                                    kLumitraceInterface, method);
    m.setArguments(args);
    return m;
  };
  // Uses the same connection as the flood. D-Bus keeps the order of messages from one sender to
  // one receiver, so this call reaches the saver behind everything sent before it, and its reply
  // marks the end of the queue.
  auto frames = [&]() -> std::optional<std::uint64_t> {
    QDBusMessage reply = connection.call(message("playbackStatus"), QDBus::Block, 20000);
    if (reply.type() != QDBusMessage::ReplyMessage) return std::nullopt;
    return dictionaryFromDBus(reply.arguments().first().value<QDBusArgument>())["frames"]
        .get<std::uint64_t>();
  };
  // Inspecting pauses the show on the finished picture, so the turns that follow meet a picture
  // that is otherwise standing still.
  ASSERT_EQ(connection.call(message("inspectArtwork")).type(), QDBusMessage::ReplyMessage);
  auto before = frames();
  auto started = std::chrono::steady_clock::now();
  // Sent without waiting for the replies, as fast as the bus takes them.
  constexpr int kTurns = 20000, kSkips = 1000;
  for (int i = 0; i < kTurns; ++i) {
    connection.send(message("turnHorizontal", {0.001, 0.0005, 1.0}));
    // Runs on every 1000th turn, 20 times in all, so that Qt can handle what has gathered on this
    // side while the loop is sending.
    if (i % kSkips == 0) QCoreApplication::processEvents();
  }
  for (int i = 0; i < kSkips; ++i) connection.send(message("nextArtwork"));
  auto after = frames();
  // Measured after the last status reply, so the time covers all the work caused by the flood. If
  // that took 2 s, the limit below would be 15 * 2 + 3 = 33 frames; the 3 allows for frames at
  // either end of the interval.
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_TRUE(before && after) << "the saver did not answer after the flood";
  // A tick draws at most one frame: 15 a second in the preview.
  EXPECT_LE(*after - *before, std::uint64_t(15 * seconds) + 3) << seconds << " s";
  auto shown = status();
  ASSERT_TRUE(shown);
  // The index wraps around the three games: 1000 skips from 0 end at 1000 % 3 = 1. One lost call
  // would leave it at 0.
  EXPECT_EQ((*shown)["index"], kSkips % 3u);  // every call was taken
  saver->signal(SIGTERM);
  EXPECT_EQ(saver->wait(20s), 0) << errors();
}

// The window belongs to the test's own X client and not to the saver, as it would under
// XScreenSaver. `x` is declared before the saver and so outlives it; the X server destroys a
// client's windows when its connection closes.
TEST_F(AppTest, HackDrawsIntoTheWindowItIsGivenAndFollowsItsSize) {
  XClient x(screen->name());
  ASSERT_TRUE(x.connected());
  unsigned long window = x.createWindow(1400, 100, 320, 240);
  char id[32];
  // The id is given in hexadecimal with 0x in front; other tests pass it as a decimal number, so
  // both spellings are covered.
  std::snprintf(id, sizeof id, "0x%lx", window);
  auto saver = start({"--data", data.string(), "--window-id", id});
  ASSERT_TRUE(waitFor([](const Dictionary& s) { return ready(s) && s["frames"] > 5u; }));
  std::optional<Pixels> shot;
  for (int i = 0; i < 50 && !(shot && shot->lit > 10); ++i) {
    std::this_thread::sleep_for(100ms);
    shot = x.pixels(window);
  }
  ASSERT_TRUE(shot);
  EXPECT_GT(shot->lit, 10);
  EXPECT_GT(shot->clear, shot->total / 2);

  // The old picture of 320 x 240 covers 76,800 of the 172,800 pixels in the new size, about 44
  // percent. Asking for more than half in the clear colour therefore cannot be met until the saver
  // draws beyond its old area.
  x.resize(window, 480, 360);
  bool followed = false;
  for (int i = 0; i < 50 && !followed; ++i) {
    std::this_thread::sleep_for(100ms);
    auto grown = x.pixels(window);
    // Black where the saver has not drawn yet; the clear colour once it follows.
    followed = grown && grown->clear > grown->total / 2;
  }
  EXPECT_TRUE(followed);

  saver->signal(SIGTERM);
  EXPECT_EQ(saver->wait(20s), 0) << errors();
}

TEST_F(AppTest, SettingsPreviewDrawsIntoItsWindowAndNotOverTheScreen) {
  // XScreenSaver's settings dialog starts its preview as --root --window-id W.
  XClient x(screen->name());
  ASSERT_TRUE(x.connected());
  unsigned long window = x.createWindow(100, 100, 240, 180);
  // From here on `root` is the X root window and hides the fixture's folder of the same name.
  unsigned long root = x.rootWindow();
  // Reaches from (600, 400) to (1240, 800), well clear of the preview window, which ends at (340,
  // 280). A saver that took -root at its word would paint here.
  const Area outside{600, 400, 640, 400};
  auto before = x.pixels(root, outside);
  ASSERT_TRUE(before);
  // The options are spelled with a single dash here, which the saver has to accept as well as the
  // double one.
  auto saver = start({"--data", data.string(), "-root", "-window-id", std::to_string(window)});
  ASSERT_TRUE(waitFor([](const Dictionary& s) { return ready(s) && s["frames"] > 5u; }))
      << errors();
  std::optional<Pixels> inside;
  for (int i = 0; i < 50 && !(inside && inside->lit > 10); ++i) {
    std::this_thread::sleep_for(100ms);
    inside = x.pixels(window);
  }
  ASSERT_TRUE(inside);
  EXPECT_GT(inside->lit, 10);
  EXPECT_GT(inside->clear, inside->total / 2);
  // Taken only after the preview window has shown light, so the saver has certainly drawn by now.
  // No pixel may have its clear colour, and the number of lit ones must be what it was before the
  // start.
  auto after = x.pixels(root, outside);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->clear, 0);
  EXPECT_EQ(after->lit, before->lit);

  saver->signal(SIGTERM);
  EXPECT_EQ(saver->wait(20s), 0) << errors();
}

// Counts white pixels beside the sculpture while the caption is up and again once it has gone. The
// bare status field would not show that text was really painted over the picture.
TEST_F(AppTest, CaptionIsPaintedOverThePictureWhileItIntroducesTheGame) {
  // Lines long enough to reach beside the sculpture, where no trail lies.
  std::vector<TestGame> games;
  Dictionary info = gameInfo("long");
  info["players"] = "Wilhelm Wanderer-Wolkenstein of Wurttemberg – Wendelin Wassermann-Wiesental";
  info["event"] = "Winter Masters of the Western Waterways, Wiesbaden, Wednesday round";
  games.push_back(TestGame{knightShuffle(40), info});
  // Replaces the collection from SetUp with this single game, so the long lines are sure to be the
  // ones on screen.
  writeCollection(data, games);
  std::filesystem::path store = root / "config/lumitrace/modules/org.lumitrace.Lumitrace.json";
  std::filesystem::create_directories(store.parent_path());
  // The store keeps the settings one level down, under "Exhibition", whereas preview files hold
  // them at the top. Captions are off by default and have to be turned on here, and camera 2 keeps
  // the view still. All of it must be written before the saver starts.
  writeText(store, R"({"Exhibition": {"captions": true, "draw": 16, "hold": 12, "camera": 2}})");

  XClient x(screen->name());
  ASSERT_TRUE(x.connected());
  const int width = 960, height = 240;
  unsigned long window = x.createWindow(900, 600, width, height);
  auto saver = start({"--data", data.string(), "--window-id", std::to_string(window)});
  // The caption's lines, left and right of the middle third.
  const int band = 80;
  // With a width of 960 the left area spans x from 48 to 336 and the right one from 624 to 912,
  // both in the lowest 80 rows. The middle is left out because the trails are there.
  const Area left{width / 20, height - band, width * 3 / 10, band};
  const Area right{width * 13 / 20, height - band, width * 3 / 10, band};
  // The smaller of the two counts is used, so text has to be on both sides. A failed grab gives
  // -1, which can pass neither for text nor for the clean 0 waited for later.
  auto textBeside = [&] {
    auto a = x.pixels(window, left), b = x.pixels(window, right);
    return a && b ? std::min(a->white, b->white) : -1;
  };

  auto showing = waitFor([](const Dictionary& s) { return ready(s) && s["frames"] > 2u; });
  ASSERT_TRUE(showing) << errors();
  ASSERT_EQ((*showing)["caption"], 1);
  int during = -1;
  for (int i = 0; i < 20 && during <= 5; ++i) {
    during = textBeside();
    std::this_thread::sleep_for(100ms);
  }
  // Read after the grabs, so an elapsed time still under 4 s covers them all. On a slow machine
  // the test then stops with this message and does not report missing text.
  auto still = status();
  ASSERT_TRUE(still);
  ASSERT_LT(double((*still)["elapsed"]), 4.0) << "the caption began to fade before it was seen";
  EXPECT_GT(during, 5);
  auto picture = x.pixels(window);
  ASSERT_TRUE(picture);
  EXPECT_GT(picture->lit, 10);  // the trails are there under it

  // The status may turn to 0 slightly before the window is repainted, so the pixels get up to 20
  // more looks, 100 ms apart. A failed grab, -1, keeps the loop going too.
  ASSERT_TRUE(waitFor([](const Dictionary& s) { return s["caption"] == 0; }, 20s));
  int after = textBeside();
  for (int i = 0; i < 20 && after != 0; ++i) {
    std::this_thread::sleep_for(100ms);
    after = textBeside();
  }
  EXPECT_EQ(after, 0);

  saver->signal(SIGTERM);
  EXPECT_EQ(saver->wait(20s), 0) << errors();
}

// Drives the window with X input in place of lumitrace-ctl and reads the effects back from the
// status or from the number of windows the saver has.
TEST_F(AppTest, WindowTakesKeysWheelAndDrags) {
  auto saver = start({"--data", data.string(), "--preview"});
  ASSERT_TRUE(waitFor([](const Dictionary& s) { return ready(s) && s["frames"] > 2u; }))
      << errors();
  XClient x(screen->name());
  ASSERT_TRUE(x.connected());
  unsigned long window = x.windowOf(saver->pid());
  ASSERT_NE(window, 0u);
  auto normal = x.geometry(window);
  ASSERT_TRUE(normal);
  // With the X server's default focus, key events go to the window under the pointer. That is why
  // the pointer is moved onto a window each time before keys meant for it are sent.
  x.pointerTo(window, normal->width / 2, normal->height / 2);

  x.key("space");
  EXPECT_TRUE(waitFor([](const Dictionary& s) { return s["paused"] == true; }, 10s));
  x.key("space");
  EXPECT_TRUE(waitFor([](const Dictionary& s) { return s["paused"] == false; }, 10s));

  x.button(4, true);  // the wheel zooms by hand
  x.button(4, false);
  EXPECT_TRUE(waitFor([](const Dictionary& s) { return s["inspecting"] == true; }, 10s));
  x.key("0");
  EXPECT_TRUE(waitFor([](const Dictionary& s) { return s["inspecting"] == false; }, 10s));
  x.button(1, true);  // a drag turns the picture
  // Four motions with short pauses, ending 40 pixels right and 20 down from the middle, so that
  // the window sees a drag and not one jump between press and release.
  for (int step = 1; step <= 4; ++step) {
    x.pointerTo(window, normal->width / 2 + 10 * step, normal->height / 2 + 5 * step);
    std::this_thread::sleep_for(30ms);
  }
  x.button(1, false);
  EXPECT_TRUE(waitFor([](const Dictionary& s) { return s["inspecting"] == true; }, 10s));

  x.key("o");  // the options open on the window, and Escape closes them
  // Polls for up to 10 s until the saver's process has exactly `count` windows; options that open
  // or close show up as a change between 1 and 2.
  auto windows = [&](std::size_t count) {
    for (int i = 0; i < 100; ++i) {
      if (x.windowsOf(saver->pid()).size() == count) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  };
  EXPECT_TRUE(windows(2));
  std::vector<unsigned long> both = x.windowsOf(saver->pid());
  // Whichever window is not the main one must be the options. The pointer goes onto it so that
  // Escape closes it and not the main window.
  for (unsigned long w : both) {
    if (w != window) x.pointerTo(w, 30, 30);
  }
  x.key("Escape");
  EXPECT_TRUE(windows(1));

  // Full screen and back (F, then Escape); Escape once more closes the window.
  x.pointerTo(window, normal->width / 2, normal->height / 2);
  x.key("f");
  // Nothing is polled for full screen; the fixed pauses give the window time to change over. If
  // the first Escape did more than leave full screen, the process would be gone at the running()
  // check.
  std::this_thread::sleep_for(300ms);
  x.key("Escape");
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(saver->running());
  x.key("Escape");
  EXPECT_EQ(saver->wait(20s), 0) << errors();
}

// A picture once two grabs 300 ms apart agree (the window has settled).
std::optional<Picture> settledPicture(XClient& x, unsigned long window) {
  std::optional<Picture> last;
  // Tries for about 12 s. A failed grab overwrites `last` with nothing, so agreement needs two
  // good grabs in a row. When time runs out the latest grab is returned, which may be empty or
  // still changing, so callers have to check it.
  for (int i = 0; i < 40; ++i) {
    std::this_thread::sleep_for(300ms);
    std::optional<Picture> now = x.picture(window);
    if (now && last && now->rgb == last->rgb) return now;
    last = std::move(now);
  }
  return last;
}

// Takes a colour as 0xRRGGBB. The weights add up to 1000, so the result runs from 0 for black to
// 255 for white; pure green gives 587 * 255 / 1000 = 149. Integer arithmetic keeps equal colours
// exactly equal.
int luminance(std::uint32_t rgb) {
  return (299 * int(rgb >> 16 & 0xff) + 587 * int(rgb >> 8 & 0xff) + 114 * int(rgb & 0xff)) / 1000;
}

// How a dialog reads: its commonest colour, and how many pixels (text,
// frames, buttons' edges) stand out clearly from it.
struct Legibility {
  std::uint32_t background = 0;
  int ink = 0;
};

// Works in two passes, because the ink can only be judged once the commonest colour is known. A
// picture without pixels gives background 0 and no ink.
Legibility legibility(const Picture& picture) {
  std::map<std::uint32_t, int> counts;
  for (std::uint32_t p : picture.rgb) ++counts[p];
  Legibility result;
  int most = 0;
  for (auto [colour, count] : counts) {
    // The map is ordered and the comparison strict, so of two equally common colours the one with
    // the smaller value wins, the same one on each run.
    if (count > most) most = count, result.background = colour;
  }
  for (std::uint32_t p : picture.rgb) {
    // The distance counts in both directions, so the measure works for dark text on light and for
    // light on dark. On white (255) a mid grey of 128 is 127 away and counts; a pale grey of 200
    // is only 55 away and does not.
    if (std::abs(luminance(p) - luminance(result.background)) > 96) ++result.ink;
  }
  return result;
}

// Photographs two pages of the options twice, first from `--configure` alone and then opened over
// a running show, and compares them pixel by pixel. The dialog alone is the reference, so the dark
// window behind the sheet must not change its colours.
TEST_F(AppTest, OptionsSheetOnTheSaversWindowLooksLikeTheDialogAlone) {
  XClient x(screen->name());
  ASSERT_TRUE(x.connected());
  // Fixed positions inside the dialog, like the one used for the import button further down. If
  // the dialog's layout moves, these have to move with it, or the clicks land elsewhere.
  const int findPlayerX = 400, findPlayerY = 77;  // the button's middle, from the top left
  auto grabBoth = [&](unsigned long dialog, std::optional<Picture>& page,
                      std::optional<Picture>& picker) {
    // The order matters: the page is grabbed before the click, since the picker then takes its
    // place in the same window. The dialog is left showing the picker.
    page = settledPicture(x, dialog);
    x.pointerTo(dialog, findPlayerX, findPlayerY);
    x.button(1, true);
    x.button(1, false);
    picker = settledPicture(x, dialog);
  };

  std::optional<Picture> alonePage, alonePicker;
  {
    // Lives in a block of its own, so this process has ended before the saver starts and the two
    // cannot be confused on the screen or on the bus.
    auto alone = start({"--configure", "--data", data.string()});
    unsigned long dialog = 0;
    for (int i = 0; i < 100 && !dialog; ++i) {
      std::this_thread::sleep_for(100ms);
      dialog = x.windowOf(alone->pid());
    }
    ASSERT_NE(dialog, 0u) << errors();
    grabBoth(dialog, alonePage, alonePicker);
    alone->signal(SIGTERM);
    EXPECT_EQ(alone->wait(20s), 0);
  }

  auto saver = start({"--data", data.string(), "--preview"});
  ASSERT_TRUE(waitFor([](const Dictionary& s) { return ready(s) && s["frames"] > 2u; }))
      << errors();
  unsigned long window = x.windowOf(saver->pid());
  ASSERT_NE(window, 0u);
  x.pointerTo(window, 50, 50);
  x.key("o");
  unsigned long sheet = 0;
  for (int i = 0; i < 100 && !sheet; ++i) {
    std::this_thread::sleep_for(100ms);
    // A window of the saver's process other than its main one is the sheet. The same search by
    // exclusion finds the file dialog later, with the sheet ruled out as well.
    for (unsigned long w : x.windowsOf(saver->pid())) {
      if (w != window) sheet = w;
    }
  }
  ASSERT_NE(sheet, 0u);
  std::optional<Picture> sheetPage, sheetPicker;
  grabBoth(sheet, sheetPage, sheetPicker);

  // Back from the picker, "Import Show…" opens the file dialog on the sheet:
  // light like the dialog, with its text standing out.
  x.key("Escape");
  std::this_thread::sleep_for(300ms);
  x.pointerTo(sheet, 96, 77);
  x.button(1, true);
  x.button(1, false);
  unsigned long files = 0;
  for (int i = 0; i < 100 && !files; ++i) {
    std::this_thread::sleep_for(100ms);
    for (unsigned long w : x.windowsOf(saver->pid())) {
      if (w != window && w != sheet) files = w;
    }
  }
  ASSERT_NE(files, 0u) << "no file dialog";
  std::optional<Picture> chooser = settledPicture(x, files);
  ASSERT_TRUE(chooser);
  Legibility fileDialog = legibility(*chooser);
  EXPECT_GT(luminance(fileDialog.background), 128) << std::hex << fileDialog.background;
  // At least about one pixel in a hundred must stand out, which an empty or unreadable dialog
  // would not reach.
  EXPECT_GT(fileDialog.ink, chooser->width * chooser->height / 100);

  const std::pair<const char*, std::pair<std::optional<Picture>*, std::optional<Picture>*>>
      pages[] = {{"settings page", {&alonePage, &sheetPage}},
                 {"career picker", {&alonePicker, &sheetPicker}}};
  // The table holds pointers to the optionals, so no picture is copied and each pair can be
  // checked for being there before it is used.
  for (const auto& [name, pictures] : pages) {
    SCOPED_TRACE(name);
    const std::optional<Picture>& a = *pictures.first;
    const std::optional<Picture>& b = *pictures.second;
    ASSERT_TRUE(a && b);
    // Equal sizes are needed for the pixel loop, which walks both pictures by one index up to the
    // size of the first.
    ASSERT_EQ(a->width, b->width);
    ASSERT_EQ(a->height, b->height);
    Legibility plain = legibility(*a), onSaver = legibility(*b);
    EXPECT_EQ(onSaver.background, plain.background);
    EXPECT_GT(plain.ink, a->width * a->height / 100);  // the dialog alone is legible
    EXPECT_GT(onSaver.ink, plain.ink * 9 / 10);
    // Small differences in shade, up to 32 of 255, are passed over. Of the rest fewer than one
    // percent of the pixels may differ: in a dialog of 500 x 400 that is at most 1999.
    int differing = 0;
    for (std::size_t i = 0; i < a->rgb.size(); ++i) {
      if (std::abs(luminance(a->rgb[i]) - luminance(b->rgb[i])) > 32) ++differing;
    }
    EXPECT_LT(differing, int(a->rgb.size()) / 100);  // focus may sit elsewhere; no more
  }
  saver->signal(SIGTERM);
  EXPECT_EQ(saver->wait(20s), 0) << errors();
}

TEST_F(AppTest, ReduceMotionFollowsGSettingsWhereNoPortalAnswers) {
  // Plain X11 with XScreenSaver: no desktop portal, GSettings alone.
  if (!followDesktop()) GTEST_SKIP() << "needs gsettings and the desktop's schemas";
  auto saver = start({"--data", data.string(), "--preview"});
  ASSERT_TRUE(waitFor([](const Dictionary& s) { return ready(s) && s["camera"] == 0; }))
      << errors();
  // The stored camera is never touched. With animations off the saver reports Still (2) in its
  // place, and with them on again the chosen Cinematic (0) has to come back.
  ASSERT_EQ(animations("false"), 0);
  EXPECT_TRUE(waitFor([](const Dictionary& s) { return s["camera"] == 2; }, 10s));  // Still
  ASSERT_EQ(animations("true"), 0);
  EXPECT_TRUE(waitFor([](const Dictionary& s) { return s["camera"] == 0; }, 10s));
  saver->signal(SIGTERM);
  EXPECT_EQ(saver->wait(20s), 0) << errors();
}

// The desktop portal's Settings interface as far as Reduce Motion reads it.
class FakePortal final : public QDBusVirtualObject {
 public:
  // False stands for a desktop with animations off, the opposite of what followDesktop() wrote
  // into GSettings, so the camera shows which of the two sources is in force.
  bool animations = false;
  QString introspect(const QString&) const override { return {}; }
  // Answers Read with the same value whatever setting is asked for. Returning false for other
  // messages leaves them to Qt, which replies that there is no such method.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != "org.freedesktop.portal.Settings" || message.member() != "Read") {
      return false;
    }
    // The boolean travels inside a single variant here, whereas the change signal sent later wraps
    // it in two, so the saver has to unpack both forms.
    return connection.send(message.createReply(QVariant::fromValue(QDBusVariant(animations))));
  }
};

// The saver starts with GSettings alone and must notice when the portal's name appears. The test
// process plays the portal, which is why it has to keep its event loop turning while it waits.
TEST_F(AppTest, ADesktopPortalThatStartsLaterTakesOverReduceMotion) {
  if (!followDesktop()) GTEST_SKIP() << "needs gsettings and the desktop's schemas";
  auto saver = start({"--data", data.string(), "--preview"});
  ASSERT_TRUE(waitFor([](const Dictionary& s) { return ready(s) && s["camera"] == 0; }))
      << errors();

  int argc = 1;
  char name[] = "app_tests";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  QDBusConnection connection =
      QDBusConnection::connectToBus(QString::fromStdString(bus->address()), "portal");
  ASSERT_TRUE(connection.isConnected());
  FakePortal portal;  // the desktop has animations off
  // The object is registered before the service name is claimed, so that whoever reacts to the
  // name finds something to answer at once.
  ASSERT_TRUE(connection.registerVirtualObject("/org/freedesktop/portal/desktop", &portal));
  ASSERT_TRUE(connection.registerService("org.freedesktop.portal.Desktop"));
  // The status is polled on another thread, so that this one always answers
  // the saver's calls at once.
  auto cameraBecomes = [&](std::int64_t camera, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      // status() would block this thread, and with it the portal the saver may be asking. The
      // program therefore runs in a future while this thread alternates short waits of 5 ms with
      // rounds of event handling.
      auto polled = std::async(std::launch::async, [&] {
        return runProgram({kCtl, "status", "--json"}, environment);
      });
      while (polled.wait_for(5ms) != std::future_status::ready) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      }
      Finished done = polled.get();
      auto s = done.status == 0 ? parseJSON(done.out) : std::nullopt;
      if (s && (*s)["camera"] == camera) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  };
  EXPECT_TRUE(cameraBecomes(2, 10s));  // read from the portal once it is there

  // From now on the portal's changes count, and GSettings' no longer.
  QDBusMessage changed = QDBusMessage::createSignal(
      "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged");
  // The arguments are the namespace, the key and the new value. The `animations` field of the fake
  // stays false, so the camera can only change if the value in the signal itself is used.
  changed << QString("org.gnome.desktop.interface") << QString("enable-animations")
          << QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(true))));
  ASSERT_TRUE(connection.send(changed));
  EXPECT_TRUE(cameraBecomes(0, 10s));
  ASSERT_EQ(animations("false"), 0);
  // Waits the full 1.5 s on purpose: that nothing happens can only be seen by giving it time to
  // happen.
  EXPECT_FALSE(cameraBecomes(2, 1500ms));

  saver->signal(SIGTERM);
  EXPECT_EQ(saver->wait(20s), 0) << errors();
  connection.unregisterService("org.freedesktop.portal.Desktop");
  // Qt keeps its connections by name for the whole process, so this one is given up by its name
  // and not just by letting the variable go.
  QDBusConnection::disconnectFromBus("portal");
}

TEST_F(AppTest, WithoutARuntimeFolderStandardErrorStaysQuiet) {
  environment["XDG_RUNTIME_DIR"] = kUnset;  // as outside a login session
  auto saver = start({"--data", data.string(), "--preview"});
  ASSERT_TRUE(waitFor([](const Dictionary& s) { return ready(s) && s["frames"] > 2u; }))
      << errors();
  saver->signal(SIGTERM);
  EXPECT_EQ(saver->wait(20s), 0) << errors();
  // Looked at only after the saver has ended, so complaints made at start, during the show and on
  // the way out are all covered.
  EXPECT_EQ(errors().find("XDG_RUNTIME_DIR"), std::string::npos) << errors();
}

// Neither an unreadable archive nor a cut-off settings file may keep the saver from starting, and
// the user's broken file has to be left as it was.
TEST_F(AppTest, BrokenDataAndSettingsStillBringTheSaverUp) {
  writeText(data / "Games.ltr", "LTR1 this is not an archive");
  std::filesystem::path store = root / "config/lumitrace/modules/org.lumitrace.Lumitrace.json";
  std::filesystem::create_directories(store.parent_path());
  const std::string brokenSettings = "{\"Exhibition\": {\"show\": ";
  writeText(store, brokenSettings);
  XClient x(screen->name());
  unsigned long window = x.createWindow(1400, 500, 200, 150);
  char id[32];
  std::snprintf(id, sizeof id, "%lu", window);
  auto saver = start({"--data", data.string(), "--window-id", id});
  // Waiting for `ready` would run into the timeout, as there is no game to show. The caption is
  // what tells that the saver has come up without a collection.
  auto down = waitFor([](const Dictionary& s) { return s["caption"] == 1; });
  ASSERT_TRUE(down);
  EXPECT_NE(errors().find("lumitrace: " + data.string() +
                          " is not a game collection: Games.ltr is not a game archive"),
            std::string::npos)
      << errors();
  EXPECT_EQ((*down)["ready"], 0);
  EXPECT_EQ((*down)["count"], 0u);
  EXPECT_TRUE(saver->running());
  // Skipping with a count of 0 has to be harmless: the call succeeds, and the saver still ends
  // normally afterwards.
  EXPECT_EQ(ctl({"next"}).status, 0);
  saver->signal(SIGTERM);
  EXPECT_EQ(saver->wait(20s), 0) << errors();
  std::optional<Bytes> kept = readFile(store);
  ASSERT_TRUE(kept);
  // Compared byte for byte, so replacing the file with defaults or with a repaired version would
  // be caught.
  EXPECT_EQ(std::string(kept->begin(), kept->end()), brokenSettings);
}

TEST_F(AppTest, CommandLinesSayWhatIsWrong) {
  // Balanced brackets, 200,000 deep. The file is readable, so the expected complaint is about its
  // contents and not, as for the missing file, about reading it.
  writeText(root / "deep.json", std::string(200000, '[') + std::string(200000, ']'));
  struct Case {
    std::vector<std::string> argv;
    int status;
    const char* says;
  };
  // The status tells two kinds of failure apart: 2 for a command line that is wrong in itself, 1
  // for a proper one that could not be carried out. The first case relies on this test starting no
  // saver on its private bus.
  const Case cases[] = {
      {{kCtl, "next"}, 1, "Lumitrace is not running"},
      {{kCtl, "status", "--xml"}, 2, "unknown option '--xml'"},
      {{kCtl, "turn", "1", "x", "1"}, 2, "'x' is not a number"},
      {{kCtl, "launch"}, 2, "unknown command 'launch'"},
      {{kCtl}, 2, "a command is needed"},
      {{kCtl, "preview", (root / "missing.json").string()}, 1, "cannot read the file"},
      {{kCtl, "preview", (root / "deep.json").string()}, 1, "not JSON"},
      {{kSaver, "--geometry", "10x10"}, 2, "unknown option '--geometry'"},
      {{kSaver, "--window-id", "zebra"}, 2, "'zebra' is not an X window id"},
  };
  for (const Case& c : cases) {
    // Labels the case by its first argument, or by the program's path in the one case that has no
    // arguments.
    SCOPED_TRACE(c.argv[1 < c.argv.size() ? 1 : 0]);
    Finished done = runProgram(c.argv, environment);
    EXPECT_EQ(done.status, c.status);
    EXPECT_NE(done.err.find(c.says), std::string::npos) << done.err;
  }
  Finished help = runProgram({kCtl, "--help"}, environment);
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Exit status"), std::string::npos);
  Finished saverHelp = runProgram({kSaver, "--help"}, environment);
  EXPECT_EQ(saverHelp.status, 0);
  EXPECT_NE(saverHelp.out.find("--window-id"), std::string::npos);
}

// XScreenSaver starts one saver per monitor: each is reached, together or
// one by one, and a saver that ends leaves its name to the next one.
TEST_F(AppTest, WithoutADisplayItSaysSoInOneLine) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> change;
    const char* says;
  };
  const Case cases[] = {
      {"a display that is not there", {{"DISPLAY", ":999"}}, "cannot open the display \":999\""},
      {"no such platform", {{"QT_QPA_PLATFORM", "nosuch"}}, "no display platform could be started"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Works on a copy, so the change of one case does not carry over into the next.
    std::map<std::string, std::string> changed = environment;
    for (const auto& [key, value] : c.change) changed[key] = value;
    for (const char* mode : {"--preview", "--configure"}) {
      Finished done = runProgram({kSaver, "--data", data.string(), mode}, changed);
      EXPECT_EQ(done.status, 1) << mode;
      // Position 0 means that standard error begins with this message. Together with the count of
      // one newline, it leaves no room for warnings from the platform libraries before or after
      // it.
      EXPECT_EQ(done.err.find(std::string("lumitrace: ") + c.says), 0u) << done.err;
      EXPECT_EQ(std::count(done.err.begin(), done.err.end(), '\n'), 1) << done.err;
    }
  }
}

TEST_F(AppTest, SeveralSaversAreReachedTogetherOrOneByOne) {
  XClient x(screen->name());  // its windows live as long as it does
  // Each call creates another window and returns the options for a saver in it. The rows used,
  // 700, 850 and 1000, keep windows of 100 pixels' height from overlapping.
  auto hack = [&](int y) {
    return std::vector<std::string>{"--data", data.string(), "--window-id",
                                    std::to_string(x.createWindow(1700, y, 160, 100))};
  };
  auto first = start(hack(700));
  // The first saver must be up before the second starts, or it would be left to chance which of
  // them becomes instance 1.
  ASSERT_TRUE(waitFor(ready)) << errors();
  std::vector<std::string> argv = hack(850);
  argv.insert(argv.begin(), kSaver);
  Child second(argv, environment, (root / "second.err").string());
  // Names the instance, because a plain JSON status is refused while two savers are running.
  auto statusOf = [&](const char* instance) -> std::optional<Dictionary> {
    Finished done = ctl({"--instance", instance, "status", "--json"});
    return done.status == 0 ? parseJSON(done.out) : std::nullopt;
  };
  auto readyAs = [&](const char* instance) {
    std::optional<Dictionary> s;
    for (int i = 0; i < 600 && !(s && ready(*s)); ++i) {
      std::this_thread::sleep_for(100ms);
      s = statusOf(instance);
    }
    return s;
  };
  std::optional<Dictionary> two = readyAs("2");
  ASSERT_TRUE(two) << errors();
  auto said = readFile(root / "second.err");
  EXPECT_NE(std::string(said->begin(), said->end()).find("lumitrace-ctl --instance 2"),
            std::string::npos);

  Finished list = ctl({"list"});
  EXPECT_EQ(list.status, 0);
  // The blank at the end of the searched text matters: without it the line would not be told apart
  // from a name that goes on with ".instance2".
  EXPECT_NE(list.out.find("1    org.lumitrace.Lumitrace "), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("2    org.lumitrace.Lumitrace.instance2 "), std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find("pid " + std::to_string(second.pid())), std::string::npos) << list.out;

  // One by one, then all of them.
  ASSERT_EQ(ctl({"toggle", "--instance", "2"}).status, 0);
  EXPECT_EQ((*statusOf("2"))["paused"], true);
  EXPECT_EQ((*statusOf("1"))["paused"], false);
  // Without an instance the command reaches both savers, and each flips its own state: the paused
  // second one plays on and the playing first one pauses.
  ASSERT_EQ(ctl({"toggle"}).status, 0);
  EXPECT_EQ((*statusOf("2"))["paused"], false);
  EXPECT_EQ((*statusOf("1"))["paused"], true);
  Finished both = ctl({"status"});
  EXPECT_EQ(both.status, 0);
  EXPECT_NE(both.out.find("instance 2 (org.lumitrace.Lumitrace.instance2)"), std::string::npos);
  // The plain listing can show several savers below one another, while the JSON output stands for
  // one saver, so here it fails with status 1.
  Finished json = ctl({"status", "--json"});
  EXPECT_EQ(json.status, 1);
  EXPECT_NE(json.err.find("2 savers run"), std::string::npos) << json.err;
  Finished missing = ctl({"--instance", "3", "next"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("no Lumitrace instance 3"), std::string::npos) << missing.err;
  // Instance 3 is a proper number that nobody has, which gives 1; 0 is no instance number at all
  // and counts as a mistake in the command line, which gives 2.
  EXPECT_EQ(ctl({"--instance", "0", "next"}).status, 2);

  // The first one ends: the second runs on as instance 2, a new one is 1.
  first->signal(SIGTERM);
  EXPECT_EQ(first->wait(20s), 0);
  EXPECT_EQ(ctl({"next"}).status, 0);
  auto third = start(hack(1000));
  // The name the first saver gave up is free again, so the newcomer becomes instance 1 while the
  // second keeps its number.
  EXPECT_TRUE(readyAs("1")) << errors();
  EXPECT_TRUE(statusOf("2"));
  second.signal(SIGTERM);
  EXPECT_EQ(second.wait(20s), 0);
  third->signal(SIGTERM);
  EXPECT_EQ(third->wait(20s), 0);
}

// XScreenSaver's settings page: valid by XScreenSaver's own schema, and every
// option it can emit runs the hack with the settings it names, laid over
// the stored ones (which the page's first menu items leave in force).
TEST_F(AppTest, EveryOptionTheXScreenSaverPageEmitsRunsTheHack) {
  const std::string page = LUMITRACE_XSCREENSAVER_PAGE;
  Finished valid =
      runProgram({"xmllint", "--noout", "--schema", LUMITRACE_TEST_DATA "/xss.xsd", page}, {});
  EXPECT_EQ(valid.status, 0) << valid.err;

  // What the page emits: each menu's choices (the first emits nothing), the
  // switches, and the slider and the file with a value put in.
  std::vector<std::vector<std::string>> menus;
  std::vector<std::string> always, switches;
  auto bytes = readFile(page);
  ASSERT_TRUE(bytes);
  QXmlStreamReader xml(QByteArray(reinterpret_cast<const char*>(bytes->data()),
                                  static_cast<qsizetype>(bytes->size())));
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    // An attribute that is absent reads as an empty string. That is how a menu item that emits
    // nothing is recorded, and empty entries are dropped when the command line is put together.
    auto attribute = [&](const char* name) {
      return xml.attributes().value(name).toString().toStdString();
    };
    std::string tag = xml.name().toString().toStdString();
    // Relies on document order: a select opens a new list, and the options that follow go into the
    // latest one.
    if (tag == "select") menus.emplace_back();
    if (tag == "option") menus.back().push_back(attribute("arg-set"));
    if (tag == "command") always.push_back(attribute("arg"));
    if (tag == "boolean") switches.push_back(attribute("arg-set"));
    if (tag == "file")
      always.push_back(attribute("arg").replace(attribute("arg").find('%'), 1, data.string()));
    if (tag == "number") {
      std::string arg = attribute("arg");
      // The percent sign marks the place of the value; the slider is tried at its lowest setting.
      switches.push_back(arg.replace(arg.find('%'), 1, attribute("low")));
    }
  }
  ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  ASSERT_EQ(menus.size(), 7u);  // camera, draw, hold, shape, style, order, captions
  ASSERT_EQ(always, (std::vector<std::string>{"--root", "--data " + data.string()}));

  std::filesystem::create_directories(root / "config/lumitrace/modules");
  // Each value differs from the default in the settings table. Where the page emits nothing, the
  // status must therefore show these, and falling back to the defaults would be noticed.
  writeText(root / "config/lumitrace/modules/org.lumitrace.Lumitrace.json",
            R"({"Exhibition": {"camera": 1, "draw": 32, "style": 2, "captions": true}})");
  XClient x(screen->name());
  std::size_t rounds = 0;
  // As many rounds as the longest menu has items, so each item of each menu is used at least once
  // without trying all combinations.
  for (const auto& menu : menus) rounds = std::max(rounds, menu.size());
  for (std::size_t round = 0; round < rounds; ++round) {
    // Round r takes item r of every menu (the first again where a menu is
    // shorter), and the switches in round 1.
    std::vector<std::string> emitted = always;
    for (const auto& menu : menus) emitted.push_back(menu[round % menu.size()]);
    if (round == 1) emitted.insert(emitted.end(), switches.begin(), switches.end());
    std::vector<std::string> args;
    for (const std::string& option : emitted) {
      if (option.empty()) continue;
      // Splits at the first blank only, so a value that contains blanks itself, such as a path,
      // stays one argument.
      std::size_t space = option.find(' ');
      args.push_back(option.substr(0, space));
      if (space != std::string::npos) args.push_back(option.substr(space + 1));
    }
    std::string line;
    for (const std::string& a : args) line += a + " ";
    SCOPED_TRACE(line);
    // Gives the word after the option, or an empty string when the option was not emitted; the
    // checks below then expect the stored setting.
    auto value = [&](const std::string& option) -> std::string {
      for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == option) return args[i + 1];
      return "";
    };
    auto has = [&](const char* option) {
      return std::find(args.begin(), args.end(), option) != args.end();
    };

    // The page's command carries --root but no window id, so the window is named by this variable.
    // It is taken out again right after the start, so the control commands that follow run without
    // it.
    environment["XSCREENSAVER_WINDOW"] = std::to_string(x.createWindow(1700, 100, 160, 100));
    auto saver = start(args);
    environment.erase("XSCREENSAVER_WINDOW");
    auto s = waitFor(ready);
    ASSERT_TRUE(s) << errors();
    std::map<std::string, int> cameras{{"cinematic", 0}, {"orbit", 1}, {"still", 2}};
    // Without --camera the stored 1 applies, and --reduce-motion overrides either with Still.
    int camera = value("--camera").empty() ? 1 : cameras[value("--camera")];
    EXPECT_EQ((*s)["camera"], has("--reduce-motion") ? 2 : camera);
    // The status counts actual shapes and styles from 0, while the stored settings keep 0 for
    // "vary": chamfer is 3 in the table and 2 here. For "vary" or no word at all the search gives
    // the size of the list, and the check is skipped because no single value is promised.
    const std::vector<std::string> shapes{"straight", "piece-aware", "chamfer", "rounded"};
    const std::vector<std::string> styles{"neon", "wire", "twin-filament", "calligraphy"};
    auto index = [](const std::vector<std::string>& words, const std::string& word) {
      return static_cast<unsigned>(std::find(words.begin(), words.end(), word) - words.begin());
    };
    if (auto i = index(shapes, value("--shape")); i < shapes.size()) {
      EXPECT_EQ((*s)["shape"], i);
    }
    std::string style = value("--style").empty() ? "wire" : value("--style");
    if (auto i = index(styles, style); i < styles.size()) {
      EXPECT_EQ((*s)["style"], i);
    }
    std::string draw = value("--draw").empty() ? "32" : value("--draw");
    // A varied draw time may come out as either of two lengths; a fixed one must be reported
    // exactly.
    if (draw == "vary") {
      EXPECT_TRUE((*s)["duration"] == 8.0 || (*s)["duration"] == 16.0) << (*s)["duration"];
    } else {
      EXPECT_EQ((*s)["duration"], std::stod(draw));
    }
    EXPECT_EQ((*s)["caption"], has("--no-captions") ? 0 : 1);
    saver->signal(SIGTERM);
    EXPECT_EQ(saver->wait(20s), 0) << errors();
  }
  // Nothing of it was stored.
  auto stored = readFile(root / "config/lumitrace/modules/org.lumitrace.Lumitrace.json");
  EXPECT_EQ(std::string(stored->begin(), stored->end()),
            R"({"Exhibition": {"camera": 1, "draw": 32, "style": 2, "captions": true}})");
}

// --max-fps caps the frames drawn (the preview ticks 15 times a second).
TEST_F(AppTest, AFrameRateLimitCapsTheFramesDrawn) {
  auto saver = start({"--data", data.string(), "--preview", "--max-fps", "4"});
  auto first = waitFor([](const Dictionary& s) { return ready(s) && s["frames"] > 0u; });
  ASSERT_TRUE(first) << errors();
  // The clock starts just after the first status arrives. Over 2 s a limit of 4 allows 4 * 2 + 2 =
  // 10 frames, whereas the preview's own 15 a second would give about 30. The lower bound keeps a
  // saver that stopped drawing from passing.
  auto from = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(2s);
  auto later = status();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
  ASSERT_TRUE(later);
  double drawn = double((*later)["frames"]) - double((*first)["frames"]);
  EXPECT_GE(drawn, 1.0);
  EXPECT_LE(drawn, 4 * seconds + 2) << "over " << seconds << " s";
  saver->signal(SIGTERM);
  EXPECT_EQ(saver->wait(20s), 0) << errors();
}

// Under a Wayland session (here a headless compositor, and no X display at
// all) the window comes up on Qt's Wayland plugin and draws.
TEST_F(AppTest, UnderWaylandTheWindowRunsNatively) {
  if (!std::filesystem::exists("/usr/bin/weston")) GTEST_SKIP() << "weston is not installed";
  std::filesystem::path runtime = root / "runtime";
  std::filesystem::create_directory(runtime);
  // A runtime folder has to be accessible to its owner alone, as the XDG base directory rules
  // demand.
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  Child compositor(
      {"weston", "--backend=headless-backend.so", "--socket=lumitrace-test", "--idle-time=0",
       "--width=640", "--height=480"},
      {{"XDG_RUNTIME_DIR", runtime.string()}, {"DISPLAY", kUnset}, {"WAYLAND_DISPLAY", kUnset}},
      (root / "weston.err").string());
  // The compositor creates its socket under the name given to it, so the file's appearance, waited
  // for up to 10 s, tells that clients may connect.
  for (int i = 0; i < 100 && !std::filesystem::exists(runtime / "lumitrace-test"); ++i) {
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(std::filesystem::exists(runtime / "lumitrace-test")) << "weston did not start";
  // The fixture's X display and its forced xcb platform both have to go, or Qt would not turn to
  // Wayland. The runtime folder must be the compositor's, since the socket name is looked up
  // there.
  environment["DISPLAY"] = kUnset;
  environment["QT_QPA_PLATFORM"] = kUnset;  // Qt chooses, as on a desktop
  environment["WAYLAND_DISPLAY"] = "lumitrace-test";
  environment["XDG_RUNTIME_DIR"] = runtime.string();
  auto saver = start({"--data", data.string(), "--preview"});
  auto drawn = waitFor([](const Dictionary& s) { return ready(s) && s["frames"] > 2u; });
  EXPECT_TRUE(drawn) << errors();
  saver->signal(SIGTERM);
  EXPECT_EQ(saver->wait(20s), 0) << errors();
  // The compositor goes last, so the saver ends by its own signal and not by losing its display.
  compositor.signal(SIGTERM);
  compositor.wait(10s);
}

// The desktop's idle inhibitors, faked on the test's bus by a small service
// (fake_idle_service) that writes down each call.
TEST_F(AppTest, TheWindowKeepsTheScreenFromBlankingWhileTheShowPlays) {
  struct Case {
    const char* service;
    std::vector<std::string> calls;  // after play, pause, play, close
  };
  const Case cases[] = {
      {"screensaver", {"Inhibit", "UnInhibit 42", "Inhibit", "UnInhibit 42"}},
      {"portal", {"Inhibit 8", "Close", "Inhibit 8", "Close"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.service);
    std::filesystem::path written = root / (std::string(c.service) + ".calls");
    Child fake({LUMITRACE_FAKE_IDLE_SERVICE, c.service, written.string()}, environment,
               (root / "fake.err").string());
    // Waits up to 10 s for at least `count` calls but returns all that were written, so one call
    // too many makes the comparison fail just as a missing one does.
    auto calls = [&](std::size_t count) {
      std::vector<std::string> lines;
      for (int i = 0; i < 200; ++i) {
        auto bytes = readFile(written);
        std::string text = bytes ? std::string(bytes->begin(), bytes->end()) : "";
        lines.clear();
        // Takes only lines that are closed by a newline, so a line the service is still writing is
        // left for the next look. The service's own "ready" is no call and is left out.
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
             start = end + 1) {
          if (text.substr(start, end - start) != "ready")
            lines.push_back(text.substr(start, end - start));
        }
        if (text.starts_with("ready\n") && lines.size() >= count) break;
        std::this_thread::sleep_for(50ms);
      }
      return lines;
    };
    auto expected = [&](std::size_t count) {
      return std::vector<std::string>(c.calls.begin(), c.calls.begin() + count);
    };
    // With a count of 0 this returns as soon as "ready" has been written. It has to come before
    // the saver starts, so that the saver finds the service on the bus.
    ASSERT_EQ(calls(0), expected(0));  // the fake is on the bus

    auto saver = start({"--data", data.string(), "--preview"});
    ASSERT_TRUE(waitFor(ready)) << errors();
    EXPECT_EQ(calls(1), expected(1));
    ASSERT_EQ(ctl({"toggle"}).status, 0);
    EXPECT_EQ(calls(2), expected(2));
    ASSERT_EQ(ctl({"toggle"}).status, 0);
    EXPECT_EQ(calls(3), expected(3));
    saver->signal(SIGTERM);
    EXPECT_EQ(saver->wait(20s), 0) << errors();
    EXPECT_EQ(calls(4), expected(4));

    // Tried once, with the first service only, which is still running with its four calls on
    // record.
    if (&c == &cases[0]) {
      // A hack is the screen saver itself: it inhibits nothing.
      XClient x(screen->name());
      auto hack = start(
          {"--data", data.string(), "--window-id", std::to_string(x.createWindow(0, 0, 160, 100))});
      ASSERT_TRUE(waitFor(ready)) << errors();
      std::this_thread::sleep_for(700ms);  // longer than the saver takes to look
      hack->signal(SIGTERM);
      EXPECT_EQ(hack->wait(20s), 0);
      // Four lines are there already, so this returns at once. An inhibit by the hack would have
      // made a fifth, and the pause above gave it time to appear.
      EXPECT_EQ(calls(4).size(), 4u);
    }
    // Stopped before the next case, so that the two kinds of service are never on the bus together
    // and each is tested alone.
    fake.signal(SIGTERM);
    fake.wait(10s);
  }
}

}  // namespace
}  // namespace ltr::test
