/*
 * Runs the panel that brings a show file into the Collection menu and takes it out again. A file
 * is read and its games counted on a worker thread; the result returns to the panel's thread,
 * where takeShow and takeSelection replace the earlier import, add the menu item and set the
 * status. An import stored in the settings is counted the same way but may be overtaken, so it
 * waits in stored_ until takeCount claims it or remove drops it. Workers write only to shared
 * results, which the panel reads once they have finished.
 */
#include "options/import.hpp"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QPushButton>
#include <QThread>

#include "collection/archive.hpp"
#include "options/choices.hpp"
#include "options/controls.hpp"
#include "settings/settings.hpp"
#include "settings/show.hpp"

using namespace ltr::options;

namespace {
constexpr int PanelHeight = 65;
// The data of the imported show's menu item, by which remove finds it again.
const QString Custom = QStringLiteral("custom");
}  // namespace

LTRImport::LTRImport(std::shared_ptr<LTRArchive> archive, QComboBox* menu,
                     const ltr::Dictionary& settings, Apply apply, QWidget* parent)
    : QWidget(parent), archive_(std::move(archive)), menu_(menu), apply_(std::move(apply)) {
  setObjectName("importPanel");
  resize(448, PanelHeight);

  import_ = new QPushButton(QStringLiteral("Import Show…"), this);
  import_->setObjectName("import");
  // Measured from the bottom: the top edge lands at 65 - 26 - 34 = 5.
  import_->setGeometry(flipped(0, 26, 148, 34, PanelHeight));
  import_->setAutoDefault(false);
  connect(import_, &QPushButton::clicked, this, &LTRImport::choose);

  remove_ = new QPushButton(QStringLiteral("Remove Import"), this);
  remove_->setObjectName("remove");
  remove_->setGeometry(flipped(150, 26, 154, 34, PanelHeight));
  remove_->setAutoDefault(false);
  remove_->setEnabled(false);
  connect(remove_, &QPushButton::clicked, this, &LTRImport::remove);

  status_ = new ElidedLabel(this);
  status_->setObjectName("status");
  status_->setGeometry(flipped(4, 0, 440, 22, PanelHeight));
  setFontSize(status_, 12);
  setSecondaryText(status_);
  setStatus(ImportPrompt, false);

  const ltr::Dictionary* custom = ltr::member(settings, "custom");
  if (custom && ltr::isWellFormedCustom(*custom)) {
    const std::string* show = ltr::stringMember(settings, "show");
    countStored(*custom, show && *show == "custom");
  }
}

void LTRImport::countStored(const ltr::Dictionary& custom, bool select) {
  if (!archive_) {
    // With no archive nothing can be found, so the count of 0 leads straight to the status for no
    // games.
    takeSelection(custom, select, 0);
    return;
  }
  stored_ = custom;
  storedChosen_ = select;
  // A menu change during the count means another choice was made, so the late result adds its item
  // without selecting it.
  if (menu_)
    connect(menu_, &QComboBox::currentIndexChanged, this, [this] { storedChosen_ = false; });
  // Shared with the worker, so the number has a place to live whichever side ends first.
  counted_ = std::make_shared<std::uint64_t>(0);
  // indicesForIDs only reads files and fields fixed at opening: safe beside this thread.
  QThread* counter = QThread::create([count = counted_, archive = archive_, ids = custom["ids"]] {
    *count = archive->indicesForIDs(ids).size();
  });
  counter->setParent(this);
  connect(counter, &QThread::finished, this, [this, counter] {
    std::erase(readers_, QPointer<QThread>(counter));
    counter->deleteLater();
    takeCount();
  });
  counter_ = counter;
  readers_.push_back(counter);
  counter->start();
}

// Blocks until the stored import is counted, then takes it at once. The finished signal still
// arrives later, but its takeCount finds stored_ empty and does nothing.
void LTRImport::finishCounting() {
  if (counter_) counter_->wait();
  takeCount();
}

void LTRImport::takeCount() {
  // Gone when taken already, or when another import took its place.
  if (!stored_) return;
  // Moved to a local first, because takeSelection calls remove, which resets stored_ while the
  // dictionary is still being read.
  ltr::Dictionary custom = std::move(*stored_);
  stored_.reset();
  takeSelection(custom, storedChosen_, *counted_);
}

// The counter is a child of this panel and is deleted after this body; Qt aborts when a QThread is
// destroyed while running.
LTRImport::~LTRImport() {
  for (const auto& reader : readers_)
    if (reader) reader->wait();
}

// Counts on the calling thread, so it returns only when the whole list of ids has been looked up.
bool LTRImport::setSelection(const ltr::Dictionary& custom, bool select) {
  if (!ltr::isWellFormedCustom(custom)) return false;
  std::uint64_t found = archive_ ? archive_->indicesForIDs(custom["ids"]).size() : 0;
  return takeSelection(custom, select, found);
}

bool LTRImport::takeSelection(const ltr::Dictionary& custom, bool select, std::uint64_t found) {
  if (!ltr::isWellFormedCustom(custom)) return false;
  const ltr::Dictionary& ids = custom["ids"];
  // Returning before remove leaves an earlier import in force when the new one has no games here.
  if (found == 0) {
    status_->setFullText(qstr(ImportNoGames));  // the tooltip stays as it was
    return false;
  }
  // Must come before the new selection is stored, since it clears selection_, disables the button
  // and sets its own status.
  remove();
  selection_ = custom;
  remove_->setEnabled(true);
  const std::string& name = custom["name"].get_ref<const std::string&>();
  if (menu_) {
    menu_->addItem(qstr(importTitle(name, found)), Custom);
    if (select) menu_->setCurrentIndex(menu_->count() - 1);  // no action: not the user's pick
  }
  setStatus(importStatus(found, ids.size(), name), true);
  return true;
}

void LTRImport::remove() {
  if (menu_) {
    int index = menu_->findData(Custom);
    if (index >= 0) {
      if (index == menu_->currentIndex()) {
        // setCurrentIndex does not emit activated, which Qt keeps for the user's own picks, so it
        // is emitted by hand.
        menu_->setCurrentIndex(0);
        emit menu_->activated(0);  // the dialog reacts as to the user's own choice
      }
      // Handlers of activated have just run and may have changed the menu, so the menu and the
      // item's position are looked up afresh.
      if (menu_ && (index = menu_->findData(Custom)) >= 0) menu_->removeItem(index);
    }
  }
  selection_.reset();
  // Drops a stored import still being counted, so its result cannot bring back what was just
  // removed or replaced.
  stored_.reset();
  remove_->setEnabled(false);
  setStatus(ImportRemoved, false);
}

bool LTRImport::loadShowData(std::optional<std::span<const std::uint8_t>> data) {
  std::optional<ltr::Dictionary> show = LTRReadShow(data);
  std::uint64_t found =
      show && archive_ ? archive_->indicesForIDs((*show)["custom"]["ids"]).size() : 0;
  return takeShow(show, found);
}

bool LTRImport::takeShow(const std::optional<ltr::Dictionary>& show, std::uint64_t found) {
  if (!show) {
    setStatus(ImportInvalid, false);
    return false;
  }
  // The settings are applied only once the import is in place; a show without available games
  // changes none of them.
  if (!takeSelection((*show)["custom"], true, found)) return false;
  if (apply_) apply_(*show);
  return true;
}

void LTRImport::importInBackground(const std::filesystem::path& path) {
  struct Reading {
    std::optional<ltr::Dictionary> show;
    std::uint64_t found = 0;
  };
  // The worker fills this in and the panel reads it only after finished, so it needs no lock.
  auto reading = std::make_shared<Reading>();
  // indicesForIDs only reads files and fields fixed at opening: safe beside this thread.
  QThread* reader = QThread::create([reading, archive = archive_, path] {
    std::optional<ltr::Bytes> bytes = ltr::readFile(path, ShowReadLimit);
    if (bytes) reading->show = LTRReadShow(std::span<const std::uint8_t>(*bytes));
    if (reading->show && archive)
      reading->found = archive->indicesForIDs((*reading->show)["custom"]["ids"]).size();
  });
  // Numbers the readings so that only the latest counts: if file 1 finishes after file 2 was
  // picked, readings_ is 2 and its result is dropped.
  const std::uint64_t number = ++readings_;
  // Queued to this panel's thread; dropped when the panel is gone.
  connect(reader, &QThread::finished, this, [this, reader, reading, number] {
    std::erase(readers_, QPointer<QThread>(reader));
    reader->deleteLater();
    if (number == readings_) takeShow(reading->show, reading->found);
  });
  readers_.push_back(reader);
  reader->start();
}

// Does the work of importInBackground on the calling thread and reports whether the show was
// taken.
bool LTRImport::importFile(const std::filesystem::path& path) {
  std::optional<ltr::Bytes> bytes = ltr::readFile(path, ShowReadLimit);
  if (!bytes) return loadShowData(std::nullopt);
  return loadShowData(std::span<const std::uint8_t>(*bytes));
}

void LTRImport::choose() {
  auto* dialog = new QFileDialog(window(), QStringLiteral("Import Show"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setNameFilter(QStringLiteral("JSON files (*.json)"));
  dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Import"));
  // The dialog belongs to the window, not to this panel, so the handler checks that the panel
  // still exists.
  QPointer<LTRImport> self(this);
  connect(dialog, &QFileDialog::finished, this, [self, dialog](int result) {
    if (!self || result != QDialog::Accepted) return;
    QStringList files = dialog->selectedFiles();
    if (files.isEmpty()) return;
    self->importInBackground(std::filesystem::path(QFile::encodeName(files.front()).toStdString()));
  });
  // Returns at once; the choice arrives later through finished.
  dialog->open();
}

QString LTRImport::statusText() const {
  return status_->fullText();
}
QString LTRImport::statusToolTip() const {
  return status_->toolTip();
}

// Passing false also clears the tooltip, so one from an earlier import does not outlive its
// status.
void LTRImport::setStatus(std::string_view text, bool asToolTip) {
  status_->setFullText(qstr(text));
  status_->setToolTip(asToolTip ? qstr(text) : QString());
}
