#include "service.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <cstdio>

DisplayService::DisplayService(std::weak_ptr<LTRDisplay> display, QObject* parent)
    : QObject(parent), display_(std::move(display)) {
  registerLumitraceDBusTypes();
}

bool DisplayService::publish() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    std::fprintf(stderr,
                 "lumitrace: no session D-Bus (%s); lumitrace-ctl cannot reach this saver\n",
                 qUtf8Printable(bus.lastError().message()));
    return false;
  }
  if (!bus.registerObject(kLumitracePath, this, QDBusConnection::ExportAllSlots)) {
    std::fprintf(stderr, "lumitrace: cannot offer %s on the session D-Bus\n", kLumitracePath);
    return false;
  }
  QDBusConnectionInterface* names = bus.interface();
  auto reply = names->registerService(kLumitraceService, QDBusConnectionInterface::DontQueueService,
                                      QDBusConnectionInterface::DontAllowReplacement);
  if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
    std::fprintf(stderr,
                 "lumitrace: %s is already taken on the session D-Bus (another Lumitrace runs); "
                 "lumitrace-ctl controls that one, this one runs on\n",
                 kLumitraceService);
    return false;
  }
  return true;
}

void DisplayService::previewWithSettings(const QString& settings) {
  auto display = display_.lock();
  if (!display) return;
  if (settings.isEmpty()) {
    display->previewWithSettings(std::nullopt);
    return;
  }
  std::optional<ltr::Dictionary> parsed = ltr::parseJSON(settings.toStdString());
  if (!parsed) {
    sendErrorReply(kInvalidSettingsError, "the preview settings are not JSON");
    return;
  }
  if (!parsed->is_object()) {
    sendErrorReply(kInvalidSettingsError, "the preview settings are not a dictionary");
    return;
  }
  display->previewWithSettings(*parsed);
}

void DisplayService::nextArtwork() {
  if (auto display = display_.lock()) display->nextArtwork();
}

void DisplayService::replayArtwork() {
  if (auto display = display_.lock()) display->replayArtwork();
}

void DisplayService::inspectArtwork() {
  if (auto display = display_.lock()) display->inspectArtwork();
}

void DisplayService::turnHorizontal(double horizontal, double vertical, double scale) {
  if (auto display = display_.lock()) display->turnHorizontal(horizontal, vertical, scale);
}

void DisplayService::resetInspection() {
  if (auto display = display_.lock()) display->resetInspection();
}

void DisplayService::togglePlayback() {
  if (auto display = display_.lock()) display->togglePlayback();
}

LTRDBusStatus DisplayService::playbackStatus() {
  auto display = display_.lock();
  return LTRDBusStatus{display ? display->playbackStatus() : ltr::Dictionary::object()};
}
