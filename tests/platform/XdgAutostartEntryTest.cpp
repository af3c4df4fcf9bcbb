/*
 * Tests XdgAutostartEntry against temporary config folders, with environment variables set through
 * ScopedEnv. They cover how entryText turns an executable path into the Exec line, where
 * defaultEntryFile places the entry, and how registerItem, unregisterItem and isEnabled act on the
 * file. Registration writes atomically and skips an unchanged entry, and isEnabled honours the
 * desktop's switches in the main group only. An entry at a former path is moved on the next write.
 */
#include "platform/xdg/XdgAutostartEntry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/AppInfo.h"
#include "base/FileUtil.h"
#include "support/TestEnvironment.h"

using namespace vandrel;
namespace fs = std::filesystem;

TEST(XdgAutostartEntry, ExecLineQuotesAndEscapesAsDesktopEntriesRequire) {
    const auto exec = [](const std::string& path) -> std::string {
        auto text = XdgAutostartEntry::entryText(path);
        if (!text) return "(none)";
        const auto at = text->find("Exec=");
        // Cuts the value out of the Exec line: at + 5 skips "Exec=", and the length runs to that
        // line's newline. For "Exec=/usr/bin/vandrel\n" the newline lies 21 past at, so the length
        // is 16, the whole path.
        return text->substr(at + 5, text->find('\n', at) - at - 5);
    };
    EXPECT_EQ(exec("/usr/bin/vandrel"), "/usr/bin/vandrel");
    // A path with a space comes back wrapped in double quotes.
    EXPECT_EQ(exec("/opt/My Apps/vandrel"), "\"/opt/My Apps/vandrel\"");
    // Inside quotes ", `, $ and \ take a backslash, which the file format's string escaping doubles;
    // a field code character % is written twice.
    EXPECT_EQ(exec("/opt/a$b/100%/v"), "\"/opt/a\\\\$b/100%%/v\"");
    // The backslash is escaped by quoting and then doubled by the file's string escaping, so four
    // backslashes stand in the file (eight in this literal).
    EXPECT_EQ(exec("/opt/back\\slash/v"), "\"/opt/back\\\\\\\\slash/v\"");
    // A newline in the path gives no entry text at all, and neither does a relative path below.
    EXPECT_EQ(exec("/opt/new\nline/v"), "(none)");
    EXPECT_EQ(exec("relative/vandrel"), "(none)");
}

TEST(XdgAutostartEntry, RegisteringWritesTheEntryAndRemovingItUnregisters) {
    test::TempDir config;
    test::ScopedEnv xdg("XDG_CONFIG_HOME", config.path().string());
    EXPECT_EQ(XdgAutostartEntry::defaultEntryFile(), config / "autostart/com.harstow.Vandrel.desktop");
    {
        // A relative XDG_CONFIG_HOME is ignored, so the default falls back to HOME/.config.
        test::ScopedEnv relative("XDG_CONFIG_HOME", "not/absolute");
        test::ScopedEnv home("HOME", "/home/someone");
        EXPECT_EQ(XdgAutostartEntry::defaultEntryFile(),
                  fs::path("/home/someone/.config/autostart/com.harstow.Vandrel.desktop"));
    }
    XdgAutostartEntry entry(XdgAutostartEntry::defaultEntryFile(), "/usr/bin/vandrel");
    EXPECT_FALSE(entry.isEnabled());
    EXPECT_TRUE(entry.unregisterItem());  // nothing there counts as removed
    ASSERT_TRUE(entry.registerItem());
    EXPECT_TRUE(entry.isEnabled());
    std::string text;
    ASSERT_TRUE(readFile(entry.entryFile(), text));
    // rfind with start position 0 only matches at the front, so this checks that the text begins
    // with this header.
    EXPECT_EQ(text.rfind("[Desktop Entry]\nType=Application\nName=" + AppInfo::applicationName() + "\nIcon=", 0), 0u)
        << text;
    EXPECT_TRUE(entry.unregisterItem());
    EXPECT_FALSE(entry.isEnabled());
    EXPECT_TRUE(fs::is_empty(config / "autostart"));  // no temporary file left behind

    // Nothing can be created under /proc/self, so the write fails and the entry stays off.
    XdgAutostartEntry unwritable(fs::path("/proc/self/autostart/vandrel.desktop"), "/usr/bin/vandrel");
    EXPECT_FALSE(unwritable.registerItem());
    EXPECT_FALSE(unwritable.isEnabled());
}

TEST(XdgAutostartEntry, RegisteringAgainLeavesAnUnchangedEntryAlone) {
    test::TempDir config;
    const fs::path file = config / "autostart/vandrel.desktop";
    const auto inode = [&] {
        struct stat st {};
        // A failed stat yields inode 0, which the ASSERT_NE below rejects as a missing file.
        return ::stat(file.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
    };
    XdgAutostartEntry entry(file, "/usr/bin/vandrel");
    ASSERT_TRUE(entry.registerItem());
    const auto first = inode();
    ASSERT_NE(first, ino_t{0});
    // An atomic write renames a new file over the entry: the same inode means nothing was written.
    EXPECT_TRUE(entry.registerItem());
    EXPECT_EQ(inode(), first);

    // A different executable path changes the text, so a new file replaces the entry and the inode
    // changes.
    XdgAutostartEntry moved(file, "/opt/vandrel/bin/vandrel");
    ASSERT_TRUE(moved.registerItem());
    EXPECT_NE(inode(), first);
    std::string text;
    ASSERT_TRUE(readFile(file, text));
    EXPECT_EQ(text, *XdgAutostartEntry::entryText("/opt/vandrel/bin/vandrel"));
}

TEST(XdgAutostartEntry, AnEntryTheDesktopSwitchedOffReadsAsOff) {
    test::TempDir config;
    const fs::path file = config / "autostart/vandrel.desktop";
    XdgAutostartEntry entry(file, "/usr/bin/vandrel");
    const auto written = [&](const std::string& key) {
        std::string text = *XdgAutostartEntry::entryText("/usr/bin/vandrel");
        // Everything from the enabled key to the end of the text is replaced by `key`.
        text.replace(text.find("X-GNOME-Autostart-enabled=true\n"), std::string::npos, key);
        return writeFileAtomically(file, text);
    };
    ASSERT_TRUE(entry.registerItem());
    // Spaces around the equals sign still count as Hidden being set.
    ASSERT_TRUE(written("Hidden = true\n"));
    EXPECT_FALSE(entry.isEnabled());
    ASSERT_TRUE(written("X-GNOME-Autostart-enabled=false\n"));
    EXPECT_FALSE(entry.isEnabled());
    // Only the main group counts; an action group's keys say nothing about the entry.
    ASSERT_TRUE(written("Hidden=false\n[Desktop Action Quit]\nHidden=true\n"));
    EXPECT_TRUE(entry.isEnabled());
    // Switching it on again writes a fresh entry over the switched-off one.
    ASSERT_TRUE(written("Hidden=true\n"));
    ASSERT_TRUE(entry.registerItem());
    EXPECT_TRUE(entry.isEnabled());
}

TEST(XdgAutostartEntry, AnEntryUnderTheFormerNameCountsUntilTheNextWriteMovesIt) {
    test::TempDir config;
    const fs::path former = config / "autostart/vandrel.desktop";
    const fs::path current = config / "autostart/com.harstow.Vandrel.desktop";
    fs::create_directories(former.parent_path());
    ASSERT_TRUE(writeFileAtomically(former, *XdgAutostartEntry::entryText("/usr/bin/vandrel")));
    // The third argument names the former entry path, which isEnabled also consults.
    XdgAutostartEntry entry(current, "/usr/bin/vandrel", former);
    EXPECT_TRUE(entry.isEnabled());
    ASSERT_TRUE(entry.registerItem());
    EXPECT_TRUE(fs::exists(current));
    EXPECT_FALSE(fs::exists(former));  // one entry, or Vandrel would start twice at login

    // Even a switched-off entry at the former path is removed by unregisterItem, leaving the
    // folder empty.
    ASSERT_TRUE(writeFileAtomically(former, "[Desktop Entry]\nHidden=true\n"));
    ASSERT_TRUE(entry.unregisterItem());
    EXPECT_TRUE(fs::is_empty(former.parent_path()));
}
