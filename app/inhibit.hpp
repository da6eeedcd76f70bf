#pragma once
// Keeps the desktop's screen from blanking while the show plays in a window
// of its own: org.freedesktop.ScreenSaver's Inhibit when a screen saver owns
// that name (XScreenSaver, GNOME, KDE, Xfce), else the idle flag of the
// desktop portal's Inhibit. Without either the screen blanks as it would.

#include <QString>
#include <optional>

class IdleInhibitor {
 public:
  IdleInhibitor() = default;
  ~IdleInhibitor();  // releases
  IdleInhibitor(const IdleInhibitor&) = delete;
  IdleInhibitor& operator=(const IdleInhibitor&) = delete;

  // Inhibits (true) or releases (false); a repeated value does nothing.
  void set(bool inhibit);
  bool inhibiting() const { return cookie_.has_value() || !request_.isEmpty(); }

 private:
  bool inhibitScreenSaver();
  bool inhibitPortal();
  void release();

  bool wanted_ = false;
  std::optional<unsigned> cookie_;  // org.freedesktop.ScreenSaver's
  QString request_;                 // the portal's request object
};
