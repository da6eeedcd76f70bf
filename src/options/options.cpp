/*
 * Builds the settings page and turns its controls back into a settings dictionary when the user
 * saves. Two things arrive late: the careers index, read on a thread, and the stored import,
 * counted by its panel; until then currentSettings reports the stored choice instead of the item
 * the menu shows. The careers reading ends in takeCareers, which restores the stored career and
 * feeds a waiting picker. The picker shares a stack with the page and reports through
 * finishCareer, which brings the page back.
 */
#include "options/options.hpp"

#include <cstdlib>
#include <string_view>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QThread>

#include "collection/archive.hpp"
#include "collection/careers.hpp"
#include "options/choices.hpp"
#include "options/controls.hpp"
#include "options/import.hpp"
#include "options/picker.hpp"
#include "settings/table.hpp"

using namespace ltr::options;

namespace {

constexpr int Width = 492;
constexpr int Height = 565;

// Here y counts upwards from the bottom edge: the title at 519 is near the top of the 565 high
// page, the Save button at 16 near its foot.
QRect frame(int x, int y, int width, int height) {
  return flipped(x, y, width, height, Height);
}

// One provider for the whole process, made at first use. It is returned by reference so that
// setReduceMotionProvider can replace it in place.
std::function<bool()>& reduceMotionProvider() {
  static std::function<bool()> provider;
  return provider;
}

// An installed provider decides alone, and the environment is looked at only without one. Only the
// exact text "1" turns it on; "true" or an unset variable gives false.
bool reduceMotion() {
  if (const auto& provider = reduceMotionProvider()) return provider();
  const char* value = std::getenv("LUMITRACE_REDUCE_MOTION");
  return value && std::string_view(value) == "1";
}

// A missing key gives a shared empty dictionary, so callers can pass the result straight on.
// Otherwise the reference points into `settings` and lasts no longer than that does.
const ltr::Dictionary& entryOr(const ltr::Dictionary& settings, const char* key) {
  static const ltr::Dictionary none;
  const ltr::Dictionary* value = ltr::member(settings, key);
  return value ? *value : none;
}

}  // namespace

LTROptions* LTROptions::initWithArchive(std::shared_ptr<LTRArchive> archive,
                                        const ltr::Dictionary& settings, Save save,
                                        QWidget* parent) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
  auto* sheet = new LTROptions(std::move(archive), std::move(save), parent);
  // The controls are made in a second step, after the constructor has set up the stack and the
  // page they are placed on.
  sheet->build(settings);
  return sheet;
}

ltr::Dictionary LTROptions::defaultsForBundle(const ltr::Bundle& bundle) {
  return LTRSettingsStore::defaultsForBundle(bundle);
}

void LTROptions::save(const ltr::Dictionary& settings, const ltr::Bundle& bundle) {
  LTRSettingsStore::save(settings, bundle);
}

void LTROptions::setReduceMotionProvider(std::function<bool()> provider) {
  reduceMotionProvider() = std::move(provider);
}

LTROptions::LTROptions(std::shared_ptr<LTRArchive> archive, Save save, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      archive_(std::move(archive)),
      save_(std::move(save)) {
  setWindowTitle(QStringLiteral("Lumitrace"));
  if (parent) setWindowModality(Qt::WindowModal);
  setFixedSize(Width, Height);
  pages_ = new QStackedLayout(this);
  pages_->setContentsMargins(0, 0, 0, 0);
  page_ = new QWidget(this);
  page_->setFixedSize(Width, Height);
  pages_->addWidget(page_);
}

// The order matters: the import panel needs the Collection menu, the tab order in addButtons needs
// the panel's buttons, and readCareers copies the storedCareer_ that addCollection sets.
void LTROptions::build(const ltr::Dictionary& settings) {
  auto* title = new QLabel(QStringLiteral("Exhibition"), page_);
  setFontSize(title, 22, true);
  title->adjustSize();
  // Sized to fit with its bottom-left corner kept where the frame puts it.
  title->move(frame(26, 519, title->width(), title->height()).topLeft());

  addCollection(settings);

  camera_ = menu("camera", 372, settings);
  if (reduceMotion()) {
    camera_->setCurrentIndex(2);  // Still
    // Being disabled also makes applyShow pass this menu over, so an imported show cannot bring
    // the movement back.
    camera_->setEnabled(false);
    camera_->setToolTip(qstr(ReduceMotionTip));
  }
  draw_ = menu("draw", 333, settings);
  hold_ = menu("hold", 294, settings);
  geometry_ = menu("shape", 255, settings);
  style_ = menu("style", 216, settings);

  shuffle_ = check("shuffle", QStringLiteral("Shuffle games"), 176,
                   ltr::boolValue(entryOr(settings, "shuffle")).value_or(false));
  captions_ = check("captions", QStringLiteral("Introduce each game"), 146,
                    ltr::boolValue(entryOr(settings, "captions")).value_or(false));

  QPointer<LTROptions> self(this);
  importPanel_ = new LTRImport(
      archive_, show_, settings,
      [self](const ltr::Dictionary& show) {
        if (self) self->applyShow(show);
      },
      page_);
  importPanel_->setGeometry(frame(22, 445, 448, 65));

  addButtons();
  if (archive_) readCareers();
}

QComboBox* LTROptions::menu(const char* key, int y, const ltr::Dictionary& settings) {
  const ltr::Setting& setting = settingFor(key);
  auto* label = new QLabel(qstr(setting.row), page_);
  label->setGeometry(frame(26, y, 116, 22));

  auto* menu = new QComboBox(page_);
  menu->setObjectName(key);
  menu->setGeometry(frame(144, y - 1, 320, 28));
  menu->setAccessibleName(qstr(setting.row));
  label->setBuddy(menu);
  if (setting.key == "show") {
    std::uint64_t count = archive_ ? archive_->count() : 0;
    static const std::vector<ltr::Dictionary> noShows;
    for (const Choice& c : collectionChoices(count, archive_ ? archive_->shows() : noShows))
      addChoice(menu, c);
  } else {
    for (const Choice& c : menuChoices(setting.items)) addChoice(menu, c);
  }
  // findValue gives a negative index for a value without an item, and the first item is then
  // shown. For a stored career that is only a stopgap, which storedCareer_ covers until the
  // careers are read.
  menu->setCurrentIndex(std::max(0, findValue(menu, entryOr(settings, key))));
  return menu;
}

void LTROptions::addCollection(const ltr::Dictionary& settings) {
  show_ = menu("show", 411, settings);
  // activated comes only from the user's own choice, not from setCurrentIndex, so restoring an
  // item in code leaves the stored shuffle alone.
  connect(show_, &QComboBox::activated, this, &LTROptions::showChanged);

  const std::string* show = ltr::stringMember(settings, "show");
  // A career key that is already in the menu was selected by menu() and needs no waiting. Without
  // an archive there is no index that could supply its title.
  if (show && show->starts_with("career/") && findValue(show_, *show) < 0 && archive_) {
    storedCareer_ = *show;
    // Connected after the menu has its first selection, so that selection does not clear the key.
    // Any later change of item, by the user or in code, gives the stored career up.
    connect(show_, &QComboBox::currentIndexChanged, this, [this] { storedCareer_.clear(); });
  }
}

// The reader thread fills this and the dialog looks at it only after the thread has ended, so it
// needs no lock.
struct LTROptions::CareersRead {
  std::shared_ptr<LTRCareers> careers;
  std::optional<ltr::Dictionary> stored;  // the stored career's entry, when it has one
};

void LTROptions::readCareers() {
  auto read = careersRead_ = std::make_shared<CareersRead>();
  // careers() opens under a lock, and careerForKey guards what it parses.
  QThread* reader = QThread::create([read, archive = archive_, key = storedCareer_] {
    read->careers = archive->careers();
    if (!read->careers || key.empty()) return;
    // The entry is copied, so it does not depend on how long the index keeps it.
    if (const ltr::Dictionary* career = read->careers->careerForKey(key)) read->stored = *career;
  });
  reader->setParent(this);
  // With the dialog as context, the lambda runs through the event loop on the dialog's thread,
  // where menus may be touched.
  connect(reader, &QThread::finished, this, [this, reader] {
    reader->deleteLater();
    takeCareers();
  });
  careersReader_ = reader;
  reader->start();
}

LTROptions::~LTROptions() {
  // The reader is a child of the dialog and is destroyed with it, and Qt aborts the program when a
  // QThread is destroyed while running.
  if (careersReader_) careersReader_->wait();
}

void LTROptions::takeCareers() {
  if (!careersRead_) return;  // taken already
  // Moving the pointer out marks the reading as taken. With careers_ still empty afterwards,
  // findPlayer knows that it may start another.
  std::shared_ptr<CareersRead> read = std::move(careersRead_);
  careers_ = read->careers;
  // The stored career is gone when the user chose another item meanwhile.
  if (!storedCareer_.empty()) {
    // Cleared even when the key led to no career: from here on currentSettings goes by the item
    // the menu shows.
    storedCareer_.clear();
    // The stored shuffle stands: the rule has no say here.
    if (read->stored) addCareer(*read->stored);
  }
  // A picker opened after the reading got the careers in its constructor; only one opened during
  // it is waiting.
  if (picker_ && picker_->awaitingCareers()) picker_->takeCareers(careers_);
}

// wait() returns before the queued finished signal is handled, so the result is taken here by
// hand. The signal then arrives to find careersRead_ empty and does nothing more than delete the
// thread.
void LTROptions::finishReading() {
  if (careersReader_) careersReader_->wait();
  takeCareers();
  importPanel_->finishCounting();
}

QCheckBox* LTROptions::check(const char* name, const QString& title, int y, bool on) {
  auto* box = new QCheckBox(title, page_);
  box->setObjectName(name);
  box->setGeometry(frame(146, y, 322, 23));
  box->setChecked(on);
  return box;
}

void LTROptions::addButtons() {
  auto* find = new QPushButton(QStringLiteral("Find Player…"), page_);
  find->setObjectName("findPlayer");
  find->setGeometry(frame(334, 471, 136, 34));
  // A push button in a dialog would otherwise become the default when focused and take Return away
  // from Save.
  find->setAutoDefault(false);
  connect(find, &QPushButton::clicked, this, &LTROptions::findPlayer);

  auto* credits = new QLabel(qstr(creditsLine(collectionSources(archive_.get()))), page_);
  credits->setObjectName("credits");
  credits->setGeometry(frame(26, 64, 440, 62));
  credits->setWordWrap(true);
  credits->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setFontSize(credits, 11);
  setSecondaryText(credits);

  auto* cancel = new QPushButton(QStringLiteral("Cancel"), page_);
  cancel->setObjectName("cancel");
  cancel->setGeometry(frame(262, 16, 100, 34));
  cancel->setAutoDefault(false);
  connect(cancel, &QPushButton::clicked, this, &LTROptions::cancel);
  auto* save = saveButton_ = new QPushButton(QStringLiteral("Save"), page_);
  save->setObjectName("save");
  save->setGeometry(frame(370, 16, 100, 34));
  save->setDefault(true);  // Return; Escape is the dialog's own Cancel
  connect(save, &QPushButton::clicked, this, &LTROptions::accept);

  // Top to bottom, as the page reads, rather than in the order of making.
  QWidget* order[] = {importPanel_->importButton(),
                      importPanel_->removeButton(),
                      find,
                      show_,
                      camera_,
                      draw_,
                      hold_,
                      geometry_,
                      style_,
                      shuffle_,
                      captions_,
                      cancel,
                      save};
  // Each call links one neighbouring pair, so the 13 widgets take 12 calls, and each call relies
  // on the link made before it.
  for (std::size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

QWidget* LTROptions::sheetParent() const {
  if (!isVisible() || !parentWidget()) return nullptr;
  return parentWidget()->window();
}

void LTROptions::selectCareer(const ltr::Dictionary* career) {
  // Checked before addCareer, which would return quietly on a missing key and leave showChanged to
  // reset the shuffle although nothing new was chosen.
  if (!career || !ltr::stringMember(*career, "key")) return;
  addCareer(*career);
  // addCareer selects in code, which sends no activated signal, so the shuffle rule is applied by
  // hand.
  showChanged();
}

// The menu holds at most one career added this way. With A added before, choosing B removes A's
// item and adds B's; choosing a career that already has an item only selects it and leaves
// extraCareer_ as it was.
void LTROptions::addCareer(const ltr::Dictionary& career) {
  const std::string* key = ltr::stringMember(career, "key");
  if (!key) return;
  if (findValue(show_, *key) < 0) {
    if (!extraCareer_.empty()) {
      int old = findValue(show_, extraCareer_);
      if (old >= 0) show_->removeItem(old);
    }
    extraCareer_ = *key;
    addChoice(show_, {careerTitle(career), *key});
  }
  // Looked up again because removing and adding items shifts positions.
  show_->setCurrentIndex(findValue(show_, *key));
}

void LTROptions::findPlayer() {
  if (picker_) return;
  // A Careers.json that could not be opened is tried again at each use.
  if (archive_ && !careers_ && !careersRead_) readCareers();
  QPointer<LTROptions> self(this);
  picker_ = new LTRCareerPicker(
      page_->size(), careers_,
      [self](const ltr::Dictionary* career) {
        if (self) self->finishCareer(career);
      },
      this);
  // This must come before control returns to the event loop, since takeCareers serves only a
  // picker that is marked as waiting.
  if (careersRead_) picker_->awaitCareers();  // its list comes with the careers
  pages_->addWidget(picker_);
  pages_->setCurrentWidget(picker_);
  picker_->focusSearch();
}

void LTROptions::finishCareer(const ltr::Dictionary* career) {
  if (picker_) {
    pages_->removeWidget(picker_);
    picker_->hide();
    picker_->deleteLater();  // it is still on the stack that called us
    picker_ = nullptr;
  }
  pages_->setCurrentWidget(page_);
  saveButton_->setDefault(true);  // the picker's Use Career took over Return
  // The picker is only scheduled for deletion, so the career it handed over can still be read
  // here. After Back it is nullptr, and both the menu and the shuffle stay as they were.
  selectCareer(career);
  show_->setFocus(Qt::OtherFocusReason);
}

void LTROptions::showChanged() {
  // The shuffle box is made after the Collection menu, hence the test.
  if (shuffle_) shuffle_->setChecked(shuffleForCollectionItem(show_->currentIndex()));
}

void LTROptions::applyShow(const ltr::Dictionary& show) {
  // Shuffling is taken from each show, and one that says nothing about it turns the box off.
  shuffle_->setChecked(ltr::boolValue(entryOr(show, "shuffle")).value_or(false));
  if (!ltr::member(show, "camera")) return;  // the file carried no presentation
  if (auto captions = ltr::boolValue(entryOr(show, "captions"))) captions_->setChecked(*captions);
  const std::pair<const char*, QComboBox*> menus[] = {{"camera", camera_},
                                                      {"draw", draw_},
                                                      {"hold", hold_},
                                                      {"style", style_},
                                                      {"shape", geometry_}};
  for (auto [key, menu] : menus) {
    int index = findValue(menu, entryOr(show, key));
    // A value without an item leaves its menu unchanged, as does a disabled menu, such as the
    // camera under reduced motion.
    if (menu->isEnabled() && index >= 0) menu->setCurrentIndex(index);
  }
}

bool LTROptions::loadShowData(std::optional<std::span<const std::uint8_t>> data) {
  return importPanel_->loadShowData(data);
}

// The two pending choices come before the menu's own data, because the menu shows a different item
// until they are resolved. The import is handed on even when another collection is chosen, so it
// is not lost by saving.
ltr::Dictionary LTROptions::currentSettings() const {
  SheetState state;
  if (!storedCareer_.empty())
    state.show = storedCareer_;
  else if (importPanel_->choosesStoredImport())
    state.show = "custom";
  else
    state.show = show_->currentData().toString().toStdString();
  state.camera = camera_->currentData().toLongLong();
  state.draw = draw_->currentData().toLongLong();
  state.hold = hold_->currentData().toLongLong();
  state.style = style_->currentData().toLongLong();
  state.shape = geometry_->currentData().toLongLong();
  state.captions = captions_->isChecked();
  state.shuffle = shuffle_->isChecked();
  state.custom = importPanel_->selection();
  return savedSettings(state);
}

void LTROptions::accept() {
  ltr::Dictionary settings = currentSettings();
  // The settings are a local copy and the guard notices a deleted dialog, so no member is touched
  // after the handler has destroyed it.
  QPointer<LTROptions> self(this);
  if (save_) save_(settings);
  if (self) QDialog::accept();  // the handler may have let the dialog go
}

void LTROptions::cancel() {
  reject();
}

void LTROptions::keyPressEvent(QKeyEvent* event) {
  // While the picker is shown, Return and Escape are its own, wherever the focus is.
  if (picker_ && picker_->keyEquivalent(event->key())) return event->accept();
  QDialog::keyPressEvent(event);
}
