// The application in a real GNOME Shell 48 session (tests/support/sessions/gnome48-session.sh, Debian 13):
// xdg-desktop-portal 1.20 in front of GNOME's own backend, run as the session's user. What changed since
// GNOME 43 is what is tried: mutter names a window of its own in _NET_ACTIVE_WINDOW while a Wayland window
// has the focus, the portal keeps the keyboard grant across starts, and GNOME binds global shortcuts only
// for an application that told the portal who it is, which the portal believes only of an application whose
// desktop entry it finds. The application is started as it is built, with no entry installed, on a system
// that holds Qt's GTK theme, as Debian installs Qt with its recommended packages. GNOME's dialogs are answered
// with mutter's virtual keyboard, as a user would.
#include <gtest/gtest.h>

#include <signal.h>

#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <csignal>
#include <filesystem>
#include <ostream>

#include "GnomeSessionTest.h"

namespace fs = std::filesystem;
using namespace vandrel;

namespace {

const QString kDictatedText = "Hello from GNOME 48.";
const QString kUsersClipboard = "notes: café ☕";

using test::recordingStreams;

// Whether the running `program` has the library `fileName` loaded.
bool loads(const test::ChildProcess& program, const QString& fileName) {
    QFile maps(QString("/proc/%1/maps").arg(program.process().processId()));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(("/" + fileName + "\n").toUtf8());
}

class Gnome48EndToEnd : public test::GnomeSessionTest {
protected:
    Gnome48EndToEnd() : GnomeSessionTest(kDictatedText, kUsersClipboard) {}
    static void SetUpTestSuite() { startSession(VANDREL_GNOME48_SESSION); }

    // GNOME's dialog titled `title` in front: the user tabs to the switch `switchName` when there is one and
    // turns it on with Space, then tabs to the button `confirm` and presses it with Space.
    void answerDialog(const QString& title, const QString& switchName, const QString& confirm) {
        ASSERT_TRUE(keys("await " + title)) << everything();
        if (!switchName.isEmpty()) {
            ASSERT_TRUE(keys("focus " + switchName)) << everything();
            ASSERT_TRUE(tap(kSpace)) << everything();
            ASSERT_TRUE(keys("checked " + switchName)) << everything();
        }
        ASSERT_TRUE(keys("focus " + confirm)) << everything();
        ASSERT_TRUE(tap(kSpace)) << everything();
    }

    // The text arrived, and the user's clipboard is back.
    void expectField(const QString& expected) {
        ASSERT_TRUE(eventually([&] { return field() == expected; })) << "field: " << field().toStdString() << "\n"
                                                                     << everything();
        EXPECT_TRUE(eventually([&] { return clipboard() == m_usersClipboard; }, 5000)) << everything();
    }
};

class Gnome48HotkeyEndToEnd : public Gnome48EndToEnd {
protected:
    // A combination as the hotkey has GNOME ask the user to confirm it, in a dialog that takes the focus.
    Gnome48HotkeyEndToEnd() { m_moreDefaults = R"(, "hotkeyOption": "ctrlShiftSpace")"; }

    qsizetype bindings() const { return m_vandrel->output().count("hotkeys: bound"); }

    // The editor in front with the user's clipboard, Ctrl+Shift+Space held while the user speaks, and the first
    // paste's "Remote Desktop" question shared: the text arrives.
    void holdCtrlShiftSpaceIntoTheEditor() {
        ASSERT_NO_FATAL_FAILURE(startEditorWithTheUsersClipboard());
        const fs::path speech = makeSpeech();
        const qsizetype before = m_editor->outputSize();
        ASSERT_TRUE(pressCtrlShiftSpace()) << everything();
        ASSERT_TRUE(eventually([] { return recordingStreams() > 0; })) << "the hold did not record\n" << everything();
        ASSERT_TRUE(test::playIntoMicrophone(speech.string()));
        pause(300);
        ASSERT_TRUE(releaseCtrlShiftSpace()) << everything();
        ASSERT_TRUE(m_editor->waitForLine("INACTIVE", before)) << "no consent dialog\n" << everything();
        ASSERT_NO_FATAL_FAILURE(answerDialog("Remote Desktop", "Allow Remote Interaction", "Share"));
        ASSERT_NO_FATAL_FAILURE(expectField(kDictatedText + " "));
    }
};

// The user chooses other combinations in the settings, with keys, after GNOME bound the first one. A session of
// its own: GNOME keeps what the user confirmed for as long as it runs.
class Gnome48HotkeyChoiceEndToEnd : public Gnome48HotkeyEndToEnd {
protected:
    static constexpr int kUp = 103;

    // Another start of Vandrel opens its settings, where the user tabs to the hotkey picker, which shows
    // `current` (with the mark of a combination that has a warning).
    void openThePicker(const QString& current) {
        const auto [program, args] = s_session->asUser(VANDREL_APP_PATH, {});
        ASSERT_TRUE(test::run(program, args, m_app).has_value()) << everything();
        ASSERT_TRUE(keys("await Vandrel Settings")) << everything();
        ASSERT_TRUE(keys("focus " + current)) << everything();
    }
    // The picker moves one step with `arrow`, and GNOME asks about the combination; the user answers `answer`
    // and is back in the settings.
    void chooseAndAnswer(int arrow, const QString& answer) {
        ASSERT_TRUE(tap(arrow)) << everything();
        ASSERT_NO_FATAL_FAILURE(answerDialog("Add Keyboard Shortcuts", "", answer));
        ASSERT_TRUE(keys("await Vandrel Settings")) << everything();
    }
    // The user leaves the settings for the editor and holds `combination` (evdev codes) while speaking.
    void holdInTheEditor(const QList<int>& combination, const fs::path& speech) {
        ASSERT_TRUE(keys(QString("tap %1 %2").arg(kLeftAlt).arg(kF4))) << everything();
        ASSERT_TRUE(keys("front vandrel-gtk-target")) << everything();
        for (const int key : combination) ASSERT_TRUE(keys(QString("press %1").arg(key))) << everything();
        ASSERT_TRUE(eventually([] { return recordingStreams() > 0; })) << "the hold did not record\n" << everything();
        ASSERT_TRUE(test::playIntoMicrophone(speech.string()));
        pause(300);
        for (auto key = combination.rbegin(); key != combination.rend(); ++key)
            ASSERT_TRUE(keys(QString("release %1").arg(*key))) << everything();
    }
};

// A keyboard layout as a GNOME user sets it: the input sources and their options in the settings, then
// Super+Space `switches` times to the one to use. `vKey`: the key that types V there (for Russian, the US
// layout's), which the user presses with `ctrlKey` to paste; the key that types S on a US keyboard types
// `sKeyText` there (and, typed again at the end, shows that Caps Lock is as it was).
struct Layout {
    const char* name;
    const char* sources;
    int switches;
    int vKey;
    const char* sKeyText;
    const char* options = "[]";
    int ctrlKey = 29;
};
void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }

class Gnome48LayoutEndToEnd : public Gnome48EndToEnd, public ::testing::WithParamInterface<Layout> {
protected:
    static constexpr int kLeftMeta = 125;

    void TearDown() override {
        // The session serves the whole program: the next test finds the layout it started with.
        gsettings({"reset", "org.gnome.desktop.input-sources", "sources"});
        gsettings({"reset", "org.gnome.desktop.input-sources", "xkb-options"});
        Gnome48EndToEnd::TearDown();
    }
    // The session keeps its settings in a key file, which the shell watches.
    bool gsettings(const QStringList& args) {
        QProcessEnvironment environment = m_clients;
        environment.insert("GSETTINGS_BACKEND", "keyfile");
        const auto [program, programArgs] = s_session->asUser("gsettings", args);
        return test::run(program, programArgs, environment).has_value();
    }
    bool useLayout(const Layout& layout) {
        if (!gsettings({"set", "org.gnome.desktop.input-sources", "sources", layout.sources}) ||
            !gsettings({"set", "org.gnome.desktop.input-sources", "xkb-options", layout.options}))
            return false;
        pause(1000);
        for (int i = 0; i < layout.switches; ++i) {
            // The switcher's popup takes the keyboard until it closes.
            const qsizetype from = m_editor->outputSize();
            if (!keys(QString("tap %1 %2").arg(kLeftMeta).arg(kSpace))) return false;
            if (m_editor->waitForLine("INACTIVE", from, 1000) && !m_editor->waitForLine("READY", from, 5000))
                return false;
        }
        const QString typed = field() + layout.sKeyText;
        return tap(kS) && eventually([&] { return field() == typed; }, 5000);
    }
};

// The portal and GNOME's backend stop while the application runs, and the bus starts them again for the next
// call, as after a crash or an update.
class Gnome48PortalRestartEndToEnd : public Gnome48HotkeyEndToEnd {
protected:
    static void SetUpTestSuite() { startSession(VANDREL_GNOME48_SESSION, {"GNOME48_PORTALS_COME_AND_GO=1"}); }

    // Kills the owner of `name` on the session bus (as root: it runs as the session's user) and has the bus start
    // it again for a call of its own.
    void killAndStartAgain(const QString& name) {
        const auto owner = busCall({"--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", name});
        ASSERT_TRUE(owner) << name.toStdString();
        const auto pid = owner->mid(owner->lastIndexOf(' ') + 1).remove(QRegularExpression("[^0-9]")).toInt();
        ASSERT_GT(pid, 1);
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        ASSERT_TRUE(eventually([&] { return !busCall({"--method", "org.freedesktop.DBus.GetNameOwner", name}); }));
        ASSERT_TRUE(busCall({"--method", "org.freedesktop.DBus.StartServiceByName", name, "0"})) << name.toStdString();
    }
    std::optional<QString> busCall(QStringList args) {
        args = QStringList{"call",          "--session",
                           "--timeout",     "30",
                           "--dest",        "org.freedesktop.DBus",
                           "--object-path", "/org/freedesktop/DBus"} +
               args;
        const auto [program, programArgs] = s_session->asUser("gdbus", args);
        const auto answer = test::run(program, programArgs, m_clients);
        return answer ? std::optional(QString::fromUtf8(*answer)) : std::nullopt;
    }
    // The combination is bound for the `n`-th time, without a question: GNOME keeps what the user confirmed.
    void boundAgain(qsizetype n) {
        ASSERT_TRUE(eventually([&] { return bindings() == n; }, 30000)) << everything();
    }
};

}  // namespace

// The user changes the layout while Vandrel runs, after the first dictation: the next ones type V where that
// layout has it.
TEST_P(Gnome48LayoutEndToEnd, DictationsPasteWithTheKeyThatTypesVInTheLayoutInUse) {
    const fs::path speech = makeSpeech();
    ASSERT_NO_FATAL_FAILURE(startReadyApp());
    ASSERT_NO_FATAL_FAILURE(startEditorWithTheUsersClipboard());
    qsizetype before = m_editor->outputSize();
    ASSERT_NO_FATAL_FAILURE(dictate(speech));
    if (m_editor->waitForLine("INACTIVE", before, 5000)) {
        ASSERT_NO_FATAL_FAILURE(answerDialog("Remote Desktop", "Allow Remote Interaction", "Share"));
    }
    QString expected = kDictatedText + " ";
    ASSERT_NO_FATAL_FAILURE(expectField(expected));

    ASSERT_TRUE(useLayout(GetParam())) << "field: " << field().toStdString() << "\n" << everything();
    expected += GetParam().sKeyText;
    // The user's own paste, so that what follows is Vandrel's doing.
    ASSERT_TRUE(keys(QString("tap %1 %2").arg(GetParam().ctrlKey).arg(GetParam().vKey))) << everything();
    expected += kUsersClipboard;
    ASSERT_TRUE(eventually([&] { return field() == expected; }, 5000))
        << "the hand paste gave: " << field().toStdString();

    before = m_editor->outputSize();
    for (int i = 0; i < 2; ++i) {
        ASSERT_NO_FATAL_FAILURE(dictate(speech));
        expected += kDictatedText + " ";
        ASSERT_NO_FATAL_FAILURE(expectField(expected));
    }
    pause(1500);
    EXPECT_EQ(field(), expected) << everything();
    EXPECT_FALSE(m_editor->hasLine("INACTIVE", before)) << everything();
    // Caps Lock is as it was: the S key types what it typed before the dictations.
    ASSERT_TRUE(tap(kS)) << everything();
    expected += GetParam().sKeyText;
    EXPECT_TRUE(eventually([&] { return field() == expected; }, 5000)) << "field: " << field().toStdString();
}

// With Ctrl and Caps Lock swapped, the key at Ctrl's place is Caps Lock.
INSTANTIATE_TEST_SUITE_P(Layouts, Gnome48LayoutEndToEnd,
                         ::testing::Values(Layout{"Dvorak", "[('xkb', 'us+dvorak')]", 0, 52, "o"},
                                           Layout{"Neo", "[('xkb', 'de+neo')]", 0, 17, "i"},
                                           Layout{"RussianBesideUs", "[('xkb', 'us'), ('xkb', 'ru')]", 1, 47, "ы"},
                                           Layout{"SwapCtrlAndCapsLock", "[('xkb', 'us')]", 0, 47, "s",
                                                  "['ctrl:swapcaps']", 58}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Gnome48EndToEnd, TheFirstPasteAsksForTheKeyboardAndTheNextStartNoMore) {
    const fs::path speech = makeSpeech();
    ASSERT_NO_FATAL_FAILURE(startReadyApp());
    ASSERT_NO_FATAL_FAILURE(startEditorWithTheUsersClipboard());

    const qsizetype beforeDialog = m_editor->outputSize();
    ASSERT_NO_FATAL_FAILURE(dictate(speech));
    ASSERT_TRUE(m_editor->waitForLine("INACTIVE", beforeDialog)) << "no consent dialog\n" << everything();
    // The overlay gave way to the dialog, and comes back with the answer.
    EXPECT_TRUE(m_vandrel->output().contains("[Overlay] Out of the way while the desktop asks")) << everything();
    ASSERT_NO_FATAL_FAILURE(answerDialog("Remote Desktop", "Allow Remote Interaction", "Share"));
    ASSERT_NO_FATAL_FAILURE(expectField(kDictatedText + " "));
    EXPECT_TRUE(m_vandrel->output().contains("[Overlay] The desktop's question is answered")) << everything();
    // Mutter's own window in _NET_ACTIVE_WINDOW did not send the keystroke into XWayland.
    EXPECT_TRUE(m_vandrel->output().contains("paste: the Wayland keystroke")) << everything();

    // The portal keeps the grant: the next start pastes without a question.
    m_vandrel.reset();
    ASSERT_NO_FATAL_FAILURE(startReadyApp());
    const qsizetype before = m_editor->outputSize();
    ASSERT_NO_FATAL_FAILURE(dictate(speech));
    ASSERT_NO_FATAL_FAILURE(expectField(kDictatedText + " " + kDictatedText + " "));
    EXPECT_FALSE(m_editor->hasLine("INACTIVE", before)) << "asked again\n" << everything();
    // The kept grant answered at once: the overlay stayed.
    EXPECT_FALSE(m_vandrel->output().contains("[Overlay] Out of the way")) << everything();
}

TEST_F(Gnome48EndToEnd, ACancelIsAnsweredUntilCheckAgainAndTheNextDictationAsksAgainAndArrives) {
    const fs::path speech = makeSpeech();
    // The user's keys reach our windows' controls through the accessibility bus, as GNOME's tools see them.
    m_app.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    ASSERT_NO_FATAL_FAILURE(startReadyApp());
    ASSERT_NO_FATAL_FAILURE(startEditorWithTheUsersClipboard());

    qsizetype before = m_editor->outputSize();
    ASSERT_NO_FATAL_FAILURE(dictate(speech));
    ASSERT_TRUE(m_editor->waitForLine("INACTIVE", before)) << "no consent dialog\n" << everything();
    ASSERT_NO_FATAL_FAILURE(answerDialog("Remote Desktop", "", "Cancel"));
    ASSERT_TRUE(m_vandrel->waitForOutput("paste: the desktop refused the keyboard")) << everything();
    // Told where the user sees it with no tray: in GNOME's notifications, beside the one of the start that said
    // that Vandrel runs and how to dictate.
    EXPECT_TRUE(eventually([&] {
        return shell(
                   "Main.messageTray.getSources().some(s => s.notifications.some(n => String(n.body).includes("
                   "'refused Vandrel the keyboard')))") == "true";
    })) << everything();
    EXPECT_EQ(shell("Main.messageTray.getSources().flatMap(s => s.notifications).filter(n => "
                    "String(n.body).startsWith('To dictate, press ')).length")
                  .value_or("none")
                  .toStdString(),
              "1")
        << everything();
    // The text waits on the clipboard for the user to paste by hand.
    EXPECT_TRUE(eventually([&] { return clipboard() == kDictatedText + " "; }, 5000)) << everything();
    EXPECT_EQ(field(), "");

    // No tray in this session: starting Vandrel again opens its settings, where the user goes to Permissions
    // and clicks "Check Again".
    const auto [program, args] = s_session->asUser(VANDREL_APP_PATH, {});
    ASSERT_TRUE(test::run(program, args, m_app).has_value()) << everything();
    ASSERT_TRUE(keys("await Vandrel Settings")) << everything();
    ASSERT_TRUE(keys("focus General")) << everything();
    ASSERT_TRUE(tap(kDown) && tap(kDown)) << everything();
    ASSERT_TRUE(keys("focus Check Again")) << everything();
    ASSERT_TRUE(tap(kSpace)) << everything();
    ASSERT_TRUE(m_vandrel->waitForOutput("the next paste asks")) << everything();
    // Back to the editor, as the user leaves the settings.
    ASSERT_TRUE(keys(QString("tap %1 %2").arg(kLeftAlt).arg(kF4))) << everything();
    ASSERT_TRUE(keys("front vandrel-gtk-target")) << everything();

    before = m_editor->outputSize();
    ASSERT_NO_FATAL_FAILURE(dictate(speech));
    ASSERT_TRUE(m_editor->waitForLine("INACTIVE", before)) << "not asked again\n" << everything();
    ASSERT_NO_FATAL_FAILURE(answerDialog("Remote Desktop", "Allow Remote Interaction", "Share"));
    EXPECT_TRUE(eventually([&] { return field() == kDictatedText + " "; }))
        << "field: " << field().toStdString() << "\n"
        << everything();
}

// The orange indicator's Stop ends the keyboard's session; the portal still keeps the grant, and a new session
// with its restore token would paste unasked. The Stop is the user's answer: the next dictation asks again.
TEST_F(Gnome48EndToEnd, AStopOnTheIndicatorIsToldAndTheNextDictationAsksAgainDespiteTheKeptGrant) {
    const fs::path speech = makeSpeech();
    ASSERT_NO_FATAL_FAILURE(startReadyApp());
    ASSERT_NO_FATAL_FAILURE(startEditorWithTheUsersClipboard());
    qsizetype before = m_editor->outputSize();
    ASSERT_NO_FATAL_FAILURE(dictate(speech));
    ASSERT_TRUE(m_editor->waitForLine("INACTIVE", before)) << "no consent dialog\n" << everything();
    ASSERT_NO_FATAL_FAILURE(answerDialog("Remote Desktop", "Allow Remote Interaction", "Share"));
    QString expected = kDictatedText + " ";
    ASSERT_NO_FATAL_FAILURE(expectField(expected));

    // What the indicator does to each sharing session, done to Vandrel's, the newest: the test's virtual
    // keyboard is one too.
    ASSERT_TRUE(shell("[...Main.panel.statusArea.screenSharing._handles].pop().stop()")) << everything();
    ASSERT_TRUE(m_vandrel->waitForOutput("taken as the user's stop")) << everything();
    EXPECT_TRUE(eventually([&] {
        return shell(
                   "Main.messageTray.getSources().some(s => s.notifications.some(n => String(n.body).includes("
                   "'You stopped Vandrel')))") == "true";
    })) << everything();

    before = m_editor->outputSize();
    ASSERT_NO_FATAL_FAILURE(dictate(speech));
    ASSERT_TRUE(m_editor->waitForLine("INACTIVE", before)) << "not asked again\n" << everything();
    // The dialog may show the switch as the user left it.
    ASSERT_TRUE(keys("await Remote Desktop")) << everything();
    if (!keys("checked Allow Remote Interaction")) {
        ASSERT_NO_FATAL_FAILURE(answerDialog("Remote Desktop", "Allow Remote Interaction", "Share"));
    } else {
        ASSERT_NO_FATAL_FAILURE(answerDialog("Remote Desktop", "", "Share"));
    }
    expected += kDictatedText + " ";
    ASSERT_NO_FATAL_FAILURE(expectField(expected));
    EXPECT_EQ(m_vandrel->output().count("taken as the user's stop"), 1) << everything();
}

// Qt's GTK theme, named by hand here (Qt takes it by itself under GNOME where it is installed), asks the portal
// for its settings while the application starts: the registration goes out on a connection of its own.
TEST_F(Gnome48HotkeyEndToEnd, UnderQtsGtkThemeTheCombinationIsBoundInGnomesDialogAndAHoldDictatesIntoAWaylandWindow) {
    // Nothing in the data folders names Vandrel: the entry the portal finds is the one the application wrote.
    const fs::path entry = m_clients.value("XDG_DATA_HOME").toStdString() + "/applications/com.harstow.Vandrel.desktop";
    ASSERT_FALSE(fs::exists(entry));
    // The user leaves the overview the shell greets with: a dialog that opens over it gets no focus.
    ASSERT_NO_FATAL_FAILURE(leaveTheOverview());
    m_app.insert("QT_QPA_PLATFORMTHEME", "gtk3");
    m_other = start("dbus-monitor", "/usr/bin/dbus-monitor",
                    {"--session", "interface='org.freedesktop.host.portal.Registry'",
                     "interface='org.freedesktop.portal.Settings',type='method_call'"},
                    m_clients);
    ASSERT_NO_FATAL_FAILURE(startReadyApp());
    const QString calls = m_other->output();
    const auto read = calls.indexOf("interface=org.freedesktop.portal.Settings"),
               registered = calls.indexOf("member=Register");
    EXPECT_GE(read, 0) << "the theme did not ask the portal\n" << everything();
    EXPECT_GT(registered, read) << everything();
    EXPECT_FALSE(m_vandrel->output().contains("the portal heard from this connection before")) << everything();
    EXPECT_TRUE(m_vandrel->output().contains(
        QString("desktop entry: wrote %1 to start ").arg(QString::fromStdString(entry.string()))))
        << everything();
    QFile written(QString::fromStdString(entry.string()));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << everything();
    EXPECT_TRUE(written.readAll().contains("\nX-Vandrel-Generated=true\n"));
    // The portal may learn of the new entry a moment after the first registration: the next one is taken.
    EXPECT_TRUE(m_vandrel->waitForOutput("portal: registered as com.harstow.Vandrel")) << everything();
    // GNOME asks the user to confirm the application's shortcut.
    ASSERT_NO_FATAL_FAILURE(answerDialog("Add Keyboard Shortcuts", "", "Add"));
    ASSERT_TRUE(m_vandrel->waitForOutput("hotkeys: bound")) << everything();
    ASSERT_NO_FATAL_FAILURE(holdCtrlShiftSpaceIntoTheEditor());
}

// A Cancel in GNOME's dialog answers that one choice: the next one is asked for again and binds, and so does
// the first combination, chosen again.
TEST_F(Gnome48HotkeyChoiceEndToEnd, UnderTheGtkThemeQtTakesByItselfACancelAnswersOneChoiceAndTheNextOnesAreAskedFor) {
    m_app.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    ASSERT_NO_FATAL_FAILURE(leaveTheOverview());
    ASSERT_NO_FATAL_FAILURE(startReadyApp());
    // Qt took GTK's theme by itself, as on a desktop that installed Qt with its recommended packages.
    EXPECT_TRUE(loads(*m_vandrel, "platformthemes/libqgtk3.so")) << everything();
    ASSERT_NO_FATAL_FAILURE(answerDialog("Add Keyboard Shortcuts", "", "Add"));
    ASSERT_TRUE(eventually([&] { return bindings() == 1; })) << everything();
    ASSERT_NO_FATAL_FAILURE(startEditorWithTheUsersClipboard());
    const fs::path speech = makeSpeech();

    // Down: Alt+Space, cancelled. Down again: Ctrl+Space, asked for again and added.
    ASSERT_NO_FATAL_FAILURE(openThePicker("Ctrl + Shift + Space"));
    ASSERT_NO_FATAL_FAILURE(chooseAndAnswer(kDown, "Cancel"));
    ASSERT_TRUE(m_vandrel->waitForOutput("hotkeys: the desktop refused the shortcut ALT+space")) << everything();
    ASSERT_NO_FATAL_FAILURE(chooseAndAnswer(kDown, "Add"));
    ASSERT_TRUE(eventually([&] { return bindings() == 2; })) << everything();
    qsizetype before = m_editor->outputSize();
    ASSERT_NO_FATAL_FAILURE(holdInTheEditor({kLeftCtrl, kSpace}, speech));
    ASSERT_TRUE(m_editor->waitForLine("INACTIVE", before)) << "no consent dialog\n" << everything();
    ASSERT_NO_FATAL_FAILURE(answerDialog("Remote Desktop", "Allow Remote Interaction", "Share"));
    ASSERT_NO_FATAL_FAILURE(expectField(kDictatedText + " "));

    // Up through Alt+Space, cancelled again, to Ctrl+Shift+Space: GNOME no longer holds it for us, and asks
    // about it again.
    ASSERT_NO_FATAL_FAILURE(openThePicker("Ctrl + Space  \u26A0\uFE0F"));
    ASSERT_NO_FATAL_FAILURE(chooseAndAnswer(kUp, "Cancel"));
    ASSERT_TRUE(eventually([&] { return m_vandrel->output().count("refused the shortcut ALT+space") == 2; }))
        << everything();
    ASSERT_NO_FATAL_FAILURE(chooseAndAnswer(kUp, "Add"));
    ASSERT_TRUE(eventually([&] { return bindings() == 3; })) << everything();
    ASSERT_NO_FATAL_FAILURE(holdInTheEditor({kLeftCtrl, kLeftShift, kSpace}, speech));
    ASSERT_NO_FATAL_FAILURE(expectField(kDictatedText + " " + kDictatedText + " "));
}

// Debian 13 keeps Qt's SVG plugins in a package of their own: with only what the set-up installs, the
// window and tray icons must still draw.
TEST(Gnome48System, TheWindowAndTrayIconsDrawWithThePackagesTheSetUpInstalls) {
    QProcess icons;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    icons.setProcessEnvironment(env);
    icons.setProcessChannelMode(QProcess::MergedChannels);
    icons.start(VANDREL_ICON_PIXELS_TESTS_PATH, {});
    ASSERT_TRUE(icons.waitForFinished(60000));
    EXPECT_EQ(icons.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(icons.exitCode(), 0) << icons.readAll().toStdString();
}

TEST_F(Gnome48PortalRestartEndToEnd, TheCombinationComesBackAfterThePortalAndAfterGnomesBackendStartAgain) {
    ASSERT_NO_FATAL_FAILURE(leaveTheOverview());
    // What goes to the portal, in the order the bus carries it.
    m_other = start("dbus-monitor", "/usr/bin/dbus-monitor",
                    {"--session", "interface='org.freedesktop.host.portal.Registry'",
                     "interface='org.freedesktop.portal.GlobalShortcuts',member='CreateSession'"},
                    m_clients);
    ASSERT_NO_FATAL_FAILURE(startReadyApp());
    ASSERT_NO_FATAL_FAILURE(answerDialog("Add Keyboard Shortcuts", "", "Add"));
    ASSERT_TRUE(eventually([&] { return bindings() == 1; })) << everything();

    // The portal: our name goes to the new one before anything else does, and GNOME still has the combination.
    const qsizetype monitored = m_other->outputSize();
    ASSERT_NO_FATAL_FAILURE(killAndStartAgain("org.freedesktop.portal.Desktop"));
    ASSERT_NO_FATAL_FAILURE(boundAgain(2));
    const QString calls = m_other->output().mid(monitored);
    const auto registered = calls.indexOf("member=Register"), created = calls.indexOf("member=CreateSession");
    EXPECT_GE(registered, 0) << everything();
    EXPECT_GT(created, registered) << everything();

    // GNOME's backend: the application notices, and binds the combination again once the backend is back.
    ASSERT_NO_FATAL_FAILURE(killAndStartAgain("org.freedesktop.impl.portal.desktop.gnome"));
    EXPECT_TRUE(m_vandrel->waitForOutput("org.freedesktop.impl.portal.desktop.gnome left the session bus"))
        << everything();
    ASSERT_NO_FATAL_FAILURE(boundAgain(3));

    ASSERT_NO_FATAL_FAILURE(holdCtrlShiftSpaceIntoTheEditor());
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
