/*
 * Asks the desktop over the session bus not to go idle, and takes the request back. set() acts on
 * a change of the wanted state: it tries the screen saver service first and the portal when that
 * fails. Whichever answers leaves its handle, a cookie or a request path, and release() uses the
 * handle to undo the request. Calls block for at most two seconds each.
 */
#include "inhibit.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QVariantMap>
#include <cstdio>

namespace {

constexpr int kCallTimeout = 2000;  // milliseconds
const char* kScreenSaver = "org.freedesktop.ScreenSaver";
const char* kPortal = "org.freedesktop.portal.Desktop";
const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr unsigned kInhibitIdle = 8;  // the portal's flag for "the session going idle"
const char* kReason = "Playing the show";

// With activatable, a name counts that nobody owns yet but that the bus can start on demand. The
// screen saver is asked for without it, so only a running one is used.
bool available(const QDBusConnection& bus, const char* name, bool activatable) {
  QDBusConnectionInterface* names = bus.interface();
  if (!names) return false;
  if (names->isServiceRegistered(name).value()) return true;
  return activatable && names->activatableServiceNames().value().contains(name);
}

// A failed call is reported on standard error and gives no value, so callers test the result
// alone.
std::optional<QDBusMessage> call(const QDBusConnection& bus, QDBusMessage message) {
  QDBusMessage reply = bus.call(message, QDBus::Block, kCallTimeout);
  if (reply.type() != QDBusMessage::ReplyMessage) {
    std::fprintf(stderr, "lumitrace: %s.%s: %s\n", qUtf8Printable(message.interface()),
                 qUtf8Printable(message.member()), qUtf8Printable(reply.errorMessage()));
    return std::nullopt;
  }
  return reply;
}

}  // namespace

IdleInhibitor::~IdleInhibitor() {
  release();
}

void IdleInhibitor::set(bool inhibit) {
  // The wish is remembered, not the outcome: after a failed attempt, set(true) does not try again
  // until set(false) has come between.
  if (inhibit == wanted_) return;
  wanted_ = inhibit;
  if (!inhibit) {
    release();
  } else if (!inhibitScreenSaver()) {
    inhibitPortal();
  }
}

bool IdleInhibitor::inhibitScreenSaver() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !available(bus, kScreenSaver, false)) return false;
  QDBusMessage message = QDBusMessage::createMethodCall(
      kScreenSaver, "/org/freedesktop/ScreenSaver", kScreenSaver, "Inhibit");
  message << QString("Lumitrace") << QString(kReason);
  std::optional<QDBusMessage> reply = call(bus, message);
  if (!reply || reply->arguments().isEmpty()) return false;
  cookie_ = reply->arguments().first().toUInt();
  return true;
}

bool IdleInhibitor::inhibitPortal() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !available(bus, kPortal, true)) return false;
  QDBusMessage message = QDBusMessage::createMethodCall(
      kPortal, kPortalPath, "org.freedesktop.portal.Inhibit", "Inhibit");
  message << QString() << kInhibitIdle << QVariantMap{{"reason", QString(kReason)}};
  std::optional<QDBusMessage> reply = call(bus, message);
  if (!reply || reply->arguments().isEmpty()) return false;
  request_ = reply->arguments().first().value<QDBusObjectPath>().path();
  // An empty path would leave release() nothing to close, so it counts as a failure.
  return !request_.isEmpty();
}

// Handles are dropped even when the call fails, so a second release, such as the destructor's,
// sends nothing.
void IdleInhibitor::release() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (cookie_) {
    QDBusMessage message = QDBusMessage::createMethodCall(
        kScreenSaver, "/org/freedesktop/ScreenSaver", kScreenSaver, "UnInhibit");
    message << *cookie_;
    call(bus, message);
    cookie_.reset();
  }
  if (!request_.isEmpty()) {
    call(bus, QDBusMessage::createMethodCall(kPortal, request_, "org.freedesktop.portal.Request",
                                             "Close"));
    request_.clear();
  }
}
