/*
 * Offers a running display on the user's session D-Bus and turns incoming calls into calls on it.
 * publish() exports the slots and then claims a bus name, which a client needs to find them. The
 * display is held weakly, so each slot locks it for the length of one call and leaves it alone
 * once it is gone. Only preview settings are checked here before they are passed on.
 */
#include "service.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <cstdio>

DisplayService::DisplayService(std::weak_ptr<LTRDisplay> display, QObject* parent)
    : QObject(parent), display_(std::move(display)) {
  registerLumitraceDBusTypes();
}

int DisplayService::publish() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    std::fprintf(stderr,
                 "lumitrace: no session D-Bus (%s); lumitrace-ctl cannot reach this saver\n",
                 qUtf8Printable(bus.lastError().message()));
    return 0;
  }
  // Exported before a name is claimed, so a client that sees the name finds the object already
  // there.
  if (!bus.registerObject(kLumitracePath, this, QDBusConnection::ExportAllSlots)) {
    std::fprintf(stderr, "lumitrace: cannot offer %s on the session D-Bus\n", kLumitracePath);
    return 0;
  }
  QDBusConnectionInterface* names = bus.interface();
  for (int instance = 1; instance <= kMaxLumitraceInstance; ++instance) {
    QString name = QString::fromStdString(lumitraceServiceName(instance));
    // Without queueing, a taken name is refused at once and the loop moves on: with instances 1
    // and 2 running, a third saver returns 3.
    auto reply = names->registerService(name, QDBusConnectionInterface::DontQueueService,
                                        QDBusConnectionInterface::DontAllowReplacement);
    // An invalid reply means the call itself failed, not that the name is taken, so no further
    // names are tried.
    if (!reply.isValid()) break;
    if (reply.value() != QDBusConnectionInterface::ServiceRegistered) continue;
    if (instance > 1) {
      std::fprintf(stderr,
                   "lumitrace: %s is already taken on the session D-Bus (another Lumitrace runs); "
                   "this one is %s (lumitrace-ctl --instance %d)\n",
                   kLumitraceService, qUtf8Printable(name), instance);
    }
    return instance;
  }
  std::fprintf(stderr, "lumitrace: no free name for this saver on the session D-Bus\n");
  return 0;
}

void DisplayService::previewWithSettings(const QString& settings) {
  auto display = display_.lock();
  if (!display) return;
  if (settings.isEmpty()) {
    display->previewWithSettings(std::nullopt);
    return;
  }
  std::string text = settings.toStdString();
  // Counts UTF-8 bytes, not QString characters: "é" counts as 2. A text of exactly the limit
  // passes.
  if (text.size() > kPreviewLimit) {
    // The error replaces the slot's normal reply but does not leave the slot, hence the return.
    sendErrorReply(
        kInvalidSettingsError,
        QString("the preview settings are larger than %1 bytes").arg(qulonglong(kPreviewLimit)));
    return;
  }
  std::optional<ltr::Dictionary> parsed = ltr::parseJSON(text);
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
  // With the display gone, the caller still gets a reply, holding an empty dictionary.
  return LTRDBusStatus{display ? display->playbackStatus() : ltr::Dictionary::object()};
}
