// The settings view's sidebar and the Permissions and About pages, offscreen, on the settings rig.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include "KeyboardShortcuts/KeyboardShortcuts.h"
#include "KeyboardShortcuts/RecorderCocoa.h"
#include "settings/AboutSettingsView.h"
#include "settings/GeneralSettingsView.h"
#include "settings/PermissionRow.h"
#include "settings/PermissionsSettingsView.h"
#include "settings/SettingsView.h"
#include "settings/ShortcutSection.h"
#include "settings/UpdatesSection.h"
#include "shell/QtUpdateUserDriver.h"
#include "support/SettingsRig.h"
#include "ui/BrandCard.h"
#include "ui/Colors.h"
#include "ui/CommandText.h"
#include "ui/StatusChip.h"
#include "ui/WrappingText.h"

using namespace vandrel;
using Tab = SettingsView::TabID;
using Accessibility = Permissions::Accessibility;

namespace {

// Fixture that builds the whole settings view, with its sidebar and pages, against a fresh
// settings rig per test.
class SettingsWindowTest : public ::testing::Test {
protected:
    // Opens the view on the given tab identifier, or on none, and shows it. The caller owns the
    // returned view.
    std::unique_ptr<SettingsView> shown(std::optional<std::string> initialTabID) {
        auto view = std::make_unique<SettingsView>(rig.context, std::move(initialTabID));
        view->resize(880, 660);  // the settings window's size
        view->show();
        return view;
    }
    test::SettingsRig rig;
};

// Within a small distance of `expected` in every channel: an antialiased ring's middle.
bool near(const QColor& colour, const QColor& expected, int tolerance = 40) {
    // Each channel is compared on its own and alpha is ignored. The default tolerance of 40 leaves
    // room for antialiasing at a ring's edge.
    return std::abs(colour.red() - expected.red()) <= tolerance &&
           std::abs(colour.green() - expected.green()) <= tolerance &&
           std::abs(colour.blue() - expected.blue()) <= tolerance;
}

double luminance(const QColor& c) {
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// True when the sidebar built for the shared localization has an entry for the tab. This lets the
// same test pass whether or not the build lists the developer page.
bool listed(Tab tab) {
    for (const auto& e : SettingsView::sidebarEntries(LocalizationManager::shared()))
        if (e.tab == tab) return true;
    return false;
}

}  // namespace

TEST_F(SettingsWindowTest, InitialTabIsAppliedOnlyForAListedIdentifier) {
    // Opens a view on each identifier and checks both the selected tab and that the sidebar's
    // current row matches the view's selected index.
    const auto expect = [&](std::optional<std::string> id, Tab tab) {
        auto view = shown(id);
        EXPECT_EQ(view->selectedTabID(), tab) << id.value_or("(none)");
        EXPECT_EQ(view->sidebar()->currentRow(), view->selectedTab());
    };
    expect("lexicons", Tab::lexicons);
    expect("permissions", Tab::permissions);
    expect("about", Tab::about);
    // An absent id, an empty id and a wrongly cased id all fall back to General, so matching is
    // case-sensitive.
    expect(std::nullopt, Tab::general);
    expect("", Tab::general);
    expect("Lexicons", Tab::general);
    // Listed in debug builds only; otherwise reached by no sidebar entry.
    expect("developer", listed(Tab::developer) ? Tab::developer : Tab::general);

    // tabID returns an optional: a known lowercase id maps to its tab, while "About" maps to
    // nothing.
    EXPECT_EQ(SettingsView::tabID("about"), Tab::about);
    EXPECT_FALSE(SettingsView::tabID("About"));
    auto view = shown("about");
    EXPECT_NE(qobject_cast<AboutSettingsView*>(view->currentPage()), nullptr);
}

TEST_F(SettingsWindowTest, SidebarListsFourPagesInOrderAndFollowsTheLanguage) {
    auto view = shown(std::nullopt);
    QListWidget* list = view->sidebar();
    // At least four entries are required before the first four are checked by position. The exact
    // count depends on the developer entry.
    ASSERT_GE(list->count(), 4);
    EXPECT_EQ(list->item(0)->text(), "General");
    EXPECT_EQ(list->item(1)->text(), "Lexicons");
    EXPECT_EQ(list->item(2)->text(), "Permissions");
    EXPECT_EQ(list->item(3)->text(), "About");
    EXPECT_EQ(list->count(), listed(Tab::developer) ? 5 : 4);
    // The sidebar can be resized between 200 and 240 pixels and opens at 214.
    EXPECT_EQ(list->minimumWidth(), 200);
    EXPECT_EQ(list->maximumWidth(), 240);
    EXPECT_EQ(list->width(), 214);  // the width it opens at
    // Selects index 2, Permissions, before the language changes, to show that renaming keeps the
    // selection.
    view->setSelectedTab(2);

    // Changing the shared language renames the items in place on the same list widget.
    LocalizationManager::shared().setLanguage("de");
    EXPECT_EQ(list->item(0)->text(), "Allgemein");
    EXPECT_EQ(list->item(1)->text(), "Lexika");
    EXPECT_EQ(list->item(2)->text(), "Berechtigungen");
    EXPECT_EQ(list->item(3)->text(), "Über");
    EXPECT_EQ(view->selectedTabID(), Tab::permissions);  // the selection stays
}

TEST_F(SettingsWindowTest, EverySelectionBuildsAFreshPageThatReadsTheGrantsAnew) {
    auto view = shown("permissions");
    // A QPointer tracks the first page so its deletion can be observed after switching away and
    // back.
    QPointer<QWidget> first = view->currentPage();
    ASSERT_NE(qobject_cast<PermissionsSettingsView*>(first.data()), nullptr);
    // Each page reads the microphone grant when it is built: one check on opening, a second after
    // leaving and returning.
    EXPECT_EQ(rig.permissions.microphoneChecks, 1);
    view->setSelectedTab(0);
    view->setSelectedTab(2);
    auto* again = qobject_cast<PermissionsSettingsView*>(view->currentPage());
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, first.data());
    EXPECT_EQ(rig.permissions.microphoneChecks, 2);
    // The old page goes only once deferred deletes are delivered, after which the QPointer reads
    // null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
}

TEST_F(SettingsWindowTest, PermissionRowsShowEachCombinationOfTheTwoGrants) {
    struct Case {
        bool microphone;
        Accessibility accessibility;
    };
    // Six combinations of microphone and accessibility state. Only granted accessibility earns a
    // check mark; missing, unavailable, X11-only and consent-needed each show their own remedy.
    for (const Case& c : {Case{true, Accessibility::granted}, Case{false, Accessibility::granted},
                          Case{true, Accessibility::missing}, Case{false, Accessibility::unavailable},
                          Case{true, Accessibility::x11WindowsOnly}, Case{true, Accessibility::needsConsent}}) {
        rig.permissions.microphone = c.microphone;
        rig.permissions.accessibilityState = c.accessibility;
        // Built but not yet shown, so no reading has happened: no check mark, and Check Again is
        // visible.
        PermissionsSettingsView page(rig.context);
        // Both start unknown: the rows offer their remedies until the first reading.
        EXPECT_FALSE(page.microphoneRow()->showsCheckMark());
        EXPECT_FALSE(page.checkAgainButton()->isHidden());
        page.resize(666, 660);  // the page beside the sidebar
        page.show();
        // Showing the page and processing events brings the first reading of both grants.
        QApplication::processEvents();

        const bool accessibility = c.accessibility == Accessibility::granted;
        const bool all = c.microphone && accessibility;
        SCOPED_TRACE(::testing::Message() << "microphone " << c.microphone << ", accessibility " << accessibility);
        EXPECT_EQ(page.microphoneRow()->showsCheckMark(), c.microphone);
        EXPECT_EQ(page.accessibilityRow()->showsCheckMark(), accessibility);
        // Check Again hides, and the footer switches to its ready sentence, only when both grants
        // are held.
        EXPECT_EQ(page.checkAgainButton()->isHidden(), all);
        EXPECT_EQ(page.footerText(), all ? "All permissions granted. Vandrel is ready to use."
                                         : "Fix what is missing above, then click Check Again.");
        if (!c.microphone) {
            EXPECT_TRUE(page.microphoneRow()->remedy().contains("sound server"));
            // The instructions run under the description across the row, not squeezed into its corner.
            auto* remedy = page.microphoneRow()->findChild<QLabel*>("remedy");
            ASSERT_NE(remedy, nullptr);
            // The remedy label spans more than two thirds of the row's width.
            EXPECT_GT(remedy->width(), page.microphoneRow()->width() * 2 / 3);
        }
        // Each failing accessibility state is recognised by a phrase that only its own remedy
        // contains.
        if (c.accessibility == Accessibility::missing) {
            EXPECT_TRUE(page.accessibilityRow()->remedy().contains("XTEST"));
            EXPECT_TRUE(page.accessibilityRow()->remedy().contains("clipboard"));
        }
        if (c.accessibility == Accessibility::unavailable) {
            EXPECT_TRUE(page.accessibilityRow()->remedy().contains("X11 session"));
        }
        if (c.accessibility == Accessibility::x11WindowsOnly) {
            EXPECT_TRUE(page.accessibilityRow()->remedy().contains("only into X11 (XWayland) applications"));
        }
        if (c.accessibility == Accessibility::needsConsent) {
            EXPECT_TRUE(page.accessibilityRow()->remedy().contains("asks once"));
        }
    }
}

TEST_F(SettingsWindowTest, WithoutATrayHostThePageSaysHowToComeBackAndHowToGetATray) {
    // With the rig's default tray host present, the tray note exists but stays hidden.
    PermissionsSettingsView withTray(rig.context);
    withTray.show();
    ASSERT_NE(withTray.findChild<QLabel*>("trayNote"), nullptr);
    EXPECT_TRUE(withTray.findChild<QLabel*>("trayNote")->isHidden());

    // Each desktop is told its own way to a tray, and no other desktop's.
    using Desktop = Permissions::Commands::Desktop;
    // Each desktop is paired with a phrase that only its own advice contains.
    const std::vector<std::pair<Desktop, QString>> ways{{Desktop::gnome, "AppIndicator extension"},
                                                        {Desktop::kde, "System Tray widget"},
                                                        {Desktop::sway, "swaybar's tray"},
                                                        {Desktop::hyprland, "on Hyprland"},
                                                        {Desktop::other, "panel or bar"}};
    // Without a tray host, a new page is built for each desktop so the note reflects that desktop
    // alone.
    rig.permissions.trayHost = false;
    for (const auto& [desktop, way] : ways) {
        rig.permissions.commandFacts.desktop = desktop;
        PermissionsSettingsView page(rig.context);
        page.show();
        const auto* note = page.findChild<QLabel*>("trayNote");
        ASSERT_FALSE(note->isHidden());
        const QString text = commandText(*note);
        EXPECT_TRUE(text.contains("Start Vandrel again")) << text.toStdString();
        // Of the five phrases, only the current desktop's phrase appears in the note.
        for (const auto& [_, other] : ways) EXPECT_EQ(text.contains(other), other == way) << text.toStdString();
        // That desktop's bare name appears only in its own note, where the phrase itself contains
        // it.
        EXPECT_EQ(text.contains("sway"), desktop == Desktop::sway) << text.toStdString();
    }
}

TEST_F(SettingsWindowTest, AWaylandSessionShowsWhetherTheKeyboardDevicesAreReadableAndWhatToDoWithout) {
    using Keyboards = Permissions::KeyboardDevices;
    // Three keyboard-device states. The row shows only when the session needs the devices, and
    // carries a check mark only when they are readable.
    for (const auto keyboards : {Keyboards::notNeeded, Keyboards::readable, Keyboards::notReadable}) {
        rig.permissions.keyboards = keyboards;
        PermissionsSettingsView page(rig.context);
        page.show();
        SCOPED_TRACE(static_cast<int>(keyboards));
        auto* row = page.keyboardDevicesRow();
        EXPECT_EQ(row->isVisibleTo(&page), keyboards != Keyboards::notNeeded);
        EXPECT_EQ(row->showsCheckMark(), keyboards == Keyboards::readable);
        // What reading them grants is said whether or not it is granted.
        const auto texts = row->findChildren<QLabel*>();
        // Looks for a label, visible within its window, that states what reading the devices
        // grants.
        const bool saysWhatItGrants = std::any_of(texts.begin(), texts.end(), [](QLabel* l) {
            return l->isVisibleTo(l->window()) && l->text().contains("every key you type");
        });
        EXPECT_EQ(saysWhatItGrants, keyboards != Keyboards::notNeeded);
        // Dictation needs it not: the two grants alone make Vandrel ready.
        EXPECT_EQ(page.footerText(), "All permissions granted. Vandrel is ready to use.");
        EXPECT_TRUE(page.checkAgainButton()->isHidden());
    }
    // Builds a fresh page on each call, so the remedy follows the current language. The rig still
    // holds the loop's last state, notReadable.
    const auto remedy = [&] {
        PermissionsSettingsView page(rig.context);
        page.show();
        return page.keyboardDevicesRow()->remedy();
    };
    // Not readable (the last case above): how to allow it, and how to dictate without it.
    EXPECT_TRUE(remedy().contains("sudo usermod -aG input $USER")) << remedy().toStdString();
    EXPECT_TRUE(remedy().contains("log out and in again"));
    // The German remedy opens with its own wording. English is restored afterwards for the tests
    // that follow.
    LocalizationManager::shared().setLanguage("de");
    EXPECT_TRUE(remedy().startsWith("Vandrel darf")) << remedy().toStdString();
    LocalizationManager::shared().setLanguage("en");
}

TEST_F(SettingsWindowTest, TheAdviceNamesWhatThisSessionCanRun) {
    // notReadable makes the keyboard row show a remedy that contains commands.
    rig.permissions.keyboards = Permissions::KeyboardDevices::notReadable;
    // Joins the keyboard remedy with the tray note's plain text, when that note is visible, so one
    // string holds all the advice the page gives.
    const auto advice = [&] {
        PermissionsSettingsView page(rig.context);
        page.show();
        const auto* tray = page.findChild<QLabel*>("trayNote");
        return page.keyboardDevicesRow()->remedy() + "\n" + (tray->isHidden() ? QString() : commandText(*tray));
    };
    // GNOME, Vandrel run from its build folder: shortcuts fire on the press only, no tray, no menu entry.
    rig.permissions.trayHost = false;
    // An absolute executable path with both flags false, and no tray host.
    rig.permissions.commandFacts = {"/home/ada/vandrel/build/bin/vandrel", false, false};
    QString text = advice();
    // Each command on a line of its own.
    EXPECT_TRUE(text.contains("\t/home/ada/vandrel/build/bin/vandrel --toggle\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\t/home/ada/vandrel/build/bin/vandrel --cancel\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\t/home/ada/vandrel/build/bin/vandrel\n")) << text.toStdString();
    // Press-only shortcuts leave no start or stop commands. No bare command name and no mention of
    // a tray or menu appears.
    for (const char* untrue : {"--start", "--stop", " vandrel --", "tray menu", "from the menu"})
        EXPECT_FALSE(text.contains(untrue)) << untrue;

    // sway, installed: bindings see releases, so holding a key can dictate; a tray and a menu entry.
    rig.permissions.trayHost = true;
    // With the bare command name and both flags true, all four commands appear. No slash appears,
    // so no path is shown.
    rig.permissions.commandFacts = {"vandrel", true, true};
    text = advice();
    for (const char* command : {"vandrel --start", "vandrel --stop", "vandrel --toggle", "vandrel --cancel"})
        EXPECT_TRUE(text.contains(command)) << command;
    EXPECT_FALSE(text.contains("/")) << text.toStdString();
}

// A command in a narrow page keeps to one line while the prose around it wraps, and the user selects the
// text with the keyboard and copies each command whole.
TEST_F(SettingsWindowTest, ACommandStaysOnOneLineAndIsCopiedWhole) {
    rig.permissions.keyboards = Permissions::KeyboardDevices::notReadable;
    rig.permissions.commandFacts = {"/home/ada/vandrel/build/bin/vandrel", false, false};
    PermissionsSettingsView page(rig.context);
    // Narrow at 520 pixels but tall, so the whole remedy is laid out on the page.
    page.resize(520, 1600);
    page.show();
    page.activateWindow();
    // The page must be the active window for the click and key presses below to reach the label.
    QApplication::setActiveWindow(&page);
    QApplication::processEvents();
    auto* remedy = page.keyboardDevicesRow()->findChild<QLabel*>("remedy");
    ASSERT_NE(remedy, nullptr);
    // The label must be selectable by both mouse and keyboard for the select-all and copy steps.
    EXPECT_EQ(remedy->textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard),
              Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Lays the label's HTML out in a separate document with the label's font and content width, to
    // count the visual lines of each block.
    QTextDocument shown;
    shown.setDefaultFont(remedy->font());
    shown.setHtml(remedy->text());
    shown.setTextWidth(remedy->contentsRect().width());
    shown.size();  // lays the text out
    int commands = 0, wrappedProse = 0;
    for (QTextBlock block = shown.begin(); block.isValid(); block = block.next()) {
        // Blocks that start with the executable's folder are commands. Each must fit on one line,
        // and exactly two are expected.
        if (block.text().startsWith("/home/ada/")) {
            ++commands;
            EXPECT_EQ(block.layout()->lineCount(), 1) << block.text().toStdString();
        } else if (block.layout()->lineCount() > 1) {
            ++wrappedProse;
        }
    }
    EXPECT_EQ(commands, 2);
    EXPECT_GT(wrappedProse, 0);  // the page is narrow enough to break a command that could break

    QApplication::clipboard()->clear();
    // A click just inside the label's top-left corner gives it focus.
    QTest::mouseClick(page.windowHandle(), Qt::LeftButton, {}, remedy->mapTo(&page, QPoint(4, 4)));
    ASSERT_TRUE(remedy->hasFocus());
    // Ctrl+A then Ctrl+C copies all the label's text. Split at newlines, it must hold each command
    // whole.
    QTest::keyClick(page.windowHandle(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(page.windowHandle(), Qt::Key_C, Qt::ControlModifier);
    const QStringList lines = QApplication::clipboard()->text().split('\n');
    EXPECT_TRUE(lines.contains("/home/ada/vandrel/build/bin/vandrel --cancel")) << lines.join('|').toStdString();
    EXPECT_TRUE(lines.contains("sudo usermod -aG input $USER")) << lines.join('|').toStdString();
}

// Tab from the sidebar into the page and back: each stop shows the focus, the page's scrolling column with a
// ring at its edge, the sidebar with one around its current entry.
TEST_F(SettingsWindowTest, TabStopsShowTheFocus) {
    auto view = shown(std::nullopt);
    view->activateWindow();
    QApplication::setActiveWindow(view.get());
    QApplication::processEvents();
    QListWidget* sidebar = view->sidebar();
    // Opening the view puts focus on the sidebar.
    ASSERT_TRUE(sidebar->hasFocus());
    // Samples a pixel 2 px inside the current entry's left edge, mapped to view coordinates. Focus
    // that came from opening draws no ring there.
    const QRect entry = sidebar->visualItemRect(sidebar->currentItem());
    const QPoint entryEdge = sidebar->viewport()->mapTo(view.get(), QPoint(entry.left() + 2, entry.center().y()));
    const QColor highlightedText = sidebar->palette().color(QPalette::HighlightedText);
    EXPECT_FALSE(near(view->grab().toImage().pixelColor(entryEdge), highlightedText));  // opened, not tabbed to

    // Tab moves focus to the page's scroll area. The pixel 1 px inside its left edge at mid-height
    // must be near the brand indigo of the ring.
    QTest::keyClick(view->windowHandle(), Qt::Key_Tab);
    auto* column = qobject_cast<QScrollArea*>(QApplication::focusWidget());
    ASSERT_NE(column, nullptr);
    const QPoint columnEdge = column->mapTo(view.get(), QPoint(1, column->height() / 2));
    EXPECT_TRUE(near(view->grab().toImage().pixelColor(columnEdge), brandIndigoColor()));

    // Shift+Tab returns focus to the sidebar. Its entry then shows a ring near the
    // highlighted-text colour, within a wider tolerance of 60, and the column's ring is gone.
    QTest::keyClick(view->windowHandle(), Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_TRUE(sidebar->hasFocus());
    const QImage back = view->grab().toImage();
    EXPECT_TRUE(near(back.pixelColor(entryEdge), highlightedText, 60));
    EXPECT_FALSE(near(back.pixelColor(columnEdge), brandIndigoColor()));
}

TEST_F(SettingsWindowTest, CheckAgainAfterARefusedKeyboardLetsTheDesktopAskAgain) {
    // The rig reports that the keyboard was refused.
    rig.permissions.accessibilityState = Accessibility::refused;
    PermissionsSettingsView page(rig.context);
    page.resize(666, 660);
    page.show();
    EXPECT_FALSE(page.accessibilityRow()->showsCheckMark());
    EXPECT_TRUE(page.accessibilityRow()->remedy().contains("You refused Vandrel the keyboard"));
    EXPECT_TRUE(page.accessibilityRow()->remedy().contains("Check Again"));
    // Showing the page does not make the rig ask again.
    EXPECT_EQ(rig.permissions.askedAgain, 0);  // showing the page forgets nothing

    auto* button = page.checkAgainButton();
    // Clicks at the button's centre through the window handle, the path a user's click takes. This
    // asks the rig once and turns the remedy to the consent wording.
    QTest::mouseClick(page.window()->windowHandle(), Qt::LeftButton, {},
                      button->mapTo(page.window(), button->rect().center()));
    EXPECT_EQ(rig.permissions.askedAgain, 1);
    EXPECT_TRUE(page.accessibilityRow()->remedy().contains("asks once"))
        << page.accessibilityRow()->remedy().toStdString();

    // The next dictation asks, and the user allows the keyboard while the page still shows: it follows.
    rig.permissions.accessibilityState = Accessibility::granted;
    // The rig's change signal makes the shown page follow the new state without a click.
    rig.permissions.accessibilityChanged.emit();
    EXPECT_TRUE(page.accessibilityRow()->showsCheckMark());
    EXPECT_FALSE(page.accessibilityRow()->remedy().contains("You refused"));
    // The user stops the keyboard from the desktop: the next dictation asks again, as the page says.
    rig.permissions.accessibilityState = Accessibility::needsConsent;
    rig.permissions.accessibilityChanged.emit();
    EXPECT_FALSE(page.accessibilityRow()->showsCheckMark());
    EXPECT_TRUE(page.accessibilityRow()->remedy().contains("asks once"));
    // Following a change does not count as a new request: the count stays 1.
    EXPECT_EQ(rig.permissions.askedAgain, 1);  // following is no gesture of the user's
}

TEST_F(SettingsWindowTest, CheckAgainReReadsAndALateAnswerAfterThePageIsGoneIsDropped) {
    rig.permissions.microphone = false;
    rig.permissions.accessibilityState = Accessibility::missing;
    auto page = std::make_unique<PermissionsSettingsView>(rig.context);
    page->show();
    EXPECT_FALSE(page->hasMicrophonePermission());

    rig.permissions.microphone = true;
    rig.permissions.accessibilityState = Accessibility::granted;
    // holdMicrophone makes the rig keep the microphone answer until answerMicrophone is called, as
    // an asynchronous reply would.
    rig.permissions.holdMicrophone = true;
    page->checkAgainButton()->click();
    // Accessibility is read at once, while the microphone answer is still held.
    EXPECT_TRUE(page->accessibilityRow()->showsCheckMark());  // read at once
    EXPECT_FALSE(page->microphoneRow()->showsCheckMark());    // the sound server has not answered yet
    rig.permissions.answerMicrophone();
    EXPECT_TRUE(page->microphoneRow()->showsCheckMark());
    EXPECT_TRUE(page->checkAgainButton()->isHidden());

    // A second check leaves an answer pending. The page is destroyed before that answer arrives.
    page->checkAgainButton()->click();
    page.reset();
    rig.permissions.answerMicrophone();  // must not reach the destroyed page
    // The pending list empties once the answer is delivered, even with no page to receive it.
    EXPECT_TRUE(rig.permissions.pending.empty());
}

TEST_F(SettingsWindowTest, ComingBackToTheApplicationReReadsTheGrantsWhileThePageIsShown) {
    rig.permissions.microphone = false;
    rig.permissions.accessibilityState = Accessibility::missing;
    auto page = std::make_unique<PermissionsSettingsView>(rig.context);
    page->show();
    ASSERT_EQ(rig.permissions.microphoneChecks, 1);
    // Emits inactive and then active on the GUI application, as happens when the user returns to
    // the application.
    const auto comeBack = [] {
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    };

    // Granted elsewhere, then back to one of our windows.
    rig.permissions.microphone = true;
    rig.permissions.accessibilityState = Accessibility::granted;
    comeBack();
    // Coming back while the page is shown reads both grants again.
    EXPECT_EQ(rig.permissions.microphoneChecks, 2);
    EXPECT_TRUE(page->microphoneRow()->showsCheckMark());
    EXPECT_TRUE(page->accessibilityRow()->showsCheckMark());
    EXPECT_EQ(page->footerText(), "All permissions granted. Vandrel is ready to use.");

    // A hidden page does not re-read: the count stays 2 and the earlier check mark remains.
    page->hide();
    rig.permissions.microphone = false;
    comeBack();
    EXPECT_EQ(rig.permissions.microphoneChecks, 2);
    EXPECT_TRUE(page->microphoneRow()->showsCheckMark());
}

TEST_F(SettingsWindowTest, AboutShowsVersionAndTheBetaChipOnlyForTheBetaFeed) {
    // Built from a version, a build number and the feed address.
    AboutSettingsView release(rig.context, {"1.0.27", "42", "https://vandrel.app/appcast.xml"});
    EXPECT_EQ(release.nameText(), "Vandrel");
    EXPECT_EQ(release.versionText(), "Version 1.0.27 (42)");
    // The release feed shows no beta chip, and none of the page's lines name another platform.
    EXPECT_EQ(release.betaChip(), nullptr);
    EXPECT_FALSE(release.lines().join('\n').contains("Mac"));

    // A missing version and build fall back to 1.0.0 and 1. The beta feed shows an info-toned BETA
    // chip.
    AboutSettingsView beta(rig.context, {std::nullopt, std::nullopt, "https://vandrel.app/appcast-beta.xml"});
    ASSERT_NE(beta.betaChip(), nullptr);
    EXPECT_EQ(beta.betaChip()->text(), "BETA");
    EXPECT_EQ(beta.betaChip()->tone(), StatusChip::Tone::info);
    EXPECT_EQ(beta.versionText(), "Version 1.0.0 (1)");

    // The beta feed is matched case-sensitively, so a differently cased address shows no chip.
    AboutSettingsView otherCase(rig.context, {"1", "1", "https://vandrel.app/Appcast-Beta.xml"});
    EXPECT_EQ(otherCase.betaChip(), nullptr);

    // Beside the sidebar the card takes its full width, so the privacy promise keeps to one line.
    release.resize(666, 660);
    release.show();
    QApplication::processEvents();
    auto* card = release.findChild<BrandCard*>();
    ASSERT_NE(card, nullptr);
    // At a page width of 666 the brand card is 460 pixels wide.
    EXPECT_EQ(card->width(), 460);
    auto* privacy = release.findChild<WrappingText*>();
    ASSERT_NE(privacy, nullptr);
    EXPECT_EQ(privacy->lineCount(privacy->width()), 1) << privacy->text().toStdString();

    // The credit line is read against the card at 4.5:1 at least, as small text must be.
    auto* credit = release.findChild<QLabel*>("engineCredit");
    ASSERT_NE(credit, nullptr);
    const QImage shot = release.grab().toImage();
    const QRect area(credit->mapTo(&release, QPoint()), credit->size());
    // Takes the darkest pixel in the credit label's area as the ink, starting from white, and the
    // area's top-left pixel as the paper. Their ratio (L1 + 0.05) / (L2 + 0.05) must be at least
    // 4.5; black ink on white paper, for example, gives 1.05 / 0.05 = 21.
    QColor ink = Qt::white;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (luminance(shot.pixelColor(x, y)) < luminance(ink)) ink = shot.pixelColor(x, y);
    const double paper = luminance(shot.pixelColor(area.topLeft()));
    EXPECT_GE((paper + 0.05) / (luminance(ink) + 0.05), 4.5) << ink.name().toStdString();

    // After the switch to German, the version text keeps its form while the tagline is translated.
    LocalizationManager::shared().setLanguage("de");
    EXPECT_EQ(release.versionText(), "Version 1.0.27 (42)");
    EXPECT_NE(release.lines().first(), "Voice-to-text dictation for Linux");
}

// The update check's result window opens over the settings and closes again, as it does for a user who
// clicked "Check for Updates…" at the bottom of the General page while a recorded shortcut is shown above.
TEST_F(SettingsWindowTest, TheUpdateWindowComingAndGoingLeavesTheShortcutRecorderAlone) {
    // A real updater with a Qt user driver, pointed at the rig's local server, replaces the rig's
    // updater. The rest of the context is the rig's own.
    UpdaterService updater(std::make_unique<QtUpdateUserDriver>(),
                           UpdaterService::Config{rig.dictation.server.url("/appcast.xml"), "1", "1.0.0"});
    SettingsContext context{rig.context.appState,          rig.context.hotkeyManager, updater,
                            rig.context.localization,      rig.context.defaults,      rig.context.devices,
                            rig.context.lexicons,          rig.context.models,        rig.context.loop,
                            rig.context.permissions,       rig.context.loginItems,    rig.context.notifications,
                            rig.context.hotkeyAvailability};
    // Stores a push-to-talk shortcut and selects the custom option, so the General page shows a
    // recorder holding it.
    KeyboardShortcuts::setShortcut(KeyboardShortcuts::Shortcut(38, 0x1000 | 0x800),
                                   KeyboardShortcuts::Name::pushToTalk());
    rig.hotkeyManager.setOption(HotkeyOption::custom);
    SettingsView view(context, std::nullopt);
    view.resize(880, 660);
    view.show();
    view.activateWindow();
    QApplication::processEvents();
    auto* page = qobject_cast<GeneralSettingsView*>(view.currentPage());
    ASSERT_NE(page, nullptr);
    auto* recorder = page->shortcutSection()->customRow()->findChild<KeyboardShortcuts::RecorderCocoa*>();
    ASSERT_NE(recorder, nullptr);
    auto* scroll = page->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    QPushButton* check = page->updatesSection()->checkButton();
    // Scrolls the check button into view and remembers the scroll position, so a jump can be
    // detected later.
    scroll->ensureWidgetVisible(check);
    const int scrolled = scroll->verticalScrollBar()->value();
    std::vector<std::string> activity;
    // Records every change of the recorder's active status reported through the notification
    // center. The Connection keeps the observer registered for the whole test.
    Connection active = NotificationCenter::shared().addObserver(
        KeyboardShortcuts::kRecorderActiveStatusDidChange,
        [&](const Notification& n) { activity.push_back(n.userInfo.at("isActive")); });

    QTest::mouseClick(view.windowHandle(), Qt::LeftButton, {}, check->mapTo(&view, check->rect().center()));
    QMessageBox* box = nullptr;
    // Turns the rig's loop, processing Qt events on each pass, until a visible message box
    // appears, for at most 20 seconds.
    ASSERT_TRUE(rig.world.loop().runUntil(
        [&] {
            QApplication::processEvents();
            for (auto* w : QApplication::topLevelWidgets())
                if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) box = b;
            return box != nullptr;
        },
        std::chrono::seconds(20)));
    // A QPointer guards the box, since closing it may delete it.
    QPointer<QMessageBox> shownBox(box);
    box->activateWindow();
    QApplication::processEvents();
    QTest::keyClick(box->windowHandle(), Qt::Key_Escape);
    QApplication::processEvents();
    ASSERT_TRUE(!shownBox || !shownBox->isVisible());
    // Giving activation back to the settings view is the moment a recorder could take focus and
    // start recording.
    view.activateWindow();
    QApplication::processEvents();

    // No notification may report the recorder active. The recorder must not be recording,
    // shortcuts must not be paused, nothing may be selected, the page must not have scrolled, and
    // the check button must be usable again.
    EXPECT_TRUE(activity.empty() || std::find(activity.begin(), activity.end(), "true") == activity.end())
        << "the recorder started recording";
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(KeyboardShortcuts::isPaused());
    EXPECT_FALSE(recorder->hasSelectedText());
    EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled) << "the page jumped";
    EXPECT_TRUE(check->isEnabled());
}
