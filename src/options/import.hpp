#pragma once
// The show import panel on the options dialog: imports a show file, offers it
// as the one "Imported · name · games" item at the end of the Collection
// menu, and removes it again. It stores nothing; the dialog saves `selection`.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "base/dictionary.hpp"
#include "base/files.hpp"

class QComboBox;
class QThread;
class QPushButton;
class LTRArchive;

namespace ltr::options {
class ElidedLabel;
}

class LTRImport : public QWidget {
  Q_OBJECT

 public:
  using Apply = std::function<void(const ltr::Dictionary&)>;

  // The panel for the dialog's Collection menu. Takes over the stored import
  // of `settings` (selected when `show` is "custom"); `apply` is not called.
  LTRImport(std::shared_ptr<LTRArchive> archive, QComboBox* menu, const ltr::Dictionary& settings,
            Apply apply, QWidget* parent = nullptr);
  // Waits for a reading still under way: it holds the archive.
  ~LTRImport() override;

  // Makes `custom` ({name, ids}) the import in force, replacing any other;
  // false, with nothing changed, when the collection holds none of its games.
  bool setSelection(const ltr::Dictionary& custom, bool select);

  // Reads a show file and takes it over, then hands the whole imported show to
  // `apply`; false when the file is invalid or none of its games is here.
  bool loadShowData(std::optional<std::span<const std::uint8_t>> data);

  // Reads at most one byte more than a show file may hold, regular files
  // only, then loadShowData.
  bool importFile(const std::filesystem::path& path);

  // What choosing `path` in the file dialog does: importFile, with the
  // reading, the show's checks and the look-up of its games on a thread of
  // their own, so the window never waits on them. The result arrives through
  // the event loop; a later choice supersedes one still being read.
  void importInBackground(const std::filesystem::path& path);

  // The import in force (the stored one, as stored, while its games are
  // counted), or empty.
  const std::optional<ltr::Dictionary>& selection() const { return stored_ ? stored_ : selection_; }
  // Whether the stored import is still being counted and is to be the
  // menu's choice: nothing else has been chosen since the panel was made.
  bool choosesStoredImport() const { return stored_ && storedChosen_; }
  // Waits for the stored import's count and takes it now, as its arrival does.
  void finishCounting();

  QPushButton* importButton() const { return import_; }
  QPushButton* removeButton() const { return remove_; }
  QString statusText() const;
  QString statusToolTip() const;

 public slots:
  // Drops the import in force; when its item was chosen, the entire
  // collection is chosen instead, as if by the user.
  void remove();
  // Opens the file dialog as a sheet on this panel's window.
  void choose();

 private:
  void setStatus(std::string_view text, bool asToolTip);
  // Holds the stored import as it is and counts its games on a thread.
  void countStored(const ltr::Dictionary& custom, bool select);
  void takeCount();
  // setSelection with the number of its games the collection holds.
  bool takeSelection(const ltr::Dictionary& custom, bool select, std::uint64_t found);
  // loadShowData with the file already read and its games counted.
  bool takeShow(const std::optional<ltr::Dictionary>& show, std::uint64_t found);

  std::shared_ptr<LTRArchive> archive_;
  QPointer<QComboBox> menu_;
  QPushButton* import_ = nullptr;
  QPushButton* remove_ = nullptr;
  ltr::options::ElidedLabel* status_ = nullptr;
  Apply apply_;
  std::optional<ltr::Dictionary> selection_;
  std::optional<ltr::Dictionary> stored_;  // the stored import while its games are counted
  bool storedChosen_ = false;
  QPointer<QThread> counter_;
  std::shared_ptr<std::uint64_t> counted_;  // written by counter_ before it finishes
  std::uint64_t readings_ = 0;              // the newest reading in the background
  std::vector<QPointer<QThread>> readers_;
};
