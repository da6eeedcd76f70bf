#pragma once
// The options dialog: one page of controls for everything the settings
// dictionary holds, shown as a sheet (window-modal) on the saver's window or
// alone. It reads the settings it was opened with and changes nothing until
// Save, which hands a fresh dictionary to its save handler. The career picker
// replaces the page while the user looks for a player; the import panel on
// the page adds an imported show to the Collection menu.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <QDialog>
#include <QPointer>

#include "base/dictionary.hpp"
#include "settings/store.hpp"

class QCheckBox;
class QComboBox;
class QPushButton;
class QStackedLayout;
class QThread;
class LTRArchive;
class LTRCareerPicker;
class LTRCareers;
class LTRImport;

class LTROptions : public QDialog {
  Q_OBJECT

 public:
  using Save = std::function<void(const ltr::Dictionary&)>;

  // The dialog for `settings`, window-modal on `parent` when one is given.
  // nullptr when no window can be made (no QApplication). An empty archive
  // counts as an empty collection.
  static LTROptions* initWithArchive(std::shared_ptr<LTRArchive> archive,
                                     const ltr::Dictionary& settings, Save save,
                                     QWidget* parent = nullptr);

  // Waits for the careers still being read: the reading holds the archive.
  ~LTROptions() override;

  // The settings store, for callers that hold the dialog class only.
  static ltr::Dictionary defaultsForBundle(const ltr::Bundle& bundle);
  static void save(const ltr::Dictionary& settings, const ltr::Bundle& bundle);

  // Whether the desktop asks for reduced motion; the app installs the real
  // query. The default reads LUMITRACE_REDUCE_MOTION ("1" is on). An empty
  // function restores the default.
  static void setReduceMotionProvider(std::function<bool()> provider);

  // The window this dialog is shown on as a sheet, or nullptr when it is
  // hidden or stands alone.
  QWidget* sheetParent() const;

  // Adds a career to the Collection menu (replacing the career added before)
  // and selects it; nullptr does nothing.
  void selectCareer(const ltr::Dictionary* career);
  // Where the career picker hands its result: the page comes back first.
  void finishCareer(const ltr::Dictionary* career);
  // Takes over an imported show's shuffling and, when it has one, its
  // presentation; the Collection menu is left alone.
  void applyShow(const ltr::Dictionary& show);
  // Forwards to the import panel.
  bool loadShowData(std::optional<std::span<const std::uint8_t>> data);

  // Waits for the stored import's count and the careers (with the stored
  // career) still being read, and takes them now, as their arrival does.
  void finishReading();

  // The settings Save would hand over now.
  ltr::Dictionary currentSettings() const;

  LTRImport* importPanel() const { return importPanel_; }
  LTRCareerPicker* picker() const { return picker_; }  // while it is shown
  const std::string& extraCareer() const { return extraCareer_; }

 public slots:
  // "Find Player…": the picker replaces the page, every control keeping its state.
  void findPlayer();
  // The Collection menu's action: the shuffle rule.
  void showChanged();
  // "Save": hands the settings to the save handler, then ends with 1.
  void accept() override;
  // "Cancel": ends with 0 and saves nothing.
  void cancel();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  LTROptions(std::shared_ptr<LTRArchive> archive, Save save, QWidget* parent);

  void build(const ltr::Dictionary& settings);
  QComboBox* menu(const char* key, int y, const ltr::Dictionary& settings);
  QCheckBox* check(const char* name, const QString& title, int y, bool on);
  void addCollection(const ltr::Dictionary& settings);
  void addButtons();
  // Adds a career's item and chooses it, leaving the shuffle as it is.
  void addCareer(const ltr::Dictionary& career);
  // Opens the careers index (and reads the stored career) on a thread.
  void readCareers();
  // The reading's result: the stored career's item, the picker's list.
  void takeCareers();

  std::shared_ptr<LTRArchive> archive_;
  Save save_;
  QStackedLayout* pages_ = nullptr;
  QWidget* page_ = nullptr;  // the settings page; kept while the picker is shown
  QComboBox* show_ = nullptr;
  QComboBox* camera_ = nullptr;
  QComboBox* draw_ = nullptr;
  QComboBox* hold_ = nullptr;
  QComboBox* style_ = nullptr;
  QComboBox* geometry_ = nullptr;
  QCheckBox* shuffle_ = nullptr;
  QCheckBox* captions_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  LTRImport* importPanel_ = nullptr;
  QPointer<LTRCareerPicker> picker_;
  std::string extraCareer_;
  // The stored career while Careers.json is opened on a thread: Save keeps
  // it while nothing else is chosen.
  std::string storedCareer_;
  // Careers.json is opened on a thread from the moment the sheet is made, so
  // that "Find Player…" need not wait for it on the window's thread.
  struct CareersRead;
  std::shared_ptr<LTRCareers> careers_;       // once read
  std::shared_ptr<CareersRead> careersRead_;  // a reading not yet taken
  QPointer<QThread> careersReader_;
};
