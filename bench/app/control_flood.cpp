// Sends one control call to the running saver over and over, at a fixed
// rate and without waiting for the replies, then times the saver's next
// answer to a status call.
//   control_flood METHOD CALLS_PER_SECOND SECONDS
// METHOD is nextArtwork, turnHorizontal (a small turn and zoom) or any
// other call without arguments.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "dbus_status.hpp"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: control_flood METHOD CALLS_PER_SECOND SECONDS\n");
    return 2;
  }
  const char* method = argv[1];
  double rate = std::atof(argv[2]), seconds = std::atof(argv[3]);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    std::fprintf(stderr, "control_flood: no session D-Bus\n");
    return 1;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(kLumitraceService, kLumitracePath,
                                                     kLumitraceInterface, method);
  if (QString(method) == "turnHorizontal") call.setArguments({0.001, 0.0005, 1.001});

  using Clock = std::chrono::steady_clock;
  auto since = [](Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  auto start = Clock::now();
  long sent = 0;
  for (double elapsed = 0; elapsed < seconds; elapsed = since(start)) {
    for (long due = long(elapsed * rate); sent < due; ++sent) bus.send(call);
    QCoreApplication::processEvents();  // the replies, dropped
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  double sending = since(start);
  auto asked = Clock::now();
  QDBusMessage status = QDBusMessage::createMethodCall(kLumitraceService, kLumitracePath,
                                                       kLumitraceInterface, "playbackStatus");
  QDBusMessage reply = bus.call(status, QDBus::Block, 600000);
  double answer = since(asked);
  if (reply.type() != QDBusMessage::ReplyMessage) {
    std::printf("%s: %ld calls in %.1f s; no answer after %.1f s (%s)\n", method, sent, sending,
                answer, qUtf8Printable(reply.errorMessage()));
    return 1;
  }
  std::printf("%s: %ld calls in %.1f s; status answered %.2f s after the last\n", method, sent,
              sending, answer);
  return 0;
}
