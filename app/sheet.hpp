#pragma once
// The options dialog as the view's configuration sheet.

#include <QPointer>

#include "options/options.hpp"
#include "options/picker.hpp"  // options.hpp keeps a QPointer to it
#include "saver/ports.hpp"

class OptionsSheet final : public LTRSheet {
 public:
  explicit OptionsSheet(LTROptions* dialog) : dialog_(dialog) {}
  // A sheet is kept until the next one replaces it; then its dialog goes.
  ~OptionsSheet() override {
    if (dialog_) dialog_->deleteLater();
  }
  bool attached() const override { return dialog_ && dialog_->sheetParent(); }
  LTROptions* dialog() const { return dialog_; }

  // The view's sheet maker: dialogs window-modal on `parent` (none: alone).
  static std::function<std::shared_ptr<LTRSheet>(std::shared_ptr<LTRArchive>,
                                                 const ltr::Dictionary&, LTRSaveHandler)>
  maker(QWidget* parent) {
    QPointer<QWidget> guard(parent);
    return [guard, alone = parent == nullptr](std::shared_ptr<LTRArchive> archive,
                                              const ltr::Dictionary& settings,
                                              LTRSaveHandler save) -> std::shared_ptr<LTRSheet> {
      if (!alone && !guard) return nullptr;
      LTROptions* dialog =
          LTROptions::initWithArchive(std::move(archive), settings, std::move(save), guard.data());
      return dialog ? std::make_shared<OptionsSheet>(dialog) : nullptr;
    };
  }

 private:
  QPointer<LTROptions> dialog_;
};
