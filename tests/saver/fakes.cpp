/*
 * Builds a small world on disk for each test and views that run inside it. SetUp writes the games,
 * shader and settings location under one temporary folder; make() then connects a view to the
 * fixture's fakes, and tick() drives it by hand. The callbacks given to a view capture the
 * fixture, so a view must not use them after the fixture is gone.
 */
#include "fakes.hpp"

#include <cstdlib>
#include <thread>

#include "support/collection_writer.hpp"
#include "support/games.hpp"

namespace ltr::test {

void SaverTest::SetUp() {
  root = freshFolder("saver");
  resources = root / "resources";
  std::filesystem::create_directories(resources);
  std::vector<TestGame> games;
  std::size_t plies[] = {40, 20, 30};
  for (int i = 0; i < 3; ++i) {
    games.push_back(TestGame{knightShuffle(plies[i]), gameInfo("g" + std::to_string(i))});
  }
  writeCollection(resources / "Data", games);
  std::filesystem::copy_file(std::filesystem::path(LUMITRACE_SOURCE_DIR) / "src/render/Trails.glsl",
                             resources / "Trails.glsl");
  // Must come before a view is made or settings are saved, so that the store lands in the test's
  // folder and not in the user's own configuration.
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  drawable.target = LTRFramebuffer{.device = &noContext, .width = 320, .height = 200};
}

void SaverGLTest::SetUp() {
  // The base creates the folders first. Setting gpu afterwards is what makes make() choose the
  // real renderer and drawable.
  SaverTest::SetUp();
  std::string error;
  gpu = LTREGLDevice::initWithSize(320, 200, &error);
  ASSERT_TRUE(gpu) << error;
}

void SaverTest::TearDown() {
  EXPECT_EQ(noContext.asked, 0) << "a GL context was asked for";
  // Passing an error code keeps a failed removal from throwing out of the teardown.
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
}

std::shared_ptr<LTRScreenSaver> SaverTest::make(ViewOptions options) {
  LTRPlatform platform;
  platform.host = &host;
  platform.bundle = Bundle{"org.lumitrace.Test", resources, false};
  if (!options.collection) platform.dataDirectory = root / "missing";
  LTRGLDevice* device = gpu ? static_cast<LTRGLDevice*>(gpu.get()) : &noContext;
  platform.device = options.gpu ? device : nullptr;
  if (!gpu) {
    platform.makeRenderer = [this](LTRGLDevice*, const std::filesystem::path&) {
      return LTRGL::initForRecording([this](const LTRCommandBuffer& pass) {
        lastTarget = pass.target;
        // Copies the draws, so a test can inspect them after the pass itself is gone.
        lastDraws.assign(pass.draws.begin(), pass.draws.end());
      });
    };
  }
  // Cleared so that a view which makes no surface does not leave the previous view's pointer here.
  surface = nullptr;
  platform.makeSurface = [this](LTRGLDevice*, const LTRRect&) {
    auto made = std::make_unique<FakeSurface>();
    made->drawable = gpu ? &gpu->drawable() : static_cast<LTRDrawable*>(&drawable);
    surface = made.get();
    return made;
  };
  platform.makeCaption = [this] {
    auto made = std::make_unique<FakeCaption>();
    caption = made.get();
    return made;
  };
  platform.workspace = &workspace;
  platform.runSettings = options.runSettings;
  platform.runInBackground = options.runner;
  platform.collectionOpened = options.collectionOpened;
  platform.mediaTime = [this] { return clock; };
  platform.makeSheet = [this](std::shared_ptr<LTRArchive>, const Dictionary& settings,
                              LTRSaveHandler save) {
    auto sheet = std::make_shared<FakeSheet>();
    sheet->settings = settings;
    sheet->save = std::move(save);
    sheets.push_back(sheet);
    return sheet;
  };
  return LTRScreenSaver::initWithFrame(LTRRect{0, 0, 320, 200}, options.preview,
                                       std::move(platform));
}

std::shared_ptr<LTRScreenSaver> SaverTest::make(ViewOptions options, const Dictionary& preview) {
  auto view = make(options);
  view->previewWithSettings(preview);
  return view;
}

void HeldReadings::finish(std::size_t i) {
  // Taken out of the list before it runs, since its completion may start another reading and so
  // change the list. The join makes the work finish before done() runs on the calling thread.
  Reading reading = std::move(held.at(i));
  held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
  std::thread(reading.work).join();
  reading.done();
}

void SaverTest::tick(LTRScreenSaver& view, double seconds, int count) {
  for (int i = 0; i < count; ++i) {
    // The clock moves first, so the frame sees the new time.
    clock += seconds;
    view.animateOneFrame();
  }
}

std::filesystem::path SaverTest::storeFile() const {
  return *LTRSettingsStore::storePath(Bundle{"org.lumitrace.Test", resources, false});
}

Dictionary stillSettings() {
  return {{"show", "all"}, {"shuffle", false}, {"camera", 2}, {"draw", 8}, {"hold", 30}};
}

}  // namespace ltr::test
