#pragma once
// The control protocol on the user's session bus: service
// org.lumitrace.Lumitrace, object /org/lumitrace/Display, interface
// org.lumitrace.Display with the eight operations of LTRDisplay.
// previewWithSettings takes the settings as JSON text ("" for none).
// XScreenSaver starts one saver per monitor: the first takes the name, each
// other one org.lumitrace.Lumitrace.instanceN (N from 2), as media players do.

#include <QDBusContext>
#include <QObject>
#include <QString>
#include <memory>

#include "dbus_status.hpp"
#include "instance_names.hpp"
#include "saver/display.hpp"

class DisplayService final : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.lumitrace.Display")

 public:
  DisplayService(std::weak_ptr<LTRDisplay> display, QObject* parent = nullptr);

  // Registers the object and takes the name, or the first free instance
  // name; says on stderr what failed. The instance number (1 for the name
  // itself), or 0 when the saver cannot be reached.
  int publish();

 public slots:
  void previewWithSettings(const QString& settings);
  void nextArtwork();
  void replayArtwork();
  void inspectArtwork();
  void turnHorizontal(double horizontal, double vertical, double scale);
  void resetInspection();
  void togglePlayback();
  LTRDBusStatus playbackStatus();

 private:
  std::weak_ptr<LTRDisplay> display_;
};
