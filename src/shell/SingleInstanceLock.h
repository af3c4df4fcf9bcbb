#pragma once

#include <filesystem>
#include <string>

#include "base/FdGuard.h"

namespace vandrel {

// The single-instance rule: an exclusive lock on a file in a folder only this user can write, taken first
// thing in main(). The lock lives as long as the object, or as long as the process (`holdUntilExit`): the
// kernel drops it on exit, also after a crash, so a stale file never blocks a start.
class SingleInstanceLock {
public:
    enum class State {
        acquired,
        // Another process holds the lock: another instance runs.
        heldByAnotherInstance,
        // The lock file could not be used (see error()); nothing is known about other instances.
        failed,
    };

    // Never follows a link at `file`, and refuses a file that is not a plain file of this user.
    explicit SingleInstanceLock(const std::filesystem::path& file);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    State state() const { return m_state; }
    bool acquired() const { return m_state == State::acquired; }
    // Why the state is `failed`; empty otherwise.
    const std::string& error() const { return m_error; }
    // Tries once more to take a lock another instance held; true once it is ours.
    bool tryAgain();
    // The lock stays held until the kernel drops it as the process ends, after everything else of it has
    // ended: whoever waits for the lock to come free waits for the whole instance.
    void holdUntilExit() { m_holdUntilExit = true; }

    // Whether some process holds the lock on `file` right now. Takes it for an instant when nobody does.
    static bool isHeld(const std::filesystem::path& file);

    // The lock file in $XDG_RUNTIME_DIR, else in "Vandrel" under the user's cache folder ($XDG_CACHE_HOME,
    // else ~/.cache), which is created private to the user; never in a folder every user can write.
    // Empty, with `problem` set, when that folder is missing and cannot be made or is not the user's own.
    static std::filesystem::path defaultPath(std::string* problem = nullptr);
    // Beside it, the lock an instance of a build from before the rename holds.
    static std::filesystem::path formerPath(std::string* problem = nullptr);

private:
    void take();

    std::filesystem::path m_path;
    FdGuard m_file;
    State m_state = State::failed;
    bool m_holdUntilExit = false;
    std::string m_error;
};

}  // namespace vandrel
