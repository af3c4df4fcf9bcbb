// The application in a real GNOME Shell Wayland session (gnome-session.sh: GNOME Shell headless,
// xdg-desktop-portal with GNOME's own backend), run as the session's user like on a desktop: dictations into
// a GTK editor on Wayland, whose keystrokes go through the RemoteDesktop portal. GNOME asks the user's
// consent in a dialog of its own, answered here as a user would, with a keyboard: mutter's virtual keyboard,
// a Clutter device. The fake libwhisper answers one text.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <csignal>
#include <filesystem>
#include <functional>

#include "GnomeSessionTest.h"
#include "support/Browser.h"

namespace fs = std::filesystem;
using namespace vandrel;

namespace {

const QString kDictatedText = "Hello from GNOME.";
// What the user had copied before dictating, with characters of more than one byte.
const QString kUsersClipboard = "grocery list: Äpfel, 3 × milk, café ☕";

using Child = test::ChildProcess;
using test::recordingStreams;
using test::run;

class GnomeEndToEnd : public test::GnomeSessionTest {
protected:
    GnomeEndToEnd() : GnomeSessionTest(kDictatedText, kUsersClipboard) {}
    static void SetUpTestSuite() { startSession(VANDREL_GNOME_SESSION_SCRIPT); }

    // GNOME's consent dialog takes the focus, its one row "Allow remote interaction" focused and off: the
    // user turns it on (Enter), sees it on, and shares (Alt+S, the mnemonic of "Share").
    // `before`: the editor's output before the dictation; none when the dictation goes elsewhere.
    void shareTheKeyboardInTheConsentDialog(std::optional<qsizetype> before) {
        if (before) {
            ASSERT_TRUE(m_editor->waitForLine("INACTIVE", *before)) << "no consent dialog\n" << everything();
        }
        ASSERT_TRUE(keys("await Remote desktop")) << everything();
        ASSERT_TRUE(tap(kEnter)) << everything();
        ASSERT_TRUE(keys("checked Allow remote interaction")) << everything();
        ASSERT_TRUE(keys(QString("tap %1 %2").arg(kLeftAlt).arg(kS))) << everything();
        if (before) {
            ASSERT_TRUE(m_editor->waitForLine("READY", *before)) << "the editor did not get the focus back\n"
                                                                 << everything();
        }
    }

    // Vandrel, and the editor holding the user's clipboard; the first dictation, for which the user shares the
    // keyboard in GNOME's dialog.
    void startAndShareAtTheFirstDictation(const fs::path& speech) {
        ASSERT_NO_FATAL_FAILURE(startReadyApp());
        ASSERT_NO_FATAL_FAILURE(startEditorWithTheUsersClipboard());
        const qsizetype before = m_editor->outputSize();
        ASSERT_NO_FATAL_FAILURE(dictate(speech));
        ASSERT_NO_FATAL_FAILURE(shareTheKeyboardInTheConsentDialog(before));
    }
};

}  // namespace

TEST_F(GnomeEndToEnd, DictationsIntoAGtkEditorOnWaylandArriveExactlyOnceTheUserSharedTheKeyboard) {
    const fs::path speech = makeSpeech();
    ASSERT_NO_FATAL_FAILURE(startAndShareAtTheFirstDictation(speech));

    // Three dictations: the keys' order is a race in the portal, and the question is asked once per run.
    QString expected;
    for (int i = 0; i < 3; ++i) {
        const qsizetype before = m_editor->outputSize();
        if (i > 0) {
            ASSERT_NO_FATAL_FAILURE(dictate(speech));
        }
        expected += kDictatedText + " ";
        ASSERT_TRUE(eventually([&] { return field() == expected; })) << "field: " << field().toStdString() << "\n"
                                                                     << everything();
        // A key left held would repeat after GNOME's repeat delay (500 ms).
        pause(1500);
        EXPECT_EQ(field(), expected) << everything();
        if (i > 0) {
            EXPECT_FALSE(m_editor->hasLine("INACTIVE", before)) << "asked again\n" << everything();
        }
        EXPECT_TRUE(eventually([&] { return clipboard() == kUsersClipboard; }, 5000)) << everything();
    }
    // Nor is a modifier left down: the user's next key types itself.
    ASSERT_TRUE(tap(kA));
    EXPECT_TRUE(eventually([&] { return field() == expected + "a"; }, 5000))
        << "field: " << field().toStdString() << "\n"
        << everything();
}

// The top bar's screen-sharing indicator shows while Vandrel holds the keyboard, and its button ends the
// sharing. Vandrel says so, the next dictation asks again, and the keyboard serves once allowed.
TEST_F(GnomeEndToEnd, SharingEndedFromTheTopBarIsAskedForAgainAtTheNextDictation) {
    const fs::path speech = makeSpeech();
    // The user's keys reach our windows' controls through the accessibility bus, as GNOME's tools see them.
    m_app.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    ASSERT_NO_FATAL_FAILURE(startReadyApp());
    ASSERT_NO_FATAL_FAILURE(startEditorWithTheUsersClipboard());
    const QString sessions = "Main.panel.statusArea.screenSharing._handles.size";
    const auto withoutVandrel = shell(sessions);
    ASSERT_TRUE(withoutVandrel) << "GNOME Shell does not evaluate";
    const auto grants = [&] { return m_vandrel->output().count("the desktop granted the keyboard"); };

    qsizetype before = m_editor->outputSize();
    ASSERT_NO_FATAL_FAILURE(dictate(speech));
    ASSERT_NO_FATAL_FAILURE(shareTheKeyboardInTheConsentDialog(before));
    ASSERT_TRUE(eventually([&] { return grants() == 1; })) << everything();
    EXPECT_EQ(shell(sessions), QString::number(withoutVandrel->toInt() + 1));
    EXPECT_EQ(shell("Main.panel.statusArea.screenSharing.visible"), "true");

    // What the indicator's button does to each sharing session, done to Vandrel's, the newest: the test's
    // virtual keyboard is one too, and without it GTK's windows lose the keyboard focus for good.
    ASSERT_TRUE(shell("[...Main.panel.statusArea.screenSharing._handles].pop().stop()")) << everything();
    ASSERT_TRUE(m_vandrel->waitForOutput("[Platform] paste: the desktop closed the remote-desktop session"))
        << everything();
    EXPECT_TRUE(eventually([&] { return shell(sessions) == *withoutVandrel; })) << everything();
    // Taken as the user's answer, and said once in GNOME's notifications; a click on it opens the settings on
    // Permissions, where Check Again is.
    const QString told =
        "Main.messageTray.getSources().flatMap(s => s.notifications)"
        ".filter(n => String(n.bannerBodyText).includes('You stopped Vandrel'))";
    ASSERT_TRUE(eventually([&] { return shell(told + ".length") == "1"; })) << everything();
    ASSERT_TRUE(shell(told + "[0].activate()")) << everything();
    ASSERT_TRUE(keys("await Vandrel Settings")) << everything();
    ASSERT_TRUE(keys("focus Check Again")) << everything();
    ASSERT_TRUE(keys(QString("tap %1 %2").arg(kLeftAlt).arg(kF4))) << everything();
    ASSERT_TRUE(keys("front vandrel-gtk-target")) << everything();

    const QString typed = field();
    before = m_editor->outputSize();
    ASSERT_NO_FATAL_FAILURE(dictate(speech));
    ASSERT_NO_FATAL_FAILURE(shareTheKeyboardInTheConsentDialog(before));
    ASSERT_TRUE(eventually([&] { return grants() == 2; })) << everything();
    // The paste that waited for the question goes out once the editor has the focus back from the dialog.
    EXPECT_TRUE(eventually([&] { return field() == typed + kDictatedText + " "; }))
        << "field: " << field().toStdString() << "\n"
        << everything();
    pause(1500);
    EXPECT_EQ(field(), typed + kDictatedText + " ") << everything();
}

TEST_F(GnomeEndToEnd, ADictationWhoseConsentQuestionIsLeftUnansweredEndsWithItsTextOnTheClipboard) {
    const fs::path speech = makeSpeech();
    ASSERT_NO_FATAL_FAILURE(startReadyApp());
    ASSERT_NO_FATAL_FAILURE(startEditorWithTheUsersClipboard());

    const qsizetype before = m_editor->outputSize();
    ASSERT_NO_FATAL_FAILURE(dictate(speech));
    ASSERT_TRUE(m_editor->waitForLine("INACTIVE", before)) << "no consent dialog\n" << everything();
    // The paste gives up on the question after 30 s and the dictation ends: until then a start is not taken.
    QElapsedTimer waited;
    waited.start();
    const bool started = eventually(
        [&] { return command("--start") && eventually([] { return recordingStreams() > 0; }, 2000); }, 50000);
    ASSERT_TRUE(started) << everything();
    EXPECT_GT(waited.elapsed(), 20000) << "the dictation ended before the question could be answered";
    // The text is left on the clipboard for the user to paste by hand, and nothing was typed.
    EXPECT_EQ(clipboard(), kDictatedText + " ") << everything();
    EXPECT_EQ(field(), "") << everything();
    command("--cancel");
}

TEST_F(GnomeEndToEnd, ATerminalGetsTheTextWithItsOwnPasteKeystroke) {
    const fs::path speech = makeSpeech();
    ASSERT_NO_FATAL_FAILURE(startReadyApp());
    EXPECT_TRUE(m_vandrel->output().contains("[Platform] focus: accessibility bus")) << everything();
    ASSERT_NO_FATAL_FAILURE(startKeyboard());

    // GNOME's terminal running a shell that writes what is typed into a file. Ctrl+V would be a literal
    // character there.
    const fs::path folder = m_home / "terminal";
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0777);
    const QString typed = QString::fromStdString((folder / "typed").string());
    QProcessEnvironment terminalEnvironment = m_clients;
    terminalEnvironment.remove("DISPLAY");
    m_other = start("gnome-terminal", "gnome-terminal",
                    {"--wait", "--", "sh", "-c", "stty -icanon -echo; : > \"$0\"; exec cat > \"$0\"", typed},
                    terminalEnvironment);
    ASSERT_TRUE(eventually([&] { return QFile::exists(typed); })) << everything();
    ASSERT_NO_FATAL_FAILURE(leaveTheOverview());
    ASSERT_TRUE(keys("front gnome-terminal-server")) << everything();
    const auto contents = [&] {
        QFile f(typed);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };

    // The first dictation asks for the keyboard; its paste goes out once the terminal has the focus back from
    // the dialog. The second one finds the keyboard granted.
    ASSERT_NO_FATAL_FAILURE(dictate(speech));
    ASSERT_NO_FATAL_FAILURE(shareTheKeyboardInTheConsentDialog(std::nullopt));
    EXPECT_TRUE(eventually([&] { return contents() == kDictatedText + " "; }))
        << "typed: " << contents().toStdString() << "\n"
        << everything();
    pause(1500);
    const QString before = contents();
    ASSERT_NO_FATAL_FAILURE(dictate(speech));
    EXPECT_TRUE(eventually([&] { return contents() == before + kDictatedText + " "; }))
        << "typed: " << contents().toStdString() << "\n"
        << everything();
}

// The portal stops answering (stopped, as under a debugger, or stuck) after the user shared the keyboard, with a
// key of the paste on its way: every command is answered at once meanwhile, and once the portal goes on,
// dictations paste again and no key is left down.
TEST_F(GnomeEndToEnd, WhileThePortalIsStoppedCommandsAreAnsweredAndDictationsPasteOnceItGoesOn) {
    const fs::path speech = makeSpeech();
    ASSERT_NO_FATAL_FAILURE(startAndShareAtTheFirstDictation(speech));
    QString expected = kDictatedText + " ";
    ASSERT_TRUE(eventually([&] { return field() == expected; })) << "field: " << field().toStdString() << "\n"
                                                                 << everything();

    // The frontend, as the bus knows it.
    const auto [gdbus, gdbusArgs] = s_session->asUser(
        "gdbus", {"call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                  "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", "org.freedesktop.portal.Desktop"});
    const auto answer = run(gdbus, gdbusArgs, m_clients);
    ASSERT_TRUE(answer) << "the bus does not know the portal";
    const auto pid = QRegularExpression(R"(\(uint32 (\d+),\))").match(QString::fromUtf8(*answer)).captured(1).toInt();
    ASSERT_GT(pid, 0) << answer->toStdString();
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    struct Resume {
        int pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{pid};

    const auto answeredQuickly = [&](const QString& which) {
        QElapsedTimer timer;
        timer.start();
        EXPECT_TRUE(command(which)) << which.toStdString() << "\n" << everything();
        EXPECT_LT(timer.elapsed(), 1000) << which.toStdString() << " was answered after " << timer.elapsed()
                                         << " ms while the portal was stopped";
    };
    // A whole dictation whose paste meets the stopped portal, and the commands after it.
    answeredQuickly("--start");
    ASSERT_TRUE(eventually([] { return recordingStreams() > 0; })) << "--start did not record\n" << everything();
    ASSERT_TRUE(test::playIntoMicrophone(speech.string()));
    pause(300);
    answeredQuickly("--stop");
    pause(500);
    answeredQuickly("--cancel");
    answeredQuickly("--start");
    answeredQuickly("--cancel");
    // The paste given up on the stopped portal leaves the text on the clipboard for the user.
    ASSERT_TRUE(m_vandrel->waitForOutput("[Platform] paste: the keystroke did not go through")) << everything();
    answeredQuickly("--cancel");
    EXPECT_EQ(clipboard(), kDictatedText + " ") << everything();
    EXPECT_EQ(field(), expected) << everything();
    // Stopped past the key's bound: whether that key went down is unknown, and its session is closed.
    ASSERT_TRUE(m_vandrel->waitForOutput(
        "[Platform] paste: the RemoteDesktop portal did not take a key event; its session is closed"))
        << everything();

    // Once the portal goes on, the next dictation asks for the keyboard again and pastes, and the one given up
    // never arrives after all.
    ::kill(pid, SIGCONT);
    const qsizetype beforeDialog2 = m_editor->outputSize();
    ASSERT_NO_FATAL_FAILURE(dictate(speech));
    ASSERT_NO_FATAL_FAILURE(shareTheKeyboardInTheConsentDialog(beforeDialog2));
    expected += kDictatedText + " ";
    EXPECT_TRUE(eventually([&] { return field() == expected; })) << "field: " << field().toStdString() << "\n"
                                                                 << everything();
    // A key left down would repeat after GNOME's repeat delay (500 ms), a modifier would change the user's next key.
    pause(1500);
    EXPECT_EQ(field(), expected) << everything();
    ASSERT_TRUE(keys(QString("tap %1").arg(kA)));
    EXPECT_TRUE(eventually([&] { return field() == expected + "a"; }, 5000))
        << "field: " << field().toStdString() << "\n"
        << everything();
}

// An X11 window under XWayland while the user types Dvorak. GNOME's layout reaches XWayland's core keymap, while
// the XTEST device keeps a US keymap of its own and reads our keys with it: the key typing V in the core
// keymap types a full stop there.
TEST_F(GnomeEndToEnd, AnX11WindowUnderXWaylandGetsTheTextWhileTheLayoutIsDvorak) {
    // GNOME's input sources, set as the user's settings set them; the earlier ones come back at the end.
    auto inputSources = [&](const QString& json) {
        return shell(
            "(() => { const s = new imports.gi.Gio.Settings({schema_id: "
            "'org.gnome.desktop.input-sources'}); const before = s.get_value('sources').deep_unpack(); "
            "s.set_value('sources', new imports.gi.GLib.Variant('a(ss)', " +
            json + ")); return before; })()");
    };
    const auto before = inputSources(R"([["xkb", "us+dvorak"]])");
    ASSERT_TRUE(before) << "cannot set GNOME's input sources";
    struct Restore {
        std::function<void()> run;
        ~Restore() { run(); }
    } restore{[&] { inputSources(*before); }};

    const fs::path speech = makeSpeech();
    ASSERT_NO_FATAL_FAILURE(startEditorWithTheUsersClipboard("x11"));
    ASSERT_NO_FATAL_FAILURE(startReadyApp());
    ASSERT_NO_FATAL_FAILURE(dictate(speech));
    const QString expected = kDictatedText + " ";
    EXPECT_TRUE(eventually([&] { return field() == expected; })) << "field: " << field().toStdString() << "\n"
                                                                 << everything();
    EXPECT_TRUE(eventually([&] { return clipboard() == kUsersClipboard; }, 5000)) << everything();
    // The editor keeps the focus: the user's next key (A, where Dvorak has it too) types itself.
    ASSERT_TRUE(tap(kA));
    EXPECT_TRUE(eventually([&] { return field() == expected + "a"; }, 5000))
        << "field: " << field().toStdString() << "\n"
        << everything();
}

// A keyboard layout as a GNOME user sets it: the input sources, their options, and the one chosen in the top
// bar's menu. `vKey`: the key that types V there (for Russian, the US layout's), which the user presses with
// `ctrlKey` to paste; the key that types S on a US keyboard types `sKeyText` there, which shows the layout is in
// use (and, typed again at the end, that Caps Lock is as it was).
struct Layout {
    const char* name;
    const char* sources;  // GNOME's list of input sources, in JavaScript
    int active;
    int vKey;
    const char* sKeyText;
    const char* options = "[]";  // the XKB options, in JavaScript
    int ctrlKey = 29;
};

void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }

class GnomeLayoutEndToEnd : public GnomeEndToEnd, public ::testing::WithParamInterface<Layout> {
protected:
    void TearDown() override {
        // The session serves the whole program: the next test finds the layout it started with.
        shell(QString("new imports.gi.Gio.Settings({schema_id: '%1'}).reset('sources')").arg(kInputSources));
        shell(QString("new imports.gi.Gio.Settings({schema_id: '%1'}).reset('xkb-options')").arg(kInputSources));
        GnomeEndToEnd::TearDown();
    }

    // Through the shell's own settings (this session keeps them in its memory), which its input-source
    // switcher follows, then the choice the top bar's menu makes.
    bool useLayout(const Layout& layout) {
        const auto set =
            shell(QString(
                      "new imports.gi.Gio.Settings({schema_id: '%1'}).set_value('sources', new imports.gi.GLib.Variant("
                      "'a(ss)', %2))")
                      .arg(kInputSources, layout.sources)) &&
            shell(QString("new imports.gi.Gio.Settings({schema_id: '%1'}).set_strv('xkb-options', %2)")
                      .arg(kInputSources, layout.options));
        const QString manager = "imports.ui.status.keyboard.getInputSourceManager()";
        const QString source = QString("%1.inputSources[%2]").arg(manager).arg(layout.active);
        const bool chosen =
            set && eventually(
                       [&] {
                           return shell(source + ".activate(true)") &&
                                  shell(manager + ".currentSource.index") == QString::number(layout.active);
                       },
                       5000);
        const QString typed = field() + layout.sKeyText;
        return chosen && tap(kS) && eventually([&] { return field() == typed; }, 5000);
    }

    static constexpr const char* kInputSources = "org.gnome.desktop.input-sources";
    // The restore comes 2 s after the paste; through XWayland's clipboard the editor was seen to read it up
    // to a few seconds later still.
    static constexpr int kRestoreMs = 10000;
};

// The user changes the layout while Vandrel runs, after the first dictation (whose consent dialog is answered
// on the layout the session started with): the next dictations type V where that layout has it.
TEST_P(GnomeLayoutEndToEnd, DictationsPasteWithTheKeyThatTypesVInTheLayoutInUse) {
    const fs::path speech = makeSpeech();
    ASSERT_NO_FATAL_FAILURE(startAndShareAtTheFirstDictation(speech));
    QString expected = kDictatedText + " ";
    ASSERT_TRUE(eventually([&] { return field() == expected; })) << "field: " << field().toStdString() << "\n"
                                                                 << everything();
    ASSERT_TRUE(eventually([&] { return clipboard() == kUsersClipboard; }, kRestoreMs)) << everything();

    ASSERT_TRUE(useLayout(GetParam())) << everything();
    expected += GetParam().sKeyText;
    // The user's own paste, so that what follows is Vandrel's doing.
    ASSERT_TRUE(keys(QString("tap %1 %2").arg(GetParam().ctrlKey).arg(GetParam().vKey))) << everything();
    expected += kUsersClipboard;
    ASSERT_TRUE(eventually([&] { return field() == expected; }, 5000))
        << "the hand paste gave: " << field().toStdString();

    const qsizetype before = m_editor->outputSize();
    for (int i = 0; i < 2; ++i) {
        ASSERT_NO_FATAL_FAILURE(dictate(speech));
        expected += kDictatedText + " ";
        EXPECT_TRUE(eventually([&] { return field() == expected; })) << "field: " << field().toStdString() << "\n"
                                                                     << everything();
        EXPECT_TRUE(eventually([&] { return clipboard() == kUsersClipboard; }, kRestoreMs)) << everything();
    }
    pause(1500);
    EXPECT_EQ(field(), expected) << everything();
    // No other shortcut took the focus from the editor (a dialog, a search field).
    EXPECT_FALSE(m_editor->hasLine("INACTIVE", before)) << everything();
    // Caps Lock is as it was: the S key types what it typed before the dictations.
    ASSERT_TRUE(tap(kS)) << everything();
    expected += GetParam().sKeyText;
    EXPECT_TRUE(eventually([&] { return field() == expected; }, 5000)) << "field: " << field().toStdString();
}

// Firefox's own shortcuts are where a wrong key shows: Ctrl+K (V's US key on Dvorak) focuses its search
// field, Ctrl+P (on Neo) opens its print dialog. The page shows its text area and the keys held in its title.
TEST_P(GnomeLayoutEndToEnd, DictationsPasteIntoFirefoxWithTheKeyThatTypesVInTheLayoutInUse) {
    const fs::path speech = makeSpeech();
    ASSERT_NO_FATAL_FAILURE(startAndShareAtTheFirstDictation(speech));
    ASSERT_TRUE(eventually([&] { return clipboard() == kUsersClipboard; }, kRestoreMs)) << everything();
    ASSERT_TRUE(useLayout(GetParam())) << everything();

    const fs::path profile = m_home.path() / "firefox";
    QStringList args = test::firefoxArguments(profile);
    if (const auto owner = s_session->otherUser()) {
        for (const auto& entry : fs::recursive_directory_iterator(profile))
            ASSERT_EQ(::chown(entry.path().c_str(), *owner, *owner), 0);
        ASSERT_EQ(::chown(profile.c_str(), *owner, *owner), 0);
    }
    QProcessEnvironment firefox = m_clients;
    firefox.insert("MOZ_ENABLE_WAYLAND", "1");
    firefox.insert("MOZ_CRASHREPORTER_DISABLE", "1");
    m_other = start("firefox", "/usr/bin/firefox-esr", args, firefox);
    const auto title = [&] { return shell("global.display.focus_window?.get_title() ?? ''").value_or(""); };
    const auto page = [&] { return test::fieldInTitle(title()); };
    ASSERT_TRUE(eventually([&] { return page() == ""; }, 60000)) << "in front: " << title().toStdString();

    // The user's own paste, so that what follows is Vandrel's doing.
    ASSERT_TRUE(keys(QString("tap %1 %2").arg(GetParam().ctrlKey).arg(GetParam().vKey))) << everything();
    QString expected = kUsersClipboard;
    ASSERT_TRUE(eventually([&] { return page() == expected; }, 5000)) << "in front: " << title().toStdString();
    for (int i = 0; i < 2; ++i) {
        ASSERT_NO_FATAL_FAILURE(dictate(speech));
        expected += kDictatedText + " ";
        EXPECT_TRUE(eventually([&] { return page() == expected; })) << "in front: " << title().toStdString() << "\n"
                                                                    << everything();
        EXPECT_TRUE(eventually([&] { return clipboard() == kUsersClipboard; }, kRestoreMs)) << everything();
    }
    pause(1500);
    // Still the page in front, its text area holding the text (no search field, no dialog), no key held.
    EXPECT_EQ(page().value_or("(not the page)").toStdString(), expected.toStdString())
        << "in front: " << title().toStdString();
    EXPECT_EQ(test::heldInTitle(title()), QStringList()) << title().toStdString();
    // Caps Lock is as it was: the S key types what it typed before the dictations.
    ASSERT_TRUE(tap(kS)) << everything();
    expected += GetParam().sKeyText;
    EXPECT_TRUE(eventually([&] { return page() == expected; }, 5000)) << "in front: " << title().toStdString();
}

// Dvorak's V is US's full stop, Neo's V US's W; Russian has none, and Ctrl+V comes from the key of its
// US layout, as applications look the shortcut up there. With Ctrl and Caps Lock swapped, the key at Ctrl's
// place is Caps Lock.
INSTANTIATE_TEST_SUITE_P(Layouts, GnomeLayoutEndToEnd,
                         ::testing::Values(Layout{"Dvorak", "[['xkb', 'us+dvorak']]", 0, 52, "o"},
                                           Layout{"Neo", "[['xkb', 'de+neo']]", 0, 17, "i"},
                                           Layout{"RussianBesideUs", "[['xkb', 'us'], ['xkb', 'ru']]", 1, 47, "ы"},
                                           Layout{"SwapCtrlAndCapsLock", "[['xkb', 'us']]", 0, 47, "s",
                                                  "['ctrl:swapcaps']", 58}),
                         [](const auto& info) { return std::string(info.param.name); });

// A GNOME machine with KDE Plasma installed beside it: the portal sees KDE's backend as well, and hands it the
// global shortcuts GNOME's backends do not offer. KDE's backend cannot grab a key in GNOME Shell, so the
// combination is XWayland's: it works while an X11 window has the focus, and the settings say so.
class GnomeWithKdesPortalEndToEnd : public GnomeEndToEnd {
protected:
    GnomeWithKdesPortalEndToEnd() { m_moreDefaults = R"(, "hotkeyOption": "ctrlShiftSpace")"; }
    static void SetUpTestSuite() { startSession(VANDREL_GNOME_SESSION_SCRIPT, {"GNOME_SESSION_PORTALS=installed"}); }
};

TEST_F(GnomeWithKdesPortalEndToEnd, TheCombinationGoesThroughXWaylandAndTheSettingsSaySo) {
    // The portal does offer global shortcuts here (KDE's), so the setup is the one in question.
    const auto [gdbus, gdbusArgs] = s_session->asUser(
        "gdbus", {"call", "--session", "--dest", "org.freedesktop.portal.Desktop", "--object-path",
                  "/org/freedesktop/portal/desktop", "--method", "org.freedesktop.DBus.Properties.Get",
                  "org.freedesktop.portal.GlobalShortcuts", "version"});
    ASSERT_TRUE(run(gdbus, gdbusArgs, m_clients)) << "the portal offers no global shortcuts\n" << s_session->logs();
    // The settings window is read as a screen reader reads it, through the accessibility bus.
    m_app.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    const fs::path speech = makeSpeech();
    ASSERT_NO_FATAL_FAILURE(startReadyApp());
    EXPECT_TRUE(m_vandrel->output().contains(
        "[Platform] hotkeys: key combinations through X11 key grabs through XWayland (while an X11 window has the "
        "focus)"))
        << everything();

    // An X11 window in front, holding the user's clipboard: the hold of Ctrl+Shift+Space in it records.
    ASSERT_NO_FATAL_FAILURE(startEditorWithTheUsersClipboard("x11"));

    ASSERT_TRUE(pressCtrlShiftSpace()) << everything();
    const bool recorded = eventually([] { return recordingStreams() > 0; });
    if (recorded) {
        EXPECT_TRUE(test::playIntoMicrophone(speech.string()));
        pause(300);
    }
    ASSERT_TRUE(releaseCtrlShiftSpace()) << everything();
    ASSERT_TRUE(recorded) << "the hold did not record\n" << everything();
    EXPECT_TRUE(eventually([&] { return field() == kDictatedText + " "; }))
        << "field: " << field().toStdString() << "\n"
        << everything();

    // A second start opens the settings (GNOME has no tray), whose hotkey section says where the combination
    // works and what to do for the other windows.
    const auto [second, secondArgs] = s_session->asUser(VANDREL_APP_PATH, {});
    ASSERT_TRUE(run(second, secondArgs, m_app)) << everything();
    const auto [reader, readerArgs] = s_session->asUser(
        "/usr/bin/python3", {VANDREL_ATSPI_SHOWS_PATH, "the combination works only while an X11 window has the focus"});
    Child shown("accessibility reader", reader, readerArgs, m_clients);
    EXPECT_TRUE(shown.waitForExit(20000) && shown.process().exitCode() == 0) << shown.report() << everything();
    // Nor was KDE's backend tried on the way.
    EXPECT_FALSE(m_vandrel->output().contains("GlobalShortcuts")) << everything();
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
