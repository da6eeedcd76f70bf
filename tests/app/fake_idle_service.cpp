// The desktop's idle inhibitors as a small service for the app tests:
// org.freedesktop.ScreenSaver, or the desktop portal with its request
// objects, on the session bus of DBUS_SESSION_BUS_ADDRESS. Each call is
// written to FILE as one line; SIGTERM ends it.
//
// Usage: fake_idle_service screensaver|portal FILE

#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <csignal>
#include <cstdio>
#include <string>

namespace {

constexpr const char* kRequest = "/org/freedesktop/portal/desktop/request/1_9/lumitrace";
FILE* calls = nullptr;

class FakeIdleService final : public QDBusVirtualObject {
 public:
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    std::string member = message.member().toStdString();
    QDBusMessage reply = message.createReply();
    if (member == "Inhibit" && message.interface() == "org.freedesktop.ScreenSaver") {
      reply << 42u;
    } else if (member == "UnInhibit") {
      member += " " + std::to_string(message.arguments().value(0).toUInt());
    } else if (member == "Inhibit") {
      member += " " + std::to_string(message.arguments().value(1).toUInt());
      reply << QVariant::fromValue(QDBusObjectPath(kRequest));
    } else if (member == "Close" && message.path() != kRequest) {
      member += " of another path";
    }
    connection.send(reply);
    std::fprintf(calls, "%s\n", member.c_str());
    std::fflush(calls);
    return true;
  }
  QString introspect(const QString&) const override { return {}; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  calls = std::fopen(argv[2], "w");
  if (!calls) return 1;
  // Ended by the test; nothing is left to tidy.
  std::signal(SIGTERM, [](int) { _exit(0); });
  QCoreApplication app(argc, argv);
  bool portal = std::string(argv[1]) == "portal";
  QDBusConnection bus = QDBusConnection::sessionBus();
  FakeIdleService fake;
  const char* path = portal ? "/org/freedesktop/portal/desktop" : "/org/freedesktop/ScreenSaver";
  if (!bus.registerVirtualObject(path, &fake, QDBusConnection::SubPath)) return 1;
  if (!bus.registerService(portal ? "org.freedesktop.portal.Desktop"
                                  : "org.freedesktop.ScreenSaver")) {
    return 1;
  }
  std::fprintf(calls, "ready\n");
  std::fflush(calls);
  return app.exec();
}
