/*
 * Talks to an X server over one Xlib connection, which the constructor opens and the destructor
 * closes. The other methods use that connection unchecked, so a caller must see connected() return
 * true first. Windows are found by process id among the root's children, pixels() counts colours
 * in what picture() reads, and input goes through XTest. Requests that change something end with
 * XSync, so the server has handled them when the call returns, though the program that owns the
 * window may not have reacted yet.
 */
#include "xwindow.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>

namespace ltr::test {
namespace {

Display* dpy(void* display) {
  return static_cast<Display*>(display);
}

// Reading a window that another process destroys must not end the test.
int ignoreErrors(Display*, XErrorEvent*) {
  // Xlib's default handler would end the process. The failed call still reports through its own
  // return value, and Xlib ignores this one.
  return 0;
}

}  // namespace

XClient::XClient(const std::string& display) {
  // The handler holds for the whole process, not just for this connection.
  XSetErrorHandler(ignoreErrors);
  display_ = XOpenDisplay(display.c_str());
}

XClient::~XClient() {
  if (display_) XCloseDisplay(dpy(display_));
}

unsigned long XClient::rootWindow() {
  return DefaultRootWindow(dpy(display_));
}

unsigned long XClient::createWindow(int x, int y, int width, int height) {
  Display* d = dpy(display_);
  Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), x, y, unsigned(width),
                                      unsigned(height), 0, 0, BlackPixel(d, DefaultScreen(d)));
  XMapWindow(d, window);
  // Xlib buffers requests. After this round trip the window exists on the server, and another
  // process can use its id.
  XSync(d, False);
  return window;
}

void XClient::resize(unsigned long window, int width, int height) {
  XResizeWindow(dpy(display_), window, unsigned(width), unsigned(height));
  XSync(dpy(display_), False);
}

// XQueryTree lists children from the bottom of the stack up, so of several matches this is the
// lowest. 0 is never a window's id.
unsigned long XClient::windowOf(pid_t pid) {
  std::vector<unsigned long> windows = windowsOf(pid);
  return windows.empty() ? 0 : windows.front();
}

std::vector<unsigned long> XClient::windowsOf(pid_t pid) {
  Display* d = dpy(display_);
  std::vector<unsigned long> found;
  // With True the atom is looked up but not created. If no client has made it, no window can carry
  // the property.
  Atom property = XInternAtom(d, "_NET_WM_PID", True);
  if (property == None) return found;
  Window root, parent, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return found;
  for (unsigned int i = 0; i < count; ++i) {
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    // Asks for one 32-bit item. Xlib hands format 32 data over as C longs, even where a long has
    // 64 bits, hence the cast to unsigned long below.
    if (XGetWindowProperty(d, children[i], property, 0, 1, False, XA_CARDINAL, &type, &format,
                           &items, &after, &data) == Success &&
        data && items == 1 && format == 32) {
      XWindowAttributes attributes;
      if (*reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid) &&
          XGetWindowAttributes(d, children[i], &attributes) && attributes.map_state == IsViewable &&
          attributes.width > 100) {
        found.push_back(children[i]);
      }
    }
    // The buffer can be set even when the checks above fail, so it is freed outside them.
    if (data) XFree(data);
  }
  if (children) XFree(children);
  return found;
}

std::optional<Area> XClient::geometry(unsigned long window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(dpy(display_), window, &attributes)) return std::nullopt;
  // The position is relative to the parent, so for a child of the root it can serve as an area of
  // the root window.
  return Area{attributes.x, attributes.y, attributes.width, attributes.height};
}

std::optional<Pixels> XClient::pixels(unsigned long window, std::optional<Area> area) {
  std::optional<Picture> shot = picture(window, area);
  if (!shot) return std::nullopt;
  Pixels pixels;
  // Every second row and column is read, so the counts cover about a quarter of the pixels: a 4 by
  // 4 picture gives a total of 4.
  for (int y = 0; y < shot->height; y += 2) {
    for (int x = 0; x < shot->width; x += 2) {
      std::uint32_t p = shot->rgb[std::size_t(y) * std::size_t(shot->width) + std::size_t(x)];
      int r = int((p >> 16) & 0xff), g = int((p >> 8) & 0xff), b = int(p & 0xff);
      ++pixels.total;
      if (r + g + b > 90) ++pixels.lit;
      // These channels add up to 17, so a clear pixel is never counted as lit.
      if (r == 3 && g == 5 && b == 9) ++pixels.clear;
      int low = std::min({r, g, b}), high = std::max({r, g, b});
      // (230, 220, 210) counts, with a spread of 20; (255, 255, 230) does not, with 25.
      if (low >= 200 && high - low <= 24) ++pixels.white;
    }
  }
  return pixels;
}

std::optional<Picture> XClient::picture(unsigned long window, std::optional<Area> area) {
  Display* d = dpy(display_);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(d, window, &attributes)) return std::nullopt;
  Area part = area.value_or(Area{0, 0, attributes.width, attributes.height});
  if (part.width <= 0 || part.height <= 0) return std::nullopt;
  // An area beyond the screen or an unmapped window is an X error. The handler swallows it and the
  // result is null.
  XImage* image = XGetImage(d, window, part.x, part.y, unsigned(part.width), unsigned(part.height),
                            AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  Picture picture{image->width, image->height, {}};
  picture.rgb.reserve(std::size_t(image->width) * std::size_t(image->height));
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      picture.rgb.push_back(std::uint32_t(XGetPixel(image, x, y) & 0xffffff));
    }
  }
  XDestroyImage(image);
  return picture;
}

void XClient::pointerTo(unsigned long window, int x, int y) {
  Display* d = dpy(display_);
  int rootX = 0, rootY = 0;
  Window child;
  // XTest moves the pointer in screen coordinates, so the window's own are translated first.
  XTranslateCoordinates(d, window, DefaultRootWindow(d), x, y, &rootX, &rootY, &child);
  XTestFakeMotionEvent(d, DefaultScreen(d), rootX, rootY, CurrentTime);
  XSync(d, False);
}

void XClient::button(unsigned int number, bool down) {
  // The event carries no position: it happens wherever the pointer is, so pointerTo() comes first.
  XTestFakeButtonEvent(dpy(display_), number, down ? True : False, CurrentTime);
  XSync(dpy(display_), False);
}

void XClient::key(const char* name) {
  Display* d = dpy(display_);
  // The code is 0 when no key has this keysym, and then nothing is sent. Modifiers are not pressed
  // either, so "O" would arrive as the plain o key.
  KeyCode code = XKeysymToKeycode(d, XStringToKeysym(name));
  if (code == 0) return;
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  XSync(d, False);
}

}  // namespace ltr::test
