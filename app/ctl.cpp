// lumitrace-ctl: drives a running Lumitrace over the session D-Bus.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "dbus_status.hpp"
#include "saver/display.hpp"

namespace {

constexpr std::uint64_t kPreviewLimit = 3145728;  // bytes, as for a show file
constexpr int kCallTimeout = 5000;                // milliseconds

const char* kUsage = R"(Usage: lumitrace-ctl COMMAND [ARGUMENTS]

Drives the Lumitrace that runs in this session (over the session D-Bus).

Commands:
  next                 step to the next game
  replay               draw the current game again from the start
  inspect              complete the picture and pause
  turn H V S           turn by H and V radians and zoom by the factor S
                       (a picture that is not paused keeps moving)
  reset                back to the game's own camera after turning
  toggle               pause or resume
  status [--json]      what is on screen; --json prints the status record
  preview FILE.json    play the settings in FILE without storing them
  preview --clear      back to the stored settings

Options:
  -h, --help           show this help

Exit status: 0 on success, 1 when Lumitrace is not running or refused the
call, 2 for a bad command line.
)";

int usageError(const std::string& message) {
  std::fprintf(stderr, "lumitrace-ctl: %s\nTry 'lumitrace-ctl --help'.\n", message.c_str());
  return 2;
}

std::optional<double> parseNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  if (errno == ERANGE || end == text.c_str() || *end != '\0') return std::nullopt;
  return value;
}

// One call to the saver; prints why it failed and gives no reply then.
std::optional<QDBusMessage> callDisplay(const char* method, const QVariantList& arguments = {}) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    std::fprintf(stderr, "lumitrace-ctl: no session D-Bus to reach Lumitrace on\n");
    return std::nullopt;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(kLumitraceService, kLumitracePath,
                                                     kLumitraceInterface, method);
  call.setArguments(arguments);
  QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeout);
  if (reply.type() == QDBusMessage::ErrorMessage) {
    if (reply.errorName() == "org.freedesktop.DBus.Error.ServiceUnknown" ||
        reply.errorName() == "org.freedesktop.DBus.Error.NameHasNoOwner") {
      std::fprintf(stderr,
                   "lumitrace-ctl: Lumitrace is not running (%s is not on the session bus)\n",
                   kLumitraceService);
    } else {
      std::fprintf(stderr, "lumitrace-ctl: %s: %s\n", method, qUtf8Printable(reply.errorMessage()));
    }
    return std::nullopt;
  }
  return reply;
}

std::string plainValue(const ltr::Dictionary& value) {
  return value.is_string() ? value.get<std::string>() : value.dump();
}

int printStatus(bool json) {
  auto reply = callDisplay("playbackStatus");
  if (!reply) return 1;
  if (reply->arguments().isEmpty() ||
      reply->arguments().first().metaType() != QMetaType::fromType<QDBusArgument>()) {
    std::fprintf(stderr, "lumitrace-ctl: the status record came back malformed\n");
    return 1;
  }
  ltr::Dictionary status = dictionaryFromDBus(reply->arguments().first().value<QDBusArgument>());
  if (json) {
    std::printf("%s\n", status.dump(2).c_str());
    return 0;
  }
  for (const LTRStatusField& field : LTRDisplay::statusFormat()) {
    const ltr::Dictionary* value = ltr::member(status, field.key);
    if (!value) continue;
    if (value->is_object()) {
      for (const auto& [key, item] : value->items()) {
        std::printf("%-11s %s\n", (std::string(field.key) + "." + key).c_str(),
                    plainValue(item).c_str());
      }
    } else {
      std::printf("%-11s %s\n", std::string(field.key).c_str(), plainValue(*value).c_str());
    }
  }
  return 0;
}

int preview(const std::string& argument) {
  QString text;
  if (argument != "--clear") {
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
    if (!settings || !settings->is_object()) {
      std::fprintf(stderr, "lumitrace-ctl: %s: %s\n", argument.c_str(),
                   settings ? "not a JSON dictionary" : "not JSON");
      return 1;
    }
    text = QString::fromStdString(settings->dump());
  }
  return callDisplay("previewWithSettings", {text}) ? 0 : 1;
}

int run(const std::vector<std::string>& args) {
  if (args.empty()) return usageError("a command is needed");
  const std::string& command = args[0];
  auto expect = [&](std::size_t count) { return args.size() == count + 1; };
  if (command == "-h" || command == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "status") {
    if (expect(0)) return printStatus(false);
    if (expect(1) && args[1] == "--json") return printStatus(true);
    return usageError(expect(1) ? "unknown option '" + args[1] + "'" : "status takes only --json");
  }
  if (command == "preview") {
    if (!expect(1)) return usageError("preview takes FILE.json or --clear");
    if (args[1].starts_with("-") && args[1] != "--clear") {
      return usageError("unknown option '" + args[1] + "'");
    }
    return preview(args[1]);
  }
  if (command == "turn") {
    if (!expect(3)) return usageError("turn takes three numbers: H V S");
    QVariantList numbers;
    for (std::size_t i = 1; i <= 3; ++i) {
      std::optional<double> number = parseNumber(args[i]);
      if (!number) return usageError("'" + args[i] + "' is not a number");
      numbers << *number;
    }
    return callDisplay("turnHorizontal", numbers) ? 0 : 1;
  }
  static const std::pair<const char*, const char*> simple[] = {
      {"next", "nextArtwork"},      {"replay", "replayArtwork"},  {"inspect", "inspectArtwork"},
      {"reset", "resetInspection"}, {"toggle", "togglePlayback"},
  };
  for (const auto& [name, method] : simple) {
    if (command != name) continue;
    if (!expect(0)) {
      return usageError(args[1].starts_with("-") ? "unknown option '" + args[1] + "'"
                                                 : command + " takes no arguments");
    }
    return callDisplay(method) ? 0 : 1;
  }
  if (command.starts_with("-")) return usageError("unknown option '" + command + "'");
  return usageError("unknown command '" + command + "'");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  registerLumitraceDBusTypes();
  return run(std::vector<std::string>(argv + 1, argv + argc));
}
