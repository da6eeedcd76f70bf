/*
 * Follows the desktop's animation setting and answers whether motion should be reduced, which is
 * its opposite. The settings portal on D-Bus is asked first; if it gives no answer, the gsettings
 * tool is read once and then monitored, until a portal that registers later takes over. Changes
 * from either source meet in animationsAre, which keeps the value and calls the observer. A forced
 * answer skips all of this.
 */
#include "workspace.hpp"

#include <sys/prctl.h>

#include <csignal>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QProcess>
#include <QStandardPaths>

namespace {

const char* kPortal = "org.freedesktop.portal.Desktop";
const char* kPortalPath = "/org/freedesktop/portal/desktop";
const char* kSettings = "org.freedesktop.portal.Settings";
const char* kSpace = "org.gnome.desktop.interface";
const char* kKey = "enable-animations";
constexpr int kTimeout = 1000;  // milliseconds; a desktop that does not answer counts as none

// The portal wraps the value in one or two variants, depending on its version.
std::optional<bool> unwrapBool(QVariant value) {
  // A doubly wrapped true takes two rounds; the limit of three keeps odd input from going on.
  for (int depth = 0; depth < 3 && value.canConvert<QDBusVariant>() &&
                      value.metaType() == QMetaType::fromType<QDBusVariant>();
       ++depth) {
    value = value.value<QDBusVariant>().variant();
  }
  // The type must match exactly: a number or the text "true" counts as no answer instead of being
  // converted.
  if (value.metaType() == QMetaType::fromType<bool>()) return value.toBool();
  return std::nullopt;
}

}  // namespace

DesktopWorkspace::DesktopWorkspace(std::optional<bool> forced, QObject* parent)
    : QObject(parent), forced_(forced) {
  if (forced_) return;
  if (followPortal()) return;
  // Animations count as on when the setting cannot be read.
  animations_ = readGSettings().value_or(true);
  followGSettings();
  // A portal that starts later takes over from GSettings.
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  auto* watcher =
      new QDBusServiceWatcher(kPortal, bus, QDBusServiceWatcher::WatchForRegistration, this);
  connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, [this, watcher] {
    // If the new portal gives no usable answer, the watcher and the GSettings monitor both stay,
    // ready for the next registration.
    if (!followPortal()) return;
    // Deleted later because this code runs inside the watcher's own signal.
    watcher->deleteLater();
    stopGSettings();
  });
}

DesktopWorkspace::~DesktopWorkspace() {
  stopGSettings();
}

bool DesktopWorkspace::followPortal() {
  std::optional<bool> animations = readPortal();
  if (!animations) return false;
  QDBusConnection::sessionBus().connect(kPortal, kPortalPath, kSettings, "SettingChanged", this,
                                        SLOT(settingChanged(QString, QString, QDBusVariant)));
  // Goes through animationsAre so that the observer hears of it when the portal disagrees with the
  // value held so far.
  animationsAre(*animations);
  return true;
}

// GIO's change notification, through `gsettings monitor`, which prints one
// "enable-animations: VALUE" line per change.
void DesktopWorkspace::followGSettings() {
  QString program = QStandardPaths::findExecutable("gsettings");
  // Without the tool the value read at the start stands until a portal appears.
  if (program.isEmpty()) return;
  monitor_ = new QProcess(this);
  monitor_->setStandardErrorFile(QProcess::nullDevice());
  // It goes with the saver, however the saver ends.
  monitor_->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
  connect(monitor_, &QProcess::readyReadStandardOutput, this, [this] { monitorOutput(); });
  monitor_->start(program, {"monitor", kSpace, kKey}, QIODevice::ReadOnly);
}

void DesktopWorkspace::stopGSettings() {
  if (!monitor_) return;
  // Disconnected first, since waiting below can still deliver output and would call monitorOutput
  // during the shutdown.
  monitor_->disconnect(this);
  monitor_->kill();
  monitor_->waitForFinished(kTimeout);
  delete monitor_;
}

void DesktopWorkspace::monitorOutput() {
  // Output comes in pieces cut anywhere, so an unfinished line waits in pending_: "enable-anim"
  // and then "ations: false\n" make one line on the second call.
  pending_ += monitor_->readAllStandardOutput();
  for (qsizetype end; (end = pending_.indexOf('\n')) >= 0;) {
    QByteArray line = pending_.left(end).trimmed();
    pending_.remove(0, end + 1);
    QByteArray prefix = QByteArray(kKey) + ":";
    if (!line.startsWith(prefix)) continue;
    QByteArray value = line.mid(prefix.size()).trimmed();
    if (value == "true" || value == "false") animationsAre(value == "true");
  }
  if (pending_.size() > 4096) pending_.clear();  // no line of ours is that long
}

void DesktopWorkspace::animationsAre(bool animations) {
  // Repeated reports of the same value stop here, so the observer runs only on a real change.
  if (animations == animations_) return;
  animations_ = animations;
  if (observer_) observer_();
}

bool DesktopWorkspace::reduceMotion() const {
  // The forced value is the answer itself and is not inverted: forced true means reduced motion,
  // while animations_ true means full motion.
  return forced_ ? *forced_ : !animations_;
}

void DesktopWorkspace::setReduceMotionObserver(std::function<void()> observer) {
  observer_ = std::move(observer);
}

void DesktopWorkspace::settingChanged(const QString& space, const QString& key,
                                      const QDBusVariant& value) {
  // The signal is sent for other settings of the portal too, so both names have to match.
  if (space != kSpace || key != kKey) return;
  std::optional<bool> animations = unwrapBool(QVariant::fromValue(value));
  if (animations) animationsAre(*animations);
}

std::optional<bool> DesktopWorkspace::readPortal() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return std::nullopt;
  QDBusMessage call = QDBusMessage::createMethodCall(kPortal, kPortalPath, kSettings, "Read");
  call << QString(kSpace) << QString(kKey);
  // Blocks the caller for at most a second. An error reply, such as for an absent portal, gives no
  // value, and the constructor then turns to GSettings.
  QDBusMessage reply = bus.call(call, QDBus::Block, kTimeout);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    return std::nullopt;
  }
  return unwrapBool(reply.arguments().first());
}

std::optional<bool> DesktopWorkspace::readGSettings() {
  QString program = QStandardPaths::findExecutable("gsettings");
  if (program.isEmpty()) return std::nullopt;
  QProcess process;
  process.start(program, {"get", kSpace, kKey});
  // Also false when the program could not be started. A process that is still running is killed
  // and waited for before `process` goes out of scope.
  if (!process.waitForFinished(kTimeout)) {
    process.kill();
    process.waitForFinished(kTimeout);
    return std::nullopt;
  }
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return std::nullopt;
  QByteArray text = process.readAllStandardOutput().trimmed();
  if (text == "true") return true;
  if (text == "false") return false;
  return std::nullopt;
}
