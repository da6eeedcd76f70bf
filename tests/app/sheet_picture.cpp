// The README's picture of the options sheet on the saver's window:
// sheet_picture <file.png>. Starts the saver on the shipped games in its
// window, lets a game draw, opens the sheet with the O key and writes what
// the saver's window shows with the sheet over it. Run it under a real X
// server and a session bus (xvfb-run dbus-run-session).
#include <signal.h>

#include <QGuiApplication>
#include <QImage>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "process.hpp"
#include "xwindow.hpp"

using namespace std::chrono_literals;
using namespace ltr::test;

int main(int argc, char** argv) {
  if (argc != 2 || !std::getenv("DISPLAY")) {
    std::cerr << "usage: sheet_picture <file.png>   (with DISPLAY set)\n";
    return 2;
  }
  XClient x(std::getenv("DISPLAY"));
  if (!x.connected()) return 1;
  std::map<std::string, std::string> environment = {{"QT_QPA_PLATFORM", "xcb"},
                                                    {"LUMITRACE_REDUCE_MOTION", "0"}};
  Child saver({LUMITRACE_BIN_DIR "/lumitrace"}, environment);
  unsigned long window = 0;
  for (int i = 0; i < 100 && !window; ++i) {
    std::this_thread::sleep_for(100ms);
    window = x.windowOf(saver.pid());
  }
  if (!window) {
    std::cerr << "sheet_picture: the saver's window did not appear\n";
    return 1;
  }
  std::this_thread::sleep_for(9s);  // most of a game drawn
  x.pointerTo(window, 40, 40);
  x.key("space");  // the picture holds while the sheet is open
  x.key("o");
  std::this_thread::sleep_for(2s);
  std::optional<Area> area = x.geometry(window);
  std::optional<Picture> shot = area ? x.picture(x.rootWindow(), *area) : std::nullopt;
  saver.signal(SIGTERM);
  saver.wait(20s);
  if (!shot) return 1;
  QImage image(shot->width, shot->height, QImage::Format_RGB32);
  for (int y = 0; y < shot->height; ++y) {
    for (int x = 0; x < shot->width; ++x) image.setPixel(x, y, shot->rgb[y * shot->width + x]);
  }
  bool ok =
      image.scaledToWidth(shot->width * 3 / 4, Qt::SmoothTransformation).save(argv[1], "PNG", 0);
  std::cout << (ok ? "wrote " : "could not write ") << argv[1] << "\n";
  return ok ? 0 : 1;
}
