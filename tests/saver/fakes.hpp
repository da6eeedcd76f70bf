#pragma once
// Plain fakes of the view's ports, a controllable clock, and fixtures that
// make views over a small collection: with a recording-only renderer, which
// needs no GL at all, for the view's logic; and with the real renderer on a
// headless context (Mesa's software GL) where pixels or GL buffers count.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "render/egl_device.hpp"
#include "saver/screensaver.hpp"

namespace ltr::test {

struct FakeHost final : LTRSaverHost {
  double interval = 0;
  int starts = 0;
  int stops = 0;
  LTRRect rect{0, 0, 1440, 900};
  void setAnimationTimeInterval(double seconds) override { interval = seconds; }
  void startAnimation() override { ++starts; }
  void stopAnimation() override { ++stops; }
  LTRRect bounds() const override { return rect; }
};

struct FakeCaption final : LTRCaptionLabel {
  std::string text;
  bool hidden = false;
  double opacity = 1;
  LTRRect frame;
  double fontSize = 0;
  int hiddenCalls = 0;  // every visibility decision, including no change
  void setText(const std::string& t) override { text = t; }
  void setHidden(bool h) override {
    hidden = h;
    ++hiddenCalls;
  }
  bool isHidden() const override { return hidden; }
  void setOpacity(double o) override { opacity = o; }
  void setFrame(const LTRRect& f) override { frame = f; }
  void setFontSize(double s) override { fontSize = s; }
};

// A device that has no context: the recording-only renderer never asks for
// one, and anything that did would get none.
struct NoContextDevice final : LTRGLDevice {
  int asked = 0;
  bool makeCurrent() override {
    ++asked;
    return false;
  }
};

// A frame's target that is only its size; counts its presents.
struct FakeDrawable final : LTRDrawable {
  LTRFramebuffer target;
  int presents = 0;
  LTRFramebuffer framebuffer() const override { return target; }
  void present() override { ++presents; }
};

// Hands out its drawable and draws synchronously, as a paused surface does
// when asked.
struct FakeSurface final : LTRSurface {
  LTRDrawable* drawable = nullptr;
  LTRSurfaceDelegate* delegate = nullptr;
  int draws = 0;     // draw requests
  int releases = 0;  // releaseDrawables calls
  bool window = true;
  bool hasDrawable = true;
  LTRRect rect{0, 0, 320, 200};
  void setDelegate(LTRSurfaceDelegate* d) override { delegate = d; }
  void draw() override {
    ++draws;
    if (delegate) delegate->drawInSurface(*this);
  }
  void releaseDrawables() override { ++releases; }
  LTRDrawable* currentDrawable() override { return hasDrawable ? drawable : nullptr; }
  bool inWindow() const override { return window; }
  LTRRect bounds() const override { return rect; }
};

struct FakeWorkspace final : LTRWorkspace {
  bool reduced = false;
  std::function<void()> observer;
  bool reduceMotion() const override { return reduced; }
  void setReduceMotionObserver(std::function<void()> o) override { observer = std::move(o); }
};

struct FakeSheet final : LTRSheet {
  Dictionary settings;
  LTRSaveHandler save;
  bool shown = true;
  bool attached() const override { return shown; }
};

// A background runner that holds each reading until the test lets it run,
// as a slow one would be: its work on a thread of its own, then its
// completion on the test's thread.
struct HeldReadings {
  struct Reading {
    std::function<void()> work, done;
  };
  std::vector<Reading> held;
  LTRBackgroundRunner runner() {
    return [this](std::function<void()> work, std::function<void()> done) {
      held.push_back({std::move(work), std::move(done)});
    };
  }
  // Runs reading `i` and takes it from the list.
  void finish(std::size_t i);
};

struct ViewOptions {
  bool preview = false;
  bool gpu = true;
  bool collection = true;
  Dictionary runSettings = Dictionary::object();  // as from the command line
  LTRBackgroundRunner runner = {};                // none: shows are read in the call
  std::function<void(bool, const std::string&)> collectionOpened = {};
};

// Three games: 40, 20 and 30 plies of knight moves, ids g0, g1, g2. The
// views' renderer only records: no GL context is made or asked for, and the
// last frame committed is kept here as it was recorded.
class SaverTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A view over the fixture's resources; settings previewed when given.
  std::shared_ptr<LTRScreenSaver> make(ViewOptions options = {});
  std::shared_ptr<LTRScreenSaver> make(ViewOptions options, const Dictionary& preview);
  // Moves the clock and ticks, `count` times.
  void tick(LTRScreenSaver& view, double seconds, int count = 1);
  // The settings file of the saver's bundle.
  std::filesystem::path storeFile() const;

  std::filesystem::path root;
  std::filesystem::path resources;
  NoContextDevice noContext;
  FakeDrawable drawable;  // 320 x 200 pixels on noContext
  // Where and what the last committed frame drew.
  LTRFramebuffer lastTarget;
  std::vector<LTRCommandBuffer::Draw> lastDraws;
  std::unique_ptr<LTREGLDevice> gpu;  // the real renderer's, when there is one
  double clock = 1000;                // media time, seconds
  FakeHost host;
  FakeWorkspace workspace;
  FakeSurface* surface = nullptr;  // owned by the last view made
  FakeCaption* caption = nullptr;  // owned by the last view made
  std::vector<std::shared_ptr<FakeSheet>> sheets;
};

// The same views with the real renderer on a 320 x 200 headless context.
class SaverGLTest : public SaverTest {
 protected:
  void SetUp() override;
};

// Settings that hold the picture still: collection order, Still camera.
Dictionary stillSettings();

}  // namespace ltr::test
