#pragma once
// A small X client for the end-to-end tests: windows to embed the saver
// into, the saver's own window found by its process, and their pixels.

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace ltr::test {

struct Pixels {
  int lit = 0;    // clearly brighter than the background
  int clear = 0;  // exactly the renderer's clear colour
  int total = 0;
};

class XClient {
 public:
  XClient();  // connects to $DISPLAY
  ~XClient();
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  bool connected() const { return display_ != nullptr; }
  // A mapped, black top-level window.
  unsigned long createWindow(int x, int y, int width, int height);
  void resize(unsigned long window, int width, int height);
  // The top-level window whose _NET_WM_PID is `pid`, or 0.
  unsigned long windowOf(pid_t pid);
  // What `window` shows now, or empty when it cannot be read.
  std::optional<Pixels> pixels(unsigned long window);

 private:
  void* display_ = nullptr;
};

}  // namespace ltr::test
