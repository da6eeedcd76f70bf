#pragma once
// A small X client for the end-to-end tests: windows to embed the saver
// into, the saver's own windows found by its process, their pixels, and
// keys and pointer as a user gives them (XTest).

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ltr::test {

struct Pixels {
  int lit = 0;    // clearly brighter than the background
  int clear = 0;  // exactly the renderer's clear colour
  int white = 0;  // near white and grey, as text is
  int total = 0;
};

// A window's pixels as 0xRRGGBB, row by row.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> rgb;
};

// A part of a window, in its pixels.
struct Area {
  int x = 0, y = 0, width = 0, height = 0;
};

class XClient {
 public:
  explicit XClient(const std::string& display);  // ":N"
  ~XClient();
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  bool connected() const { return display_ != nullptr; }
  unsigned long rootWindow();
  // A mapped, black top-level window.
  unsigned long createWindow(int x, int y, int width, int height);
  void resize(unsigned long window, int width, int height);
  // The top-level window whose _NET_WM_PID is `pid`, or 0.
  unsigned long windowOf(pid_t pid);
  // All mapped top-level windows of `pid` wider than 100 pixels.
  std::vector<unsigned long> windowsOf(pid_t pid);
  std::optional<Area> geometry(unsigned long window);
  // What `window` shows now (or the part `area` of it), or empty when it
  // cannot be read.
  std::optional<Pixels> pixels(unsigned long window, std::optional<Area> area = {});
  std::optional<Picture> picture(unsigned long window, std::optional<Area> area = {});

  // The pointer to (x, y) of `window`; a button pressed or let go there.
  void pointerTo(unsigned long window, int x, int y);
  void button(unsigned int number, bool down);
  // The key of the keysym `name` ("space", "Escape", "o") pressed and let go.
  void key(const char* name);

 private:
  void* display_ = nullptr;
};

}  // namespace ltr::test
