// The configuration hand-off: the sheet made from the settings in effect,
// kept while shown, and what a save does.

#include "fakes.hpp"
#include "support/collection_writer.hpp"

namespace ltr::test {
namespace {

Bundle testBundle(const std::filesystem::path& resources) {
  return Bundle{"org.lumitrace.Test", resources, false};
}

TEST_F(SaverTest, TheSheetShownIsHandedBackUntilItCloses) {
  auto view = make({}, stillSettings());
  std::shared_ptr<LTRSheet> first = view->configureSheet();
  ASSERT_TRUE(first);
  EXPECT_EQ(view->configureSheet(), first);
  EXPECT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets[0]->settings, stillSettings());

  sheets[0]->shown = false;
  view->previewWithSettings(Dictionary{{"show", "all"}, {"camera", 1}});
  std::shared_ptr<LTRSheet> second = view->configureSheet();
  EXPECT_NE(second, first);
  EXPECT_EQ(view->sheet(), second);
  EXPECT_EQ(sheets[1]->settings, (Dictionary{{"show", "all"}, {"camera", 1}}));
}

TEST_F(SaverTest, SavingStoresTheSettingsAndStartsTheNewShow) {
  auto view = make({});
  view->configureSheet();
  Dictionary saved = {{"show", "all"}, {"shuffle", false}, {"camera", 2}, {"draw", 8},
                      {"hold", 12},    {"shape", 0},       {"style", 0},  {"captions", true}};
  view->nextArtwork();
  sheets[0]->save(saved);
  // The store completes and orders the keys its own way; the entries are the same.
  EXPECT_EQ(
      nlohmann::json::parse(LTRSettingsStore::defaultsForBundle(testBundle(resources)).dump()),
      nlohmann::json::parse(saved.dump()));
  EXPECT_EQ(view->settings(), saved);
  EXPECT_EQ(view->player()->index(), 0u);  // from its beginning
  EXPECT_EQ(view->player()->camera(), ltr::Camera::Still);
  EXPECT_FALSE(caption->hidden);
}

TEST_F(SaverTest, SavingWhilePreviewedChangesOnlyThePreview) {
  Dictionary stored = {{"show", "all"}, {"camera", 1}};
  LTRSettingsStore::save(stored, testBundle(resources));
  auto view = make({}, stillSettings());
  view->configureSheet();
  Dictionary saved = {{"show", "all"}, {"camera", 0}, {"shuffle", false}};
  sheets[0]->save(saved);
  EXPECT_EQ(view->settings(), saved);
  EXPECT_EQ(view->player()->camera(), ltr::Camera::Cinematic);
  EXPECT_EQ(LTRSettingsStore::defaultsForBundle(testBundle(resources))["camera"], 1);
  view->previewWithSettings(std::nullopt);
  EXPECT_EQ(view->player()->camera(), ltr::Camera::Orbit);
}

TEST_F(SaverTest, TheRunsOwnSettingsPlayButAreNeverStored) {
  LTRSettingsStore::save(Dictionary{{"camera", 1}, {"hold", 30}, {"captions", false}},
                         testBundle(resources));
  ViewOptions options;
  options.runSettings = {{"camera", 2}, {"captions", true}};
  auto view = make(options);
  EXPECT_EQ(view->player()->camera(), ltr::Camera::Still);
  EXPECT_EQ(view->settings()["hold"], 30);
  EXPECT_FALSE(caption->hidden);
  view->configureSheet();
  EXPECT_EQ(sheets[0]->settings["camera"], 2);  // the sheet shows what plays

  // Captions turned off in the sheet: stored, and the run's value is gone.
  Dictionary saved = sheets[0]->settings;
  saved["captions"] = false;
  saved["hold"] = 60;
  sheets[0]->save(saved);
  Dictionary stored = LTRSettingsStore::defaultsForBundle(testBundle(resources));
  EXPECT_EQ(stored["camera"], 1);  // left as the run gave it: stored as before
  EXPECT_EQ(stored["hold"], 60);
  EXPECT_EQ(stored["captions"], false);
  EXPECT_EQ(view->settings(), saved);
  EXPECT_EQ(view->player()->camera(), ltr::Camera::Still);

  // A preview plays as it is, without the run's settings.
  view->previewWithSettings(Dictionary{{"show", "all"}});
  EXPECT_EQ(view->player()->camera(), ltr::Camera::Cinematic);
}

TEST_F(SaverTest, ASaveAfterTheViewIsGoneDoesNothing) {
  auto view = make({});
  view->configureSheet();
  LTRSaveHandler save = sheets[0]->save;
  view.reset();
  save(Dictionary{{"show", "all"}, {"camera", 2}});
  EXPECT_FALSE(std::filesystem::exists(storeFile()));
}

TEST_F(SaverTest, AStartedSaveThatFailsToPlaySaysTheShowIsNotInTheCollection) {
  writeJSON(resources / "Data" / "Careers.json", Dictionary::array({{{"key", "career/k"},
                                                                     {"name", "K. Night"},
                                                                     {"fide", ""},
                                                                     {"games", {2, 1}},
                                                                     {"aliases", {"Night, K."}}}}));
  auto view = make({});
  view->configureSheet();
  sheets[0]->save(Dictionary{{"show", "career/nobody"}});
  EXPECT_FALSE(view->player());
  EXPECT_EQ(caption->text, "Lumitrace · The chosen show is not in this collection");
  // A later save that plays leaves the failure state.
  sheets[0]->save(Dictionary{{"show", "all"}});
  EXPECT_TRUE(view->player());
}

}  // namespace
}  // namespace ltr::test
