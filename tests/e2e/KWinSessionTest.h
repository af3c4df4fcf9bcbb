#pragma once

#include <gtest/gtest.h>

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/AppHome.h"
#include "support/ChildProcess.h"
#include "support/DesktopSession.h"
#include "support/TestEnvironment.h"

namespace vandrel::test {

// A keyboard layout as a Plasma user sets it: System Settings writes the layouts and options to kxkbrc and
// tells KWin to read it again; the layout in use is picked in the tray's switcher (KWin's keyboard interface).
// `vKey`: the key that types V there (for Russian, the US layout's), which the user presses with `ctrlKey` to
// paste; the key that types S on a US keyboard types `sKeyText` there, which shows the layout is in use (and,
// typed again at the end, that Caps Lock is as it was).
struct KWinLayout {
    const char* name;
    const char* layouts;
    const char* variants;
    unsigned active;
    int vKey;
    const char* sKeyText;
    const char* options = "";
    int ctrlKey = 29;
};
inline void PrintTo(const KWinLayout& layout, std::ostream* out) { *out << layout.name; }

// What the Plasma layout suites try. Dvorak's V is US's full stop, Neo's V US's W; Russian has none, and Ctrl+V
// comes from the key of its US layout, as applications look the shortcut up there. With US beside Dvorak, KWin
// finds a keysym in its first layout: only the layout in use says which key it is. With Ctrl and Caps Lock
// swapped, the key at Ctrl's place is Caps Lock.
inline const std::vector<KWinLayout> kKWinLayouts{{"Dvorak", "us", "dvorak", 0, 52, "o"},
                                                  {"Neo", "de", "neo", 0, 17, "i"},
                                                  {"RussianBesideUs", "us,ru", ",", 1, 47, "ы"},
                                                  {"DvorakBesideUs", "us,us", ",dvorak", 1, 52, "o"},
                                                  {"SwapCtrlAndCapsLock", "us", "", 0, 47, "s", "ctrl:swapcaps", 58}};
inline std::string kwinLayoutName(const ::testing::TestParamInfo<KWinLayout>& info) { return info.param.name; }

// What the KDE Plasma tests (5.27 and 6) share: a KWin session of kwin-session.sh for each test, the
// application and the session's programs as the session's user, and keys through KWin's fake input (evdev
// codes), so that they reach KWin's global shortcuts as a keyboard's would. The real executable runs with the
// fake libwhisper answering one text.
class KWinSessionTest : public ::testing::Test {
protected:
    static constexpr int kDeadlineMs = 15000;
    static constexpr int kLeftCtrl = 29, kS = 31, kLeftShift = 42, kSpace = 57;

    explicit KWinSessionTest(QString dictatedText) : m_dictatedText(std::move(dictatedText)) {}

    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariable("VANDREL_TEST_SHARED_PULSE_SERVER").isEmpty())
            << "needs the services of scripts/with-services.sh";
        ASSERT_GE(recordingStreams(), 0) << "cannot reach the sound server with pactl";
        m_session = std::make_unique<DesktopSession>(VANDREL_KWIN_SESSION_PATH,
                                                     QStringList{VANDREL_KWIN_FAKE_KEYS_PATH}, 60000);
        ASSERT_TRUE(m_session->ready()) << m_session->report();
        QProcessEnvironment desktop;
        desktop.insert("PATH", "/usr/bin:/bin");
        desktop.insert("LANG", "C.UTF-8");
        m_desktop = m_session->environment(desktop);
    }

    void TearDown() override {
        // What the desktop's own programs said, when they may be why.
        if (HasFailure() && m_session) std::printf("%s", m_session->logs().c_str());
        m_vandrel.reset();
        m_editor.reset();
        m_keyWindow.reset();
        m_keys.reset();
        m_session.reset();
    }

    static bool eventually(const std::function<bool()>& done, int ms = kDeadlineMs) { return spinUntil(done, ms); }

    void makeHome(const std::string& moreDefaults) {
        const AppHome home(m_home.path(),
                           {.moreDefaults = moreDefaults, .ownRuntime = false, .owner = m_session->otherUser()});
        ASSERT_NO_FATAL_FAILURE(home.create());
        m_app = home.environment(m_desktop, m_dictatedText);
        m_app.insert("PULSE_SERVER", qEnvironmentVariable("VANDREL_TEST_SHARED_PULSE_SERVER"));
    }

    // A program of the desktop session, as its user.
    std::unique_ptr<ChildProcess> start(const QString& name, const QString& program, const QStringList& args,
                                        const QProcessEnvironment& environment) const {
        const auto [command, commandArgs] = m_session->asUser(program, args);
        return std::make_unique<ChildProcess>(name, command, commandArgs, environment);
    }

    void startApp() {
        m_vandrel = start("vandrel", VANDREL_APP_PATH, {}, m_app);
        ASSERT_TRUE(m_vandrel->waitForOutput("[AppState] Model loaded")) << everything();
        ASSERT_TRUE(m_vandrel->waitForOutput("[AppState] Microphone warmed up")) << everything();
        ASSERT_TRUE(eventually([] { return recordingStreams() == 0; })) << everything();
    }

    void startKeyboard() {
        m_keys = start("fake keys", VANDREL_KWIN_FAKE_KEYS_PATH, {}, m_desktop);
        ASSERT_TRUE(m_keys->waitForLine("ready")) << everything();
    }
    // Each key event once KWin has it, in order.
    bool keys(std::initializer_list<std::pair<int, int>> events) {
        for (const auto& [key, state] : events) {
            const auto from = m_keys->outputSize();
            m_keys->write(QString("%1 %2").arg(key).arg(state));
            if (!m_keys->waitForLine("ok", from, 5000)) return false;
        }
        return true;
    }
    // With the Ctrl of the layout in use.
    bool pressCtrlShiftSpace() { return keys({{m_ctrlKey, 1}, {kLeftShift, 1}, {kSpace, 1}}); }
    bool releaseCtrlShiftSpace() { return keys({{kSpace, 0}, {kLeftShift, 0}, {m_ctrlKey, 0}}); }

    // A GTK program on Wayland, without the accessibility bus.
    std::unique_ptr<ChildProcess> startWaylandWindow(const QString& name, const QStringList& args) {
        QProcessEnvironment gtk = m_desktop;
        gtk.insert("GDK_BACKEND", "wayland");
        gtk.insert("NO_AT_BRIDGE", "1");
        return start(name, "/usr/bin/python3", args, gtk);
    }
    // The GTK editor, printing its field and clipboard.
    void startEditor() {
        m_editor = startWaylandWindow("gtk editor", {VANDREL_GTK_TARGET_PATH});
        ASSERT_TRUE(m_editor->waitForLine("READY")) << everything();
    }
    // A window whose application is named `appId`, printing the keys it gets.
    void startKeyWindow(const QString& appId) {
        m_keyWindow = startWaylandWindow("key window", {VANDREL_KWIN_KEY_WINDOW_PATH, appId});
        ASSERT_TRUE(m_keyWindow->waitForLine("READY")) << everything();
    }

    // Sets `layout` as the user would, and types its S key into the editor, which shows the text it typed.
    bool useLayout(const KWinLayout& layout) {
        const auto asUser = [&](const QString& program, const QStringList& args) {
            auto child = start(program, program, args, m_desktop);
            return child->waitForExit(10000) && child->process().exitCode() == 0;
        };
        const QString kxkbrc = QString(
                                   "[Layout]\nLayoutList=%1\nVariantList=%2\nOptions=%3\nResetOldOptions=true\n"
                                   "Use=true\n")
                                   .arg(layout.layouts, layout.variants, layout.options);
        if (!asUser("/bin/sh",
                    {"-c", "mkdir -p \"$HOME/.config\" && printf '" + kxkbrc + "' >\"$HOME/.config/kxkbrc\""}) ||
            !asUser("dbus-send", {"--session", "--type=signal", "/Layouts", "org.kde.keyboard.reloadConfig"}))
            return false;
        const QStringList call{"call",
                               "--session",
                               "--dest",
                               "org.kde.KWin",
                               "--object-path",
                               "/Layouts",
                               "--method",
                               "org.kde.KeyboardLayouts.setLayout",
                               QString::number(layout.active)};
        if (QString(layout.layouts).contains(',') && !eventually([&] { return asUser("gdbus", call); }, 5000))
            return false;
        // KWin takes a moment to compile the new keymap (Plasma 6 typed the old layout's S at once).
        spinFor(1500);
        const QString typed = editorField(*m_editor) + layout.sKeyText;
        m_ctrlKey = layout.ctrlKey;
        return keys({{kS, 1}, {kS, 0}}) && eventually([&] { return editorField(*m_editor) == typed; }, 5000);
    }

    // The user's own Ctrl+V in `layout` (so that what follows is Vandrel's doing): the field gets `clipboard`.
    void pasteByHand(const KWinLayout& layout, const QString& clipboard) {
        const QString expected = editorField(*m_editor) + clipboard;
        ASSERT_TRUE(keys({{layout.ctrlKey, 1}, {layout.vKey, 1}, {layout.vKey, 0}, {layout.ctrlKey, 0}}))
            << everything();
        ASSERT_TRUE(eventually([&] { return editorField(*m_editor) == expected; }, 5000))
            << "the hand paste gave: " << editorField(*m_editor).toStdString() << "\n"
            << everything();
    }

    // After a layout suite's dictations: the field holds `expected` and no more, no shortcut took the focus
    // from the editor since `before` (a dialog, a search field), and Caps Lock is as it was: the S key types
    // what it typed before the dictations.
    void expectOnlyTheDictationsAndCapsLockAsItWas(QString expected, qsizetype before, const KWinLayout& layout) {
        spinFor(1500);
        EXPECT_EQ(editorField(*m_editor).toStdString(), expected.toStdString()) << everything();
        EXPECT_FALSE(m_editor->hasLine("INACTIVE", before)) << everything();
        ASSERT_TRUE(keys({{kS, 1}, {kS, 0}})) << everything();
        expected += layout.sKeyText;
        EXPECT_TRUE(eventually([&] { return editorField(*m_editor) == expected; }, 5000))
            << "field: " << editorField(*m_editor).toStdString();
    }

    std::string everything() const {
        std::string all = m_session->report() + "\n";
        for (const auto* child : {m_vandrel.get(), m_editor.get(), m_keyWindow.get(), m_keys.get()})
            if (child) all += child->report() + "\n";
        return all;
    }

    const QString m_dictatedText;
    TempDir m_home;
    QProcessEnvironment m_desktop, m_app;
    std::unique_ptr<DesktopSession> m_session;
    std::unique_ptr<ChildProcess> m_vandrel, m_editor, m_keyWindow, m_keys;
    // The key that types Control_L in the layout in use.
    int m_ctrlKey = kLeftCtrl;
};

}  // namespace vandrel::test
