#include "workspace.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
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
  for (int depth = 0; depth < 3 && value.canConvert<QDBusVariant>() &&
                      value.metaType() == QMetaType::fromType<QDBusVariant>();
       ++depth) {
    value = value.value<QDBusVariant>().variant();
  }
  if (value.metaType() == QMetaType::fromType<bool>()) return value.toBool();
  return std::nullopt;
}

}  // namespace

DesktopWorkspace::DesktopWorkspace(std::optional<bool> forced, QObject* parent)
    : QObject(parent), forced_(forced) {
  if (forced_) return;
  std::optional<bool> animations = readPortal();
  if (animations) {
    QDBusConnection::sessionBus().connect(kPortal, kPortalPath, kSettings, "SettingChanged", this,
                                          SLOT(settingChanged(QString, QString, QDBusVariant)));
  } else {
    animations = readGSettings();
  }
  animations_ = animations.value_or(true);
}

bool DesktopWorkspace::reduceMotion() const {
  return forced_ ? *forced_ : !animations_;
}

void DesktopWorkspace::setReduceMotionObserver(std::function<void()> observer) {
  observer_ = std::move(observer);
}

void DesktopWorkspace::settingChanged(const QString& space, const QString& key,
                                      const QDBusVariant& value) {
  if (space != kSpace || key != kKey) return;
  std::optional<bool> animations = unwrapBool(QVariant::fromValue(value));
  if (!animations || *animations == animations_) return;
  animations_ = *animations;
  if (observer_) observer_();
}

std::optional<bool> DesktopWorkspace::readPortal() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return std::nullopt;
  QDBusMessage call = QDBusMessage::createMethodCall(kPortal, kPortalPath, kSettings, "Read");
  call << QString(kSpace) << QString(kKey);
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
