// The Lexicons page offscreen on the settings rig: its sections, warnings, installs and choices.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "correction/CorrectionDefaults.h"
#include "dictation/DictationDefaults.h"
#include "settings/AvailableLexiconRow.h"
#include "settings/InstalledLexiconRow.h"
#include "settings/LexiconDetails.h"
#include "settings/LexiconLanguagePill.h"
#include "settings/LexiconLanguageWarning.h"
#include "settings/LexiconMetadataBlock.h"
#include "settings/LexiconsSettingsView.h"
#include "settings/LibraryNoneRow.h"
#include "support/SettingsRig.h"

using namespace vandrel;

namespace {

class LexiconsSettingsTest : public ::testing::Test {
protected:
    // Builds the page from the rig's context, gives it a fixed 640×900 size and shows it, so
    // layout and visibility checks run on a shown widget. The caller owns the returned page.
    std::unique_ptr<LexiconsSettingsView> open() {
        auto page = std::make_unique<LexiconsSettingsView>(rig.context);
        page->resize(640, 900);
        page->show();
        return page;
    }
    // Collects the descriptor keys of the available rows in the order the page returns them, so a
    // whole section can be compared as one list.
    static QStringList keys(const QList<AvailableLexiconRow*>& rows) {
        QStringList list;
        for (auto* r : rows) list << QString::fromStdString(r->descriptor().key);
        return list;
    }
    // The same as the overload above, for the rows of the library.
    static QStringList keys(const QList<InstalledLexiconRow*>& rows) {
        QStringList list;
        for (auto* r : rows) list << QString::fromStdString(r->descriptor().key);
        return list;
    }
    // A details block warns exactly when it carries a warning widget. A null warning means the
    // lexicon's language is among the active dictation languages.
    static bool warns(LexiconDetails* details) { return details->warning() != nullptr; }
    // Lets rows that were replaced from their own click go.
    static void runDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    // Reads the chosen key straight from the rig's defaults. The tests expect an empty string when
    // the None row is chosen.
    std::string active() { return rig.world.defaults().get(kActiveDictionary); }

    // Each test gets its own rig, so installs and stored defaults from one test do not carry into
    // the next.
    test::SettingsRig rig;
};

}  // namespace

TEST_F(LexiconsSettingsTest, CatalogueSplitsIntoLibraryAndAvailableWithWarningsForOtherLanguages) {
    auto page = open();
    // With nothing installed, the None row is the active choice and the library is empty.
    EXPECT_TRUE(page->noneRow()->isActive());
    EXPECT_TRUE(page->installedRows().isEmpty());
    const auto available = page->availableRows();
    EXPECT_EQ(keys(available), (QStringList{"medical_de_v7", "medical_it_v1", "software_en_v1"}));
    // No languages stored: English only, so the two medical lexicons warn.
    EXPECT_EQ(page->activeLanguageCodes(), (std::set<std::string>{"en"}));
    // Index 0 is medical_de_v7, by the key order checked above. Its warning names German and its
    // pill shows the beta marker. software_en_v1 at index 2 does neither.
    EXPECT_TRUE(warns(available[0]->details()));
    EXPECT_EQ(available[0]->details()->warning()->message(),
              "Only corrects dictations in German. Add that language to your dictation languages in General to use "
              "it.");
    EXPECT_TRUE(available[0]->details()->pill()->showsBeta());
    EXPECT_FALSE(warns(available[2]->details()));
    EXPECT_FALSE(available[2]->details()->pill()->showsBeta());

    // New dictation languages from elsewhere move the warnings without reopening the page.
    rig.world.defaults().set(kPreferredLanguages, StringList{"de", "it"});
    // The rows are read afresh after the change. With only German and Italian stored, English is
    // no longer active, so only the English lexicon warns.
    const auto again = page->availableRows();
    ASSERT_EQ(again.size(), 3);
    EXPECT_FALSE(warns(again[0]->details()));
    EXPECT_FALSE(warns(again[1]->details()));
    EXPECT_TRUE(warns(again[2]->details()));

    // Installs every catalogue entry in turn, advancing the rig's loop two seconds after each so
    // each install finishes before the next. With everything in the library, the available section
    // is removed entirely rather than left empty.
    for (const auto& d : lexiconCatalog()) rig.lexicons.install(d.key), rig.world.loop().advanceSeconds(2);
    EXPECT_EQ(page->availableSection(), nullptr);
    EXPECT_EQ(page->installedRows().size(), 3);
}

TEST_F(LexiconsSettingsTest, AnInstallShowsItsProgressOnItsOwnRowAndEndsInTheLibraryUnchosen) {
    auto page = open();
    auto rows = page->availableRows();
    // Starts installing the second row, medical_it_v1.
    rows[1]->getButton()->click();
    // 600 ms into the install, that row shows its progress as 40% while its neighbours show none.
    rig.world.loop().advance(std::chrono::milliseconds(60 * 10));
    rows = page->availableRows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_FALSE(rows[0]->showsProgress());
    EXPECT_TRUE(rows[1]->showsProgress());
    EXPECT_EQ(rows[1]->percentText(), "40%");
    EXPECT_FALSE(rows[2]->showsProgress());
    // The other rows keep their Get buttons visible during the install, although a press on them
    // does nothing until it ends.
    EXPECT_FALSE(rows[2]->getButton()->isHidden());
    rows[2]->getButton()->click();  // one install at a time: ignored
    // Two seconds lets the install finish. The finished row is replaced from its own handling, so
    // deferred deletes are flushed before the sections are read.
    rig.world.loop().advanceSeconds(2);
    runDeferredDeletes();
    EXPECT_EQ(keys(page->installedRows()), QStringList{"medical_it_v1"});
    EXPECT_EQ(keys(page->availableRows()), (QStringList{"medical_de_v7", "software_en_v1"}));
    // A finished install is not chosen by itself: None stays active and no key is stored.
    EXPECT_TRUE(page->noneRow()->isActive());
    EXPECT_EQ(active(), "");
}

TEST_F(LexiconsSettingsTest, ChoosingWritesTheKeyAndRemovingTheActiveOneFallsBackToNone) {
    rig.lexicons.install("software_en_v1");
    rig.lexicons.install("medical_de_v7");
    rig.world.loop().advanceSeconds(4);
    // Installing medical_de_v7 a second time after it finished still leaves one row per key in the
    // library.
    rig.lexicons.install("medical_de_v7");
    rig.world.loop().advanceSeconds(4);
    auto page = open();
    // The library lists medical_de_v7 before software_en_v1.
    ASSERT_EQ(keys(page->installedRows()), (QStringList{"medical_de_v7", "software_en_v1"}));
    // A lexicon for a language the user does not dictate in can still be chosen, here from the keyboard: Tab
    // reaches its card, Enter chooses it. Its warning stays.
    auto* card = page->installedRows()[0];
    EXPECT_TRUE(card->focusPolicy() & Qt::TabFocus);
    // The page must be the active window for the key press sent to its window handle to reach the
    // focused card.
    page->activateWindow();
    QApplication::setActiveWindow(page.get());
    card->setFocus(Qt::TabFocusReason);
    QTest::keyClick(page->windowHandle(), Qt::Key_Return);
    // Choosing replaces the pressed card, so deferred deletes run and the row is fetched again
    // below.
    runDeferredDeletes();
    EXPECT_EQ(active(), "medical_de_v7");
    auto* chosen = page->installedRows()[0];
    EXPECT_TRUE(chosen->isActive());
    EXPECT_TRUE(chosen->showsActiveChip());
    EXPECT_TRUE(chosen->details()->warning());
    EXPECT_FALSE(page->noneRow()->isActive());

    // Removing the chosen lexicon clears the stored key, makes None active and returns the lexicon
    // to the available section beside medical_it_v1.
    chosen->removeButton()->click();
    runDeferredDeletes();
    EXPECT_EQ(active(), "");
    EXPECT_TRUE(page->noneRow()->isActive());
    EXPECT_EQ(keys(page->availableRows()), (QStringList{"medical_de_v7", "medical_it_v1"}));

    // A plain click on the remaining library row chooses it as well.
    page->installedRows()[0]->click();
    runDeferredDeletes();
    EXPECT_EQ(active(), "software_en_v1");
    // The menu is built without a parent, so the test owns it through the unique_ptr. Its single
    // Remove action empties the library and clears the stored key.
    std::unique_ptr<QMenu> menu(page->installedRows()[0]->makeContextMenu(nullptr));
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "Remove");
    menu->actions()[0]->trigger();
    runDeferredDeletes();
    EXPECT_EQ(active(), "");
    EXPECT_TRUE(page->installedRows().isEmpty());
}

// Runs without the rig, so it sets the shared localization language itself and restores English at
// the end for the tests that follow.
TEST(LexiconMetadataBlock, NumbersAndSizesFollowTheLocale) {
    test::TestWorld world;
    LocalizationManager::shared().setLanguage("en");
    SettingsText text(LocalizationManager::shared());
    const auto medical = *LexiconDescriptor::descriptorForKey("medical_de_v7");
    LexiconMetadataBlock en(text, QLocale(QStringLiteral("en")), medical, nullptr);
    // English groups thousands with a comma and uses a decimal point. German below uses a point
    // and a decimal comma.
    EXPECT_EQ(en.countsLine(), "180,000 terms \u00B7 15.3 MB");
    EXPECT_EQ(en.sourcesLine(), "ICD-10-GM, ABDA Arzneimittel, German MeSH");
    LocalizationManager::shared().setLanguage("de");
    LexiconMetadataBlock de(text, QLocale(QStringLiteral("de")), medical, nullptr);
    EXPECT_EQ(de.countsLine(), "180.000 Begriffe \u00B7 15,3 MB");
    // Sizes divide by 1024: 115000 bytes is about 112.3 KB and shows as "112 KB" with no decimal.
    // 1048576 bytes shows as "1.0 MB" with one decimal.
    EXPECT_EQ(LexiconMetadataBlock::byteCount(115000, QLocale(QStringLiteral("en"))), "112 KB");
    EXPECT_EQ(LexiconMetadataBlock::byteCount(1024 * 1024, QLocale(QStringLiteral("en"))), "1.0 MB");
    LocalizationManager::shared().setLanguage("en");
}
