#include "saver/screensaver.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>
#include <vector>

#include "settings/store.hpp"

namespace {

constexpr double kMaxStep = 0.12;        // seconds a tick may move the show
constexpr double kCaptionSeconds = 5.0;  // how long a game's introduction lasts

// A caption that only remembers its state, for platforms that show none.
class PlainCaption final : public LTRCaptionLabel {
 public:
  void setText(const std::string&) override {}
  void setHidden(bool hidden) override { hidden_ = hidden; }
  bool isHidden() const override { return hidden_; }
  void setOpacity(double) override {}
  void setFrame(const LTRRect&) override {}
  void setFontSize(double) override {}

 private:
  bool hidden_ = false;
};

std::string_view infoString(const ltr::Dictionary& info, std::string_view key) {
  const std::string* value = ltr::stringMember(info, key);
  return value ? LTRShownPart(*value) : std::string_view();
}

// Appends `text` as one display line: a line or paragraph break inside it
// (a record's info is any JSON string) would push the caption's later lines
// down and out of its three.
void appendOneLine(std::string& line, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      line += ' ';
    } else if (c == 0xC2 && i + 1 < text.size() && text[i + 1] == '\x85') {  // U+0085
      line += ' ';
      i += 1;
    } else if (c == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {  // U+2028, U+2029
      line += ' ';
      i += 2;
    } else {
      line += text[i];
    }
  }
}

// Where the shader lives: inside Data/ when the view is built into the
// program itself, at the top of the resources when it is a loaded module.
std::optional<std::filesystem::path> shaderLocation(const ltr::Bundle& bundle) {
  std::filesystem::path path =
      bundle.isMain ? bundle.resources / "Data" / "Trails.glsl" : bundle.resources / "Trails.glsl";
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return std::nullopt;
  return path;
}

// A narrower choice than the whole collection (a show, a career or an
// import) that the collection could have held. Without a careers index no
// career can be looked up: that is the collection's fault, not the choice's.
bool choosesAShow(LTRArchive& archive, const std::optional<std::string>& show) {
  if (!show || *show == "all") return false;
  return !show->starts_with("career/") || archive.careers();
}

}  // namespace

std::string_view LTRShownPart(std::string_view text) {
  if (text.size() <= LTRMaxShownBytes) return text;
  std::size_t end = LTRMaxShownBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

void LTRBoundStrings(ltr::Dictionary& value) {
  if (value.is_string()) {
    std::string& text = value.get_ref<std::string&>();
    text.resize(LTRShownPart(text).size());
  } else if (value.is_structured()) {
    for (ltr::Dictionary& element : value) LTRBoundStrings(element);
  }
}

double LTRSteadyMediaTime() {
  using Seconds = std::chrono::duration<double>;
  return std::chrono::duration_cast<Seconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

LTRScreenSaver::LTRScreenSaver(LTRPlatform platform, bool isPreview)
    : platform_(std::move(platform)), isPreview_(isPreview) {
  if (!platform_.mediaTime) platform_.mediaTime = LTRSteadyMediaTime;
}

std::shared_ptr<LTRScreenSaver> LTRScreenSaver::initWithFrame(const LTRRect& frame, bool isPreview,
                                                              LTRPlatform platform) {
  if (!platform.host) return nullptr;
  std::shared_ptr<LTRScreenSaver> view(new LTRScreenSaver(std::move(platform), isPreview));
  view->openResources(frame);
  view->interval_ = isPreview ? 1.0 / 15 : 1.0 / 30;
  view->platform_.host->setAnimationTimeInterval(view->interval_);
  if (view->platform_.workspace) {
    std::weak_ptr<LTRScreenSaver> weak = view;
    view->platform_.workspace->setReduceMotionObserver([weak] {
      if (auto alive = weak.lock()) alive->accessibilityChanged();
    });
  }
  view->resetShow();  // put off until the collection is in, when it opens on a worker
  return view;
}

// Collection, renderer, surface and caption, in that order; each step runs
// whether or not the ones before it worked.
void LTRScreenSaver::openResources(const LTRRect& frame) {
  openCollection();
  LTRGLDevice* device = platform_.device;
  std::optional<std::filesystem::path> shader = shaderLocation(platform_.bundle);
  if (device && shader) {
    renderer_ = platform_.makeRenderer ? platform_.makeRenderer(device, *shader)
                                       : LTRGL::initWithDevice(device, *shader);
  }
  if (renderer_ && platform_.makeSurface) {
    surface_ = platform_.makeSurface(device, LTRRect{0, 0, frame.width, frame.height});
    if (surface_) surface_->setDelegate(this);
  }
  if (platform_.makeCaption) caption_ = platform_.makeCaption();
  if (!caption_) caption_ = std::make_unique<PlainCaption>();
  caption_->setText("");
}

// Started first, so that a worker reads Shows.json while the renderer is made.
void LTRScreenSaver::openCollection() {
  std::filesystem::path directory =
      platform_.dataDirectory.value_or(platform_.bundle.resources / "Data");
  if (!platform_.runInBackground) {
    archive_ = LTRArchive::initWithDirectory(directory, &collectionProblem_);
    announceCollection();
    return;
  }
  struct Opening {
    std::shared_ptr<LTRArchive> archive;
    std::string problem;
  };
  auto opening = std::make_shared<Opening>();
  opening_ = true;
  pending_ = true;
  std::weak_ptr<LTRScreenSaver> weak = weak_from_this();
  platform_.runInBackground(
      [opening, directory] {
        opening->archive = LTRArchive::initWithDirectory(directory, &opening->problem);
      },
      [weak, opening] {
        if (auto view = weak.lock())
          view->takeCollection(std::move(opening->archive), std::move(opening->problem));
      });
}

void LTRScreenSaver::takeCollection(std::shared_ptr<LTRArchive> archive, std::string problem) {
  opening_ = false;
  archive_ = std::move(archive);
  collectionProblem_ = archive_ ? std::string() : std::move(problem);
  announceCollection();
  resetShow();
}

void LTRScreenSaver::announceCollection() {
  if (platform_.collectionOpened)
    platform_.collectionOpened(archive_ != nullptr, collectionProblem_);
}

LTRScreenSaver::~LTRScreenSaver() {
  if (platform_.workspace) platform_.workspace->setReduceMotionObserver({});
  if (surface_) surface_->setDelegate(nullptr);
}

double LTRScreenSaver::now() const {
  return platform_.mediaTime();
}

bool LTRScreenSaver::reduceMotion() const {
  return platform_.workspace && platform_.workspace->reduceMotion();
}

bool LTRScreenSaver::stillPictureFinished() const {
  const auto& artwork = player_->current();
  return artwork && player_->elapsed() >= artwork->duration();
}

void LTRScreenSaver::requestDraw() {
  if (surface_) surface_->draw();
}

const ltr::Dictionary& LTRScreenSaver::settings() {
  if (override_) return *override_;
  if (!preferences_) {
    preferences_ = LTRSettingsStore::defaultsForBundle(platform_.bundle);
    for (const auto& [key, value] : platform_.runSettings.items()) (*preferences_)[key] = value;
  }
  return *preferences_;
}

struct LTRScreenSaver::ReadOrder {
  std::optional<std::vector<std::uint64_t>> order;
  bool showNotHeld = false;  // when there is no order: the collection lacks the show
};

LTRScreenSaver::ReadOrder LTRScreenSaver::readOrder(LTRArchive& archive,
                                                    const ltr::ShowSettings& show) {
  ReadOrder read;
  read.order = LTRPlayer::orderFor(archive, show);
  if (!read.order) read.showNotHeld = choosesAShow(archive, show.show);
  return read;
}

void LTRScreenSaver::resetShow() {
  presentedStill_ = false;
  const std::uint64_t reset = ++resets_;
  if (opening_) return;  // the collection's arrival starts the show in effect then
  ltr::ShowSettings show = ltr::showSettings(settings());
  if (!archive_ || !platform_.runInBackground) {
    ReadOrder read = archive_ ? readOrder(*archive_, show) : ReadOrder{};
    showOrder(std::move(show), std::move(read));
    return;
  }
  struct Reading {
    ltr::ShowSettings show;
    ReadOrder read;
  };
  auto reading = std::make_shared<Reading>(Reading{std::move(show), {}});
  pending_ = true;
  std::weak_ptr<LTRScreenSaver> weak = weak_from_this();
  platform_.runInBackground(
      [reading, archive = archive_] { reading->read = readOrder(*archive, reading->show); },
      [weak, reading, reset] {
        auto view = weak.lock();
        if (!view || reset != view->resets_) return;
        view->showOrder(std::move(reading->show), std::move(reading->read));
      });
}

// Makes the player once its order is read: only its first game is read here.
void LTRScreenSaver::showOrder(ltr::ShowSettings show, ReadOrder read) {
  pending_ = false;
  presentedStill_ = false;
  player_ = read.order ? LTRPlayer::initWithOrder(archive_, std::move(show), std::move(*read.order),
                                                  reduceMotion())
                       : nullptr;
  captioned_.reset();
  last_ = now();
  if (player_ && renderer_) {
    updateCaption();
    return;
  }
  caption_->setText(!renderer_                     ? kNoRendererMessage
                    : archive_ && read.showNotHeld ? kShowNotInCollectionMessage
                                                   : kNoCollectionMessage);
  // A message left at the opacity of a fading caption could not be read.
  caption_->setOpacity(1.0);
  caption_->setHidden(false);
}

void LTRScreenSaver::startAnimation() {
  if (running_) return;
  running_ = true;
  presentedStill_ = false;
  last_ = now();
  platform_.host->startAnimation();
  requestDraw();
}

void LTRScreenSaver::stopAnimation() {
  running_ = false;
  platform_.host->stopAnimation();
  if (surface_) surface_->releaseDrawables();
}

void LTRScreenSaver::animateOneFrame() {
  if (!running_ || !player_ || !renderer_) return;
  double time = now();
  double step = time - last_;
  last_ = time;
  bool draw = std::exchange(drawPending_, false);
  if (!player_->paused()) {
    player_->advance(std::min(step, kMaxStep));
    updateCaption();
    draw = draw || !(presentedStill_ && stillPictureFinished());
  }
  if (draw) requestDraw();
}

void LTRScreenSaver::drawInSurface(LTRSurface& surface) {
  if (!player_ || !renderer_ || !running_ || !surface.inWindow() || surface.bounds().empty())
    return;
  LTRDrawable* drawable = surface.currentDrawable();
  if (!drawable) return;
  std::unique_ptr<LTRCommandBuffer> commands =
      renderer_->render(player_->scene(), drawable->framebuffer());
  if (!commands) return;
  commands->presentDrawable(*drawable);
  commands->commit();
  ++frames_;
  // Only a finished picture that holds still lets the tick skip redrawing.
  if (player_->camera() == ltr::Camera::Still || player_->inspecting()) {
    presentedStill_ = stillPictureFinished();
  } else {
    presentedStill_ = false;
  }
}

void LTRScreenSaver::drawableSizeWillChange(LTRSurface& surface, int, int) {
  presentedStill_ = false;
  // The tick draws nothing while paused, so a paused picture is redrawn here.
  if (running_ && player_ && player_->paused()) surface.draw();
}

void LTRScreenSaver::accessibilityChanged() {
  if (player_) player_->reduceMotion(reduceMotion());
  presentedStill_ = false;
  if (running_) requestDraw();
}

void LTRScreenSaver::updateCaption() {
  if (!player_ || !renderer_) return;
  double elapsed = player_->elapsed();
  bool hidden = true;
  if (!isPreview_ && player_->settings().captions) {
    hidden = elapsed > kCaptionSeconds;
  }
  caption_->setHidden(hidden);
  if (hidden) return;
  const auto& artwork = player_->current();
  std::shared_ptr<const LTRGame> game = artwork ? artwork->game() : nullptr;
  // The lines are made once per game, not on every tick of its introduction.
  if (!captioned_ || game != captioned_) {
    static const ltr::Dictionary none;
    const ltr::Dictionary& info = game ? game->info() : none;
    std::string text;
    appendOneLine(text, infoString(info, "players"));
    for (const char* key : {"event", "source"}) appendOneLine(text += '\n', infoString(info, key));
    caption_->setText(text);
    captioned_ = game;
  }
  caption_->setOpacity(std::min(kCaptionSeconds - elapsed, 1.0));
}

void LTRScreenSaver::layout() {
  LTRRect bounds = platform_.host->bounds();
  double width = bounds.width, height = bounds.height;
  double size = std::max(std::min(width / 65, 22.0), 11.0);
  caption_->setFrame(LTRRect{0.05 * width, 0.04 * height, 0.9 * width, 4.4 * size});
  caption_->setFontSize(size);
}

std::shared_ptr<LTRSheet> LTRScreenSaver::configureSheet() {
  if (sheet_ && sheet_->attached()) return sheet_;
  // A sheet made before the collection is open would offer none of its shows
  // and save the first item in place of the stored one.
  if (!platform_.makeSheet || opening_) return sheet_;
  std::weak_ptr<LTRScreenSaver> weak = weak_from_this();
  sheet_ = platform_.makeSheet(archive_, settings(), [weak](const ltr::Dictionary& saved) {
    if (auto view = weak.lock()) view->applySettings(saved);
  });
  return sheet_;
}

// The sheet shows the settings in effect, the run's own among them. What the
// user left as the run gave it is stored as it was stored before; what the
// user changed is stored and is no longer the run's.
void LTRScreenSaver::applySettings(const ltr::Dictionary& saved) {
  if (override_) {
    override_ = saved;
  } else {
    ltr::Dictionary stored = saved;
    ltr::Dictionary& run = platform_.runSettings;
    if (!run.empty()) {
      ltr::Dictionary before = LTRSettingsStore::defaultsForBundle(platform_.bundle);
      for (auto it = run.begin(); it != run.end();) {
        const ltr::Dictionary* now = ltr::member(saved, it.key());
        if (now && *now == it.value()) {
          const ltr::Dictionary* kept = ltr::member(before, it.key());
          if (kept) stored[it.key()] = *kept;
          ++it;
        } else {
          it = run.erase(it);
        }
      }
    }
    LTRSettingsStore::save(stored, platform_.bundle);
    preferences_ = saved;
  }
  resetShow();
}
