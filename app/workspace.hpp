#pragma once
// Reduce Motion on Linux: the desktop's animation switch
// (org.gnome.desktop.interface enable-animations), read through the desktop
// portal's Settings interface and followed through its SettingChanged
// signal, else read from GSettings and followed through GIO's change
// notification (`gsettings monitor`) until a portal appears on the bus. A
// forced value (command line or LUMITRACE_REDUCE_MOTION) wins over both.

#include <QDBusVariant>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

#include "saver/ports.hpp"

class QProcess;

class DesktopWorkspace final : public QObject, public LTRWorkspace {
  Q_OBJECT

 public:
  explicit DesktopWorkspace(std::optional<bool> forced, QObject* parent = nullptr);
  ~DesktopWorkspace() override;

  bool reduceMotion() const override;
  void setReduceMotionObserver(std::function<void()> observer) override;

 private slots:
  void settingChanged(const QString& space, const QString& key, const QDBusVariant& value);

 private:
  static std::optional<bool> readPortal();
  static std::optional<bool> readGSettings();
  // Follows the portal from now on when it answers; true if it did.
  bool followPortal();
  void followGSettings();
  void stopGSettings();
  void monitorOutput();
  void animationsAre(bool animations);

  std::optional<bool> forced_;
  bool animations_ = true;
  std::function<void()> observer_;
  QPointer<QProcess> monitor_;  // gsettings monitor, while there is no portal
  QByteArray pending_;          // its output up to the next line end
};
