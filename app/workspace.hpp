#pragma once
// Reduce Motion on Linux: the desktop's animation switch
// (org.gnome.desktop.interface enable-animations), read through the desktop
// portal's Settings interface and followed through its SettingChanged
// signal, else read once from GSettings. A forced value (command line or
// LUMITRACE_REDUCE_MOTION) wins over both.

#include <QDBusVariant>
#include <QObject>
#include <functional>
#include <optional>

#include "saver/ports.hpp"

class DesktopWorkspace final : public QObject, public LTRWorkspace {
  Q_OBJECT

 public:
  explicit DesktopWorkspace(std::optional<bool> forced, QObject* parent = nullptr);

  bool reduceMotion() const override;
  void setReduceMotionObserver(std::function<void()> observer) override;

 private slots:
  void settingChanged(const QString& space, const QString& key, const QDBusVariant& value);

 private:
  static std::optional<bool> readPortal();
  static std::optional<bool> readGSettings();

  std::optional<bool> forced_;
  bool animations_ = true;
  std::function<void()> observer_;
};
