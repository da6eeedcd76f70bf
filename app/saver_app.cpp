#include "saver_app.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>
#include <QApplication>
#include <QEventLoop>
#include <QIcon>
#include <QSocketNotifier>
#include <QSurfaceFormat>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arguments.hpp"
#include "background.hpp"
#include "base/command_line.hpp"
#include "inhibit.hpp"
#include "options/options.hpp"
#include "saver/screensaver.hpp"
#include "service.hpp"
#include "sheet.hpp"
#include "surface.hpp"
#include "window.hpp"
#include "workspace.hpp"
#include "xscreensaver_file.hpp"

namespace {

const char* kBundleIdentifier = "org.lumitrace.Lumitrace";
int signalPipe[2] = {-1, -1};

void onSignal(int) {
  char byte = 1;
  // Nothing can be done about a full pipe; one byte is enough to wake us.
  [[maybe_unused]] ssize_t written = write(signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop, so the program exits with 0.
void quitOnSignals(QApplication& app) {
  if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
    char byte;
    while (read(signalPipe[0], &byte, 1) > 0) {
    }
    // exit() rather than quit(): quit asks the windows first, and an
    // embedded one is not asked.
    QCoreApplication::exit(0);
  });
  struct sigaction action = {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

QtMessageHandler qtMessages = nullptr;

// Started outside a login session (a display manager's script, su, ssh)
// there is no XDG_RUNTIME_DIR; Qt picks a folder of its own and would say so
// on every start. Everything else Qt says is passed on.
void quietRuntimeFolder(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) return;
  qtMessages(type, context, text);
}

// Qt aborts the program when no display platform starts. While the
// application is made, the platform's messages are held back; the fatal one
// becomes one line of ours and exit status 1, the others go out once it is
// made.
class PlatformStart {
 public:
  PlatformStart() { previous_ = qInstallMessageHandler(&PlatformStart::hold); }
  ~PlatformStart() {
    qInstallMessageHandler(previous_);
    for (const Held& m : held_) {
      QMessageLogContext context(nullptr, 0, nullptr, m.category.c_str());
      previous_(m.type, context, m.text);
    }
    held_.clear();
  }
  PlatformStart(const PlatformStart&) = delete;
  PlatformStart& operator=(const PlatformStart&) = delete;

 private:
  struct Held {
    QtMsgType type;
    std::string category;
    QString text;
  };

  static void hold(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    std::string_view category = context.category ? context.category : "";
    if (type == QtFatalMsg) {
      std::fprintf(stderr, "lumitrace: %s\n", failure().c_str());
      std::fflush(stderr);
      std::_Exit(1);
    }
    if (category.starts_with("qt.qpa")) {
      held_.push_back({type, std::string(category), text});
    } else {
      previous_(type, context, text);
    }
  }

  static std::string failure() {
    const char* display = std::getenv("DISPLAY");
    for (const Held& m : held_) {
      if (m.text.contains("could not connect to display")) {
        return std::string("cannot open the display \"") + (display ? display : "") +
               "\" (DISPLAY); 'lumitrace render --help' makes pictures without one";
      }
    }
    std::string why = held_.empty() ? "" : held_.back().text.simplified().toStdString();
    return "no display platform could be started" + (why.empty() ? "" : " (" + why + ")");
  }

  static inline QtMessageHandler previous_ = nullptr;
  static inline std::vector<Held> held_;
};

// A host for the options dialog alone: nothing is drawn, nothing ticks.
class IdleHost final : public LTRSaverHost {
 public:
  void setAnimationTimeInterval(double) override {}
  void startAnimation() override {}
  void stopAnimation() override {}
  LTRRect bounds() const override { return {}; }
};

LTRPlatform basePlatform(const SaverArguments& arguments, DesktopWorkspace& workspace) {
  LTRPlatform platform;
  std::filesystem::path resources = saverResources();
  platform.bundle = ltr::Bundle{kBundleIdentifier, resources, false};
  platform.dataDirectory = saverDataDirectory(arguments, resources);
  platform.workspace = &workspace;
  platform.runSettings = arguments.settings;
  return platform;
}

// Besides the caption: which folder was tried and why it is no collection.
void reportCollection(bool opened, const std::string& problem, const SaverArguments& arguments) {
  if (opened) return;
  std::filesystem::path folder = saverDataDirectory(arguments, saverResources());
  std::fprintf(stderr, "lumitrace: %s is not a game collection: %s\n", folder.c_str(),
               problem.c_str());
}

int runConfigure(QApplication& app, const SaverArguments& arguments, DesktopWorkspace& workspace) {
  IdleHost host;
  BackgroundReader reader;
  QEventLoop opening;
  LTRPlatform platform = basePlatform(arguments, workspace);
  platform.host = &host;
  platform.runInBackground = reader.runner();
  platform.makeSheet = OptionsSheet::maker(nullptr);
  platform.collectionOpened = [&](bool opened, const std::string& problem) {
    reportCollection(opened, problem, arguments);
    opening.quit();
  };
  auto view = LTRScreenSaver::initWithFrame(LTRRect{}, false, std::move(platform));
  // No window is up yet: the dialog waits for the collection it offers.
  if (view->collectionPending()) opening.exec();
  if (view->collectionPending()) return 0;  // a signal ended the run meanwhile
  auto sheet = std::dynamic_pointer_cast<OptionsSheet>(view->configureSheet());
  if (!sheet || !sheet->dialog()) {
    std::fprintf(stderr, "lumitrace: the options dialog cannot be made\n");
    return 1;
  }
  QObject::connect(sheet->dialog(), &QDialog::finished, &app, &QCoreApplication::quit);
  sheet->dialog()->show();
  int status = app.exec();
  // Deleted here, not later: no loop is left to run a deleteLater, and the
  // dialog's going waits for its readings, so none is still running as the
  // process exits.
  delete sheet->dialog();
  return status;
}

int runView(QApplication& app, const SaverArguments& arguments, DesktopWorkspace& workspace) {
  bool hack = arguments.mode == SaverArguments::Mode::Hack;
  SaverWindow window(arguments.fps, !hack);
  if (arguments.maxFPS) window.setMaxFrameRate(*arguments.maxFPS);
  if (hack) {
    // XScreenSaver starts its settings preview as --root --window-id W: a
    // window named outright wins over the root.
    unsigned long target = arguments.windowID ? *arguments.windowID : SaverWindow::rootWindowID();
    if (!window.embedInto(target)) {
      std::fprintf(stderr, "lumitrace: cannot draw into X window 0x%lx: no such window\n", target);
      return 1;
    }
  } else {
    window.resize(arguments.preview ? QSize(400, 250) : QSize(1280, 800));
  }
  window.show();  // makes the GL context the view's device

  BackgroundReader reader;
  LTRPlatform platform = basePlatform(arguments, workspace);
  platform.host = &window;
  platform.runInBackground = reader.runner();
  platform.device = window.device();
  platform.makeSurface = window.surfaceMaker();
  platform.makeCaption = window.captionMaker();
  platform.makeSheet = OptionsSheet::maker(&window);
  platform.collectionOpened = [&arguments](bool opened, const std::string& problem) {
    reportCollection(opened, problem, arguments);
  };
  LTRRect frame = window.bounds();
  // The collection opens on a worker: the window shows its background and
  // answers meanwhile, and the show starts once it is open.
  auto view = LTRScreenSaver::initWithFrame(frame, arguments.preview, std::move(platform));
  // The shader is built and its compiler's memory freed; the heap is never
  // trimmed otherwise (main.cpp), so the pages go back before the first draw.
  malloc_trim(0);
  window.setView(view);

  DisplayService service(view);
  service.publish();
  view->startAnimation();
  // A viewer keeps the screen from blanking while the show plays; a hack is
  // the screen saver itself.
  IdleInhibitor inhibitor;
  QTimer playing;
  if (!hack) {
    auto update = [&] {
      const auto& shown = window.view();
      inhibitor.set(shown && shown->running() && shown->player() && !shown->player()->paused());
    };
    QObject::connect(&playing, &QTimer::timeout, &app, update);
    playing.start(500);
    update();
  }
  int status = app.exec();
  playing.stop();
  inhibitor.set(false);
  view->stopAnimation();
  window.setView(nullptr);
  return status;
}

int installIntoXScreenSaver() {
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') {
    std::fprintf(stderr, "lumitrace: HOME is not set to a folder, so ~/.xscreensaver is unknown\n");
    return 1;
  }
  std::filesystem::path file = std::filesystem::path(home) / ".xscreensaver";
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  std::string command = xscreensaverCommand(self, std::getenv("PATH"));
  XScreenSaverInstall done =
      installXScreenSaverProgram(file, "/etc/X11/app-defaults/XScreenSaver", command);
  if (!done.error.empty()) {
    std::fprintf(stderr, "lumitrace: %s\n", done.error.c_str());
    return 1;
  }
  if (done.changed) {
    std::printf(
        "Added \"Lumitrace\" (%s) to the programs in %s; pick it in xscreensaver-settings.\n",
        command.c_str(), file.c_str());
  } else {
    std::printf("%s already runs lumitrace; nothing changed.\n", file.c_str());
  }
  return 0;
}

}  // namespace

int runSaver(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  ParsedArguments parsed = parseSaverArguments(args);
  if (!parsed.arguments) {
    std::fputs(ltr::usageErrorLine("lumitrace", parsed.error).c_str(), stderr);
    return 2;
  }
  const SaverArguments& arguments = *parsed.arguments;
  if (arguments.help) {
    std::fputs(saverUsage().c_str(), stdout);
    return 0;
  }
  if (arguments.version) {
    std::printf("lumitrace %s\n", LUMITRACE_VERSION);
    return 0;
  }
  if (arguments.mode == SaverArguments::Mode::InstallXScreenSaver) return installIntoXScreenSaver();
  if (arguments.mode == SaverArguments::Mode::Hack && !std::getenv("DISPLAY")) {
    std::fprintf(stderr, "lumitrace: hack mode needs an X display and DISPLAY is not set\n");
    return 1;
  }
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") &&
      !std::getenv("QT_QPA_PLATFORM")) {
    std::fprintf(stderr,
                 "lumitrace: no display (DISPLAY and WAYLAND_DISPLAY are unset); "
                 "'lumitrace render --help' makes pictures without one\n");
    return 1;
  }
  if (arguments.mode == SaverArguments::Mode::Hack) qputenv("QT_QPA_PLATFORM", "xcb");
  qtMessages = qInstallMessageHandler(quietRuntimeFolder);
  QSurfaceFormat::setDefaultFormat(SaverSurface::format33());
  int qtArgc = 1;
  std::optional<PlatformStart> starting(std::in_place);
  QApplication app(qtArgc, argv);
  starting.reset();
  QApplication::setApplicationName("lumitrace");
  // The installed desktop entry and icon share the bundle identifier.
  QGuiApplication::setDesktopFileName(kBundleIdentifier);
  QApplication::setWindowIcon(QIcon::fromTheme(kBundleIdentifier));
  quitOnSignals(app);

  DesktopWorkspace workspace(arguments.reduceMotion);
  LTROptions::setReduceMotionProvider([&workspace] { return workspace.reduceMotion(); });
  int status = arguments.mode == SaverArguments::Mode::Configure
                   ? runConfigure(app, arguments, workspace)
                   : runView(app, arguments, workspace);
  LTROptions::setReduceMotionProvider({});
  return status;
}
