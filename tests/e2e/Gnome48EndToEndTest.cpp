// The application in a real GNOME Shell 48 session (tests/support/sessions/gnome48-session.sh, Debian 13):
// xdg-desktop-portal 1.20 in front of GNOME's own backend, run as the session's user. What changed since
// GNOME 43 is what is tried: mutter names a window of its own in _NET_ACTIVE_WINDOW while a Wayland window
// has the focus, the portal keeps the keyboard grant across starts, and GNOME binds global shortcuts only
// for an application that told the portal who it is, which the portal believes only of an application whose
// desktop entry it finds. The application is started as it is built, with no entry installed. GNOME's
// dialogs are answered with mutter's virtual keyboard, as a user would.
#include <gtest/gtest.h>

#include <signal.h>

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <csignal>
#include <filesystem>

#include "GnomeSessionTest.h"

namespace fs = std::filesystem;
using namespace vandrel;

namespace {

const QString kDictatedText = "Hello from GNOME 48.";
const QString kUsersClipboard = "notes: café ☕";

using test::recordingStreams;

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
    qsizetype bindings() const { return m_vandrel->output().count("hotkeys: bound"); }
    // The combination is bound for the `n`-th time, without a question: GNOME keeps what the user confirmed.
    void boundAgain(qsizetype n) {
        ASSERT_TRUE(eventually([&] { return bindings() == n; }, 30000)) << everything();
    }
};

}  // namespace

TEST_F(Gnome48EndToEnd, TheFirstPasteAsksForTheKeyboardAndTheNextStartNoMore) {
    const fs::path speech = makeSpeech();
    ASSERT_NO_FATAL_FAILURE(startReadyApp());
    ASSERT_NO_FATAL_FAILURE(startEditorWithTheUsersClipboard());

    const qsizetype beforeDialog = m_editor->outputSize();
    ASSERT_NO_FATAL_FAILURE(dictate(speech));
    ASSERT_TRUE(m_editor->waitForLine("INACTIVE", beforeDialog)) << "no consent dialog\n" << everything();
    ASSERT_NO_FATAL_FAILURE(answerDialog("Remote Desktop", "Allow Remote Interaction", "Share"));
    ASSERT_NO_FATAL_FAILURE(expectField(kDictatedText + " "));
    // Mutter's own window in _NET_ACTIVE_WINDOW did not send the keystroke into XWayland.
    EXPECT_TRUE(m_vandrel->output().contains("paste: the Wayland keystroke")) << everything();

    // The portal keeps the grant: the next start pastes without a question.
    m_vandrel.reset();
    ASSERT_NO_FATAL_FAILURE(startReadyApp());
    const qsizetype before = m_editor->outputSize();
    ASSERT_NO_FATAL_FAILURE(dictate(speech));
    ASSERT_NO_FATAL_FAILURE(expectField(kDictatedText + " " + kDictatedText + " "));
    EXPECT_FALSE(m_editor->hasLine("INACTIVE", before)) << "asked again\n" << everything();
}

TEST_F(Gnome48HotkeyEndToEnd, TheCombinationIsBoundInGnomesDialogAndAHoldDictatesIntoAWaylandWindow) {
    // Nothing in the data folders names Vandrel: the entry the portal finds is the one the application wrote.
    const fs::path entry = m_clients.value("XDG_DATA_HOME").toStdString() + "/applications/com.harstow.Vandrel.desktop";
    ASSERT_FALSE(fs::exists(entry));
    // The user leaves the overview the shell greets with: a dialog that opens over it gets no focus.
    ASSERT_NO_FATAL_FAILURE(leaveTheOverview());
    ASSERT_NO_FATAL_FAILURE(startReadyApp());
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

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
