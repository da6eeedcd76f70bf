// lumitrace-ctl: drives a running Lumitrace over the session D-Bus.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/command_line.hpp"
#include "base/files.hpp"
#include "dbus_status.hpp"
#include "instance_names.hpp"
#include "saver/display.hpp"
#include "settings/show.hpp"
#include "settings/table.hpp"

namespace {

// Calls run one after another and each one blocks, so silent savers add up: three of them can take
// 15 seconds.
constexpr int kCallTimeout = 5000;  // milliseconds

// The first part of --help. It ends on the Commands heading because run() puts the rows of
// commandsHelp() right after it.
constexpr const char* kUsage = R"(Usage: lumitrace-ctl [--instance N] COMMAND [ARGUMENTS]

Drives the Lumitrace savers that run in this session (over the session D-Bus):
all of them (XScreenSaver starts one per monitor), or the one --instance names.

Commands:
)";

constexpr const char* kNotes = R"(
status prints each saver's record under its instance; status --json needs
one saver (or --instance).

Exit status: 0 on success, 1 when Lumitrace is not running or refused the
call, 2 for a bad command line.
)";

// What the command line asks for besides the command and its operands.
struct Request {
  // Empty means every saver that runs.
  std::optional<int> instance;
  bool help = false, version = false;
  bool json = false, clear = false;  // status --json, preview --clear
};

// The options every command takes: before the command or after it.
std::vector<ltr::CommandOption> ctlOptions(Request& r) {
  // The handlers write through `r`, so the Request must outlive the list. run() builds the list
  // twice over one Request, so options before and after the command land in the same fields.
  return {
      {0, "instance", "N",
       "only saver N (as list shows it; 1 owns\n"
       "org.lumitrace.Lumitrace, N from 2 owns\n"
       "org.lumitrace.Lumitrace.instanceN)",
       [&r](const std::string& text) -> std::optional<std::string> {
         // 0 stands for text that is not an instance number, so it cannot name a saver.
         int number = parseLumitraceInstance(text);
         if (number == 0) return "'" + text + "' is not an instance number";
         r.instance = number;
         return std::nullopt;
       },
       "a number"},
      ltr::switchOption('h', "help", "show this help", r.help),
      ltr::switchOption(0, "version", "show the version", r.version),
  };
}

// Returns the exit status for a bad command line, so a caller can print and leave in one return
// statement.
int usageError(const std::string& message) {
  std::fputs(ltr::usageErrorLine("lumitrace-ctl", message).c_str(), stderr);
  return 2;
}

std::optional<double> parseNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  // The whole text has to be used: "0.5" and "1e-2" pass, "0.5x" does not. ERANGE marks a number
  // outside the range of a double.
  if (errno == ERANGE || end == text.c_str() || *end != '\0') return std::nullopt;
  return value;
}

// The savers that run, by instance number.
std::vector<int> runningInstances() {
  std::vector<int> found;
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Without a bus the list is empty, as if no saver ran. targets() then falls back to instance 1,
  // and the call to it reports the missing bus.
  if (!bus.isConnected() || !bus.interface()) return found;
  for (const QString& name : bus.interface()->registeredServiceNames().value()) {
    // A name that maps to 0 is not counted as a saver.
    if (int instance = lumitraceInstance(name.toStdString())) found.push_back(instance);
  }
  // Gives list, status and callEach an ascending order that does not depend on how the bus lists
  // its names.
  std::sort(found.begin(), found.end());
  return found;
}

// One call to saver `instance`; prints why it failed and gives no reply then.
std::optional<QDBusMessage> callDisplay(int instance, const char* method,
                                        const QVariantList& arguments = {}) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    std::fprintf(stderr, "lumitrace-ctl: no session D-Bus to reach Lumitrace on\n");
    return std::nullopt;
  }
  std::string service = lumitraceServiceName(instance);
  QDBusMessage call = QDBusMessage::createMethodCall(QString::fromStdString(service),
                                                     kLumitracePath, kLumitraceInterface, method);
  call.setArguments(arguments);
  // Waits here for the reply without an event loop, which this program does not run.
  QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeout);
  if (reply.type() == QDBusMessage::ErrorMessage) {
    // Both errors mean that nobody owns the bus name, so the saver is not there. Other errors are
    // printed with the method and the bus's own message.
    if (reply.errorName() == "org.freedesktop.DBus.Error.ServiceUnknown" ||
        reply.errorName() == "org.freedesktop.DBus.Error.NameHasNoOwner") {
      // Instance 1 gets the general wording because targets() also picks it when no saver runs at
      // all.
      if (instance == 1) {
        std::fprintf(stderr,
                     "lumitrace-ctl: Lumitrace is not running (%s is not on the session bus)\n",
                     service.c_str());
      } else {
        std::fprintf(stderr,
                     "lumitrace-ctl: no Lumitrace instance %d (%s is not on the session bus)\n",
                     instance, service.c_str());
      }
    } else {
      std::fprintf(stderr, "lumitrace-ctl: %s: %s\n", method, qUtf8Printable(reply.errorMessage()));
    }
    return std::nullopt;
  }
  return reply;
}

// The savers a command goes to: the one asked for, else every one running
// (the first one's name when none runs, so that the call says so).
std::vector<int> targets(std::optional<int> instance) {
  // Not checked against the bus: if that saver is missing, the call itself says so.
  if (instance) return {*instance};
  std::vector<int> running = runningInstances();
  if (running.empty()) return {1};
  return running;
}

// The same call to every target; 0 when each one answered.
int callEach(std::optional<int> instance, const char* method, const QVariantList& arguments = {}) {
  int status = 0;
  for (int target : targets(instance)) {
    // A failure is remembered but does not end the loop: when the second of three savers fails,
    // the third still gets the call and the status is 1.
    if (!callDisplay(target, method, arguments)) status = 1;
  }
  return status;
}

// Names are passed on as the collection has them; a control character in one
// (a line break, say) is shown as its escape so that each field keeps its line.
std::string oneLine(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // The bytes must be unsigned: as signed chars, UTF-8 bytes from 0x80 up would be negative, fail
  // the test against 0x20 and be escaped instead of copied.
  for (unsigned char c : text) {
    if (c >= 0x20 && c != 0x7F) {
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    }
  }
  return out;
}

std::string plainValue(const ltr::Dictionary& value) {
  // Strings print without quotes, on one line; other values print as compact JSON.
  return value.is_string() ? oneLine(value.get<std::string>()) : value.dump();
}

std::optional<ltr::Dictionary> statusOf(int instance) {
  auto reply = callDisplay(instance, "playbackStatus");
  if (!reply) return std::nullopt;
  // A QDBusArgument is Qt's wrapper for a value it has not unpacked yet. Without this test,
  // value<QDBusArgument>() on another type would give a default-made one instead of an error.
  if (reply->arguments().isEmpty() ||
      reply->arguments().first().metaType() != QMetaType::fromType<QDBusArgument>()) {
    std::fprintf(stderr, "lumitrace-ctl: the status record came back malformed\n");
    return std::nullopt;
  }
  return dictionaryFromDBus(reply->arguments().first().value<QDBusArgument>());
}

void printFields(const ltr::Dictionary& status) {
  // Walks the format's list, not the record, so the format sets the order and a key it does not
  // list stays unprinted. A listed field the record lacks is skipped.
  for (const LTRStatusField& field : LTRDisplay::statusFormat()) {
    const ltr::Dictionary* value = ltr::member(status, field.key);
    if (!value) continue;
    if (value->is_object()) {
      // Objects are opened one level: {"a": {"b": 1}} under a listed field "x" prints as "x.a"
      // with {"b":1} as its value.
      for (const auto& [key, item] : value->items()) {
        // Names are padded to 11 characters; a longer one pushes its value to the right and is not
        // cut.
        std::printf("%-11s %s\n", (std::string(field.key) + "." + key).c_str(),
                    plainValue(item).c_str());
      }
    } else {
      std::printf("%-11s %s\n", std::string(field.key).c_str(), plainValue(*value).c_str());
    }
  }
}

int printStatus(std::optional<int> instance, bool json) {
  std::vector<int> savers = targets(instance);
  // Several JSON documents in a row would not parse as one, so this is refused before any saver is
  // asked.
  if (json && savers.size() > 1) {
    std::fprintf(stderr,
                 "lumitrace-ctl: %zu savers run; status --json needs one: add --instance N "
                 "(see lumitrace-ctl list)\n",
                 savers.size());
    return 1;
  }
  int result = 0;
  for (int saver : savers) {
    std::optional<ltr::Dictionary> status = statusOf(saver);
    if (!status) {
      // The failure shows in the exit status, while the savers after it are still printed.
      result = 1;
      continue;
    }
    if (json) {
      std::printf("%s\n", status->dump(2).c_str());
      continue;
    }
    if (savers.size() > 1) {
      // The blank line parts one record from the next, so the first target goes without it.
      std::printf("%sinstance %d (%s)\n", saver == savers.front() ? "" : "\n", saver,
                  lumitraceServiceName(saver).c_str());
    }
    printFields(*status);
  }
  return result;
}

int listInstances() {
  std::vector<int> running = runningInstances();
  if (running.empty()) {
    std::fprintf(stderr, "lumitrace-ctl: Lumitrace is not running (no saver on the session bus)\n");
    return 1;
  }
  // A nonempty list means that runningInstances() has just found the bus connected and its
  // interface present, so the pointer is not tested again.
  QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
  for (int instance : running) {
    QString name = QString::fromStdString(lumitraceServiceName(instance));
    auto pid = bus->servicePid(name);
    // A saver can quit between the listing and these calls. Its row still prints, with "?" for an
    // unknown process id and no game, and the exit status stays 0.
    std::optional<ltr::Dictionary> status = statusOf(instance);
    const std::string* game = status ? ltr::stringMember(*status, "game") : nullptr;
    std::printf("%-4d %-36s pid %-8s %s\n", instance, qUtf8Printable(name),
                pid.isValid() ? std::to_string(pid.value()).c_str() : "?",
                game ? oneLine(*game).c_str() : "");
  }
  return 0;
}

// A show file (what the import panel reads) previews as an import on fresh
// settings would play: its games in its order, with its presentation.
std::optional<ltr::Dictionary> settingsOfShow(const std::string& file, const ltr::Bytes& bytes) {
  std::optional<ltr::Dictionary> show = LTRReadShow(std::span<const std::uint8_t>(bytes));
  if (!show) {
    std::fprintf(stderr,
                 "lumitrace-ctl: %s: a show file that does not read (the import refuses it "
                 "too); make it again with lumitrace-pack show\n",
                 file.c_str());
    return std::nullopt;
  }
  // The show's keys are laid over the defaults, not over the stored settings, so whatever the show
  // leaves out plays at its default.
  ltr::Dictionary settings = ltr::defaultSettings();
  for (const auto& [key, value] : show->items()) settings[key] = value;
  return settings;
}

bool isShowFile(const std::string& file, const ltr::Dictionary* parsed) {
  // The name alone is enough, even when the content did not parse, so a damaged show file gets its
  // own message instead of "not JSON". Under any other name the "format" member decides; `parsed`
  // may be null.
  if (file.ends_with(".ltrshow.json")) return true;
  const std::string* format = parsed ? ltr::stringMember(*parsed, "format") : nullptr;
  return format && *format == "lumitrace";
}

// Previews the settings in `file`, or clears the preview without one.
int preview(std::optional<int> instance, const std::optional<std::string>& file) {
  QString text;
  if (file) {
    const std::string& argument = *file;
    // The extra byte lets the size test below tell a file of exactly kPreviewLimit bytes from a
    // larger one.
    std::optional<ltr::Bytes> bytes = ltr::readFile(argument, kPreviewLimit + 1);
    if (!bytes) {
      std::fprintf(stderr, "lumitrace-ctl: %s: cannot read the file\n", argument.c_str());
      return 1;
    }
    if (bytes->size() > kPreviewLimit) {
      std::fprintf(stderr, "lumitrace-ctl: %s: larger than %llu bytes\n", argument.c_str(),
                   static_cast<unsigned long long>(kPreviewLimit));
      return 1;
    }
    std::optional<ltr::Dictionary> settings = ltr::parseJSON(*bytes);
    // Asked before the plain JSON checks, because a show file is read again from its raw bytes and
    // takes its error message from there.
    if (isShowFile(argument, settings ? &*settings : nullptr)) {
      settings = settingsOfShow(argument, *bytes);
      if (!settings) return 1;
    } else if (!settings || !settings->is_object()) {
      // A list such as [1, 2] parses but is no dictionary; an empty optional means that the parse
      // failed.
      std::fprintf(stderr, "lumitrace-ctl: %s: %s\n", argument.c_str(),
                   settings ? "not a JSON dictionary" : "not JSON");
      return 1;
    }
    // The savers get the parsed settings written out afresh, not the file's text; for a show that
    // is the merged dictionary.
    text = QString::fromStdString(settings->dump());
  }
  return callEach(instance, "previewWithSettings", {text});
}

// A command: its name, its help (a form of the command and what it does,
// one row a form), and what it does with the options and operands given.
struct CtlCommand {
  std::string name;
  std::vector<std::pair<const char*, const char*>> forms;
  std::function<int(const Request&, const std::vector<std::string>&)> run;
};

// A command that calls one method without arguments on each saver.
CtlCommand simpleCommand(const char* name, const char* help, const char* method) {
  // The name is copied into the handler, but `method` stays a bare pointer, so it has to last as
  // long as the table, as a string literal does.
  return {name,
          {{name, help}},
          [name = std::string(name), method](const Request& r, const auto& operands) {
            if (!operands.empty()) return usageError(name + " takes no arguments");
            return callEach(r.instance, method);
          }};
}

// Every command, in the order --help lists them.
const std::vector<CtlCommand>& commands() {
  // Built once, on first use, and shared. The handlers keep nothing from a request and get it as
  // an argument instead.
  static const std::vector<CtlCommand> table = {
      simpleCommand("next", "step to the next game", "nextArtwork"),
      simpleCommand("replay", "draw the current game again from the start", "replayArtwork"),
      simpleCommand("inspect", "complete the picture and pause", "inspectArtwork"),
      {"turn",
       {{"turn H V S",
         "turn by H and V radians and zoom by the factor S\n"
         "(a picture that is not paused keeps moving)"}},
       [](const Request& r, const std::vector<std::string>& operands) {
         if (operands.size() != 3) return usageError("turn takes three numbers: H V S");
         QVariantList numbers;
         // All three operands are read before the first call, so a bad one leaves every saver
         // unturned. Each goes out as a double, even when typed as "2".
         for (const std::string& text : operands) {
           std::optional<double> number = parseNumber(text);
           if (!number) return usageError("'" + text + "' is not a number");
           numbers << *number;
         }
         return callEach(r.instance, "turnHorizontal", numbers);
       }},
      simpleCommand("reset", "back to the game's own camera after turning", "resetInspection"),
      simpleCommand("toggle", "pause or resume", "togglePlayback"),
      {"status",
       {{"status [--json]", "what is on screen; --json prints the status record"}},
       [](const Request& r, const std::vector<std::string>& operands) {
         if (!operands.empty()) return usageError("status takes only --json");
         return printStatus(r.instance, r.json);
       }},
      {"preview",
       {{"preview FILE.json",
         "play the settings in FILE without storing them; a show\n"
         "file (.ltrshow.json) plays its games as an import would"},
        {"preview --clear", "back to the stored settings"}},
       [](const Request& r, const std::vector<std::string>& operands) {
         // The count must be 0 with --clear and 1 without it, so operands[0] exists whenever the
         // next line reads it.
         if (operands.size() != (r.clear ? 0u : 1u))
           return usageError("preview takes FILE.json or --clear");
         return preview(r.instance, r.clear ? std::nullopt : std::optional(operands[0]));
       }},
      {"list",
       {{"list", "the savers that run: instance, bus name, process, game"}},
       [](const Request& r, const std::vector<std::string>& operands) {
         if (!operands.empty()) return usageError("list takes no arguments");
         if (r.instance) return usageError("list shows every instance; --instance is not for it");
         return listInstances();
       }},
  };
  return table;
}

// The Commands section of --help, from the table: each form in a column of
// 21, its text beside it.
std::string commandsHelp() {
  constexpr std::size_t column = 21;
  std::string help;
  for (const CtlCommand& c : commands()) {
    for (const auto& [form, text] : c.forms) {
      std::string line = std::string("  ") + form;
      // Pads to 23 characters, the indent of 2 plus the column of 21: "  next" has 6 and gets 17
      // spaces. A form that reaches the column gets a single space, so it never runs into its
      // text.
      line.append(line.size() < column + 2 ? column + 2 - line.size() : 1, ' ');
      for (const char* t = text; *t; ++t) {
        line += *t;
        // A break inside the text is followed by 23 spaces, which puts the next row under the
        // first.
        if (*t == '\n') line.append(column + 2, ' ');
      }
      help += line + "\n";
    }
  }
  return help;
}

int run(const std::vector<std::string>& line) {
  Request r;
  // The options before the command, then the command's own with them.
  std::vector<std::string> args;
  // This pass leaves the command and what follows it in `args`; the second pass below takes the
  // options out of that rest.
  if (auto error = ltr::parseCommandLine(ctlOptions(r), line, args, true))
    return usageError(*error);
  std::vector<std::string> operands;
  if (!args.empty()) {
    std::vector<ltr::CommandOption> options = ctlOptions(r);
    // --json and --clear join the list only for their own command. Their help text is empty
    // because --help describes them in the command's forms.
    if (args[0] == "status") options.push_back(ltr::switchOption(0, "json", "", r.json));
    if (args[0] == "preview") options.push_back(ltr::switchOption(0, "clear", "", r.clear));
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (auto error = ltr::parseCommandLine(options, rest, operands)) return usageError(*error);
  }
  // Tested before a command is required, so --help works alone, but after both passes, so a bad
  // option is reported first. An unknown command beside --help still prints the help.
  if (r.help) {
    std::fputs(
        (kUsage + commandsHelp() + "\nOptions:\n" + ltr::optionsHelp(ctlOptions(r), 23) + kNotes)
            .c_str(),
        stdout);
    return 0;
  }
  if (r.version) {
    std::printf("lumitrace-ctl %s\n", LUMITRACE_VERSION);
    return 0;
  }
  if (args.empty()) return usageError("a command is needed");
  const std::string& command = args[0];
  for (const CtlCommand& c : commands())
    if (command == c.name) return c.run(r, operands);
  return usageError("unknown command '" + command + "'");
}

}  // namespace

int main(int argc, char** argv) {
  // Qt's D-Bus classes expect an application object. Its event loop is not started, since the
  // calls made in run() block.
  QCoreApplication app(argc, argv);
  // Comes before run(), so the types are known by the time a command makes its first call.
  registerLumitraceDBusTypes();
  return run(std::vector<std::string>(argv + 1, argv + argc));
}
