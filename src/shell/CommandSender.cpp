/*
 * Delivers one command from a second start to the running instance over a local stream socket and
 * reads its one-line answer, blocking and without an event loop. sendToRunningInstance tries the
 * current socket first and falls back to the former name's only when nothing listens there.
 * quitRunningInstance repeats that until the quit is taken, then polls the single-instance lock
 * until it is free or time runs out.
 */
#include "shell/CommandSender.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "base/AppInfo.h"
#include "base/Paths.h"
#include "shell/LocalSocket.h"
#include "shell/SingleInstanceLock.h"

namespace vandrel {

std::filesystem::path CommandSender::defaultPath(std::string* problem) {
    const auto dir = Paths::runtimeDir(problem);
    // A missing runtime folder yields an empty path, which callers treat as failure; otherwise the
    // socket is named after the application id plus ".command".
    return dir.empty() ? dir : dir / (AppInfo::applicationId() + ".command");
}

CommandSender::Result CommandSender::sendToRunningInstance(AppCommand command, int timeoutMs, std::string* problem) {
    const auto path = defaultPath(problem);
    if (path.empty()) return Result::failed;
    const auto result = send(path, command, timeoutMs, problem);
    // Delivered, quitting or failed at the current socket ends the search; only a missing listener
    // moves on to the former name's socket in the same folder.
    if (result != Result::notRunning) return result;
    return send(path.parent_path() / (AppInfo::formerApplicationId() + ".command"), command, timeoutMs, problem);
}

CommandSender::Result CommandSender::send(const std::filesystem::path& socketPath, AppCommand command, int timeoutMs,
                                          std::string* problem) {
    auto fail = [problem](const std::string& why) {
        if (problem) *problem = why;
        return Result::failed;
    };
    sockaddr_un address{};
    if (!localSocketAddress(socketPath, address)) return fail("no usable socket path: " + socketPath.string());
    FdGuard fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return fail(std::strerror(errno));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        // No socket, or one left behind by an instance that is gone.
        if (errno == ENOENT || errno == ECONNREFUSED) return Result::notRunning;
        return fail(socketPath.string() + ": " + std::strerror(errno));
    }
    // One line, the wire name and a newline, as the channel reads it; MSG_NOSIGNAL keeps a
    // vanished peer from raising SIGPIPE, and a short send counts as failure.
    std::string line(wireName(command));
    line += '\n';
    if (::send(fd.get(), line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
        return fail(std::strerror(errno));

    using Clock = std::chrono::steady_clock;
    // One deadline covers all waiting for the answer, so interrupts and partial lines never
    // stretch it: with 10000 ms and 3000 spent, poll gets 7000.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string answer;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return fail("no answer from the running instance");
        pollfd p{fd.get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR) return fail(std::strerror(errno));
        if (ready <= 0) continue;  // interrupted, or the deadline: judged at the top
        char buffer[maxLineLength];
        const ssize_t n = ::recv(fd.get(), buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR) continue;
        // Closed unanswered: its main loop has ended, and it is on its way out.
        if (n == 0 || (n < 0 && errno == ECONNRESET)) return Result::quitting;
        if (n < 0) return fail(std::strerror(errno));
        answer.append(buffer, static_cast<std::size_t>(n));
        const auto end = answer.find('\n');
        if (end != std::string::npos) {
            const auto said = std::string_view(answer).substr(0, end);
            if (said == acceptedAnswer) return Result::delivered;
            if (said == quittingAnswer) return Result::quitting;
            // Any other complete line, such as the unknown answer, is reported as a command the
            // instance does not know.
            return fail("the running instance does not know the command \"" + std::string(wireName(command)) + "\"");
        }
        // Sixty-four bytes without a newline is given up on rather than read further.
        if (answer.size() >= maxLineLength) return fail("the running instance gave an unreadable answer");
    }
}

bool CommandSender::instanceHoldsLock() {
    return SingleInstanceLock::isHeld(SingleInstanceLock::defaultPath()) ||
           SingleInstanceLock::isHeld(SingleInstanceLock::formerPath());
}

CommandSender::Result CommandSender::quitRunningInstance(int timeoutMs, std::string* problem) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // told means the quit was taken or the instance already said it was quitting, so no more
    // sends; seen means the lock was held at least once, so an instance was there even if it never
    // listened.
    bool told = false;
    bool seen = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (!told) {
            // Not listening (yet, or any more) is no answer: the lock says whether an instance is there.
            switch (sendToRunningInstance(AppCommand::quit, static_cast<int>(std::max<long long>(left, 1)), problem)) {
                case Result::delivered:
                case Result::quitting:
                    told = true;
                    break;
                case Result::failed:
                    return Result::failed;
                case Result::notRunning:
                    break;
            }
        }
        // The lock goes last, with the process: free means ended.
        if (!instanceHoldsLock()) return told || seen ? Result::delivered : Result::notRunning;
        seen = true;
        // Deadline passed with the lock still held: told or not, the instance is reported as still
        // on its way out.
        if (Clock::now() >= deadline) return Result::quitting;
        // The lock is checked about every 20 ms until it frees or the deadline passes.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace vandrel
