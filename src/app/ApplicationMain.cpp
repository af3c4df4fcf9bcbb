// The application proper, entered from the `vandrel` program for every start that is not a command: the
// launch sequence. The single-instance lock comes before anything else; the session's platform is built
// by SessionPlatform, the application on it here and by AppDelegate.
#include <unistd.h>

#include <fcntl.h>
#include <signal.h>

#include <QApplication>
#include <QSocketNotifier>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "app/AppWindowFactory.h"
#include "app/ApplicationMain.h"
#include "app/KeyboardRefusalNotice.h"
#include "app/LinuxPlatformPieces.h"
#include "app/SessionPlatform.h"
#include "base/AppInfo.h"
#include "base/LocalizationManager.h"
#include "base/Log.h"
#include "base/Paths.h"
#include "base/UserDefaults.h"
#include "dictation/CommandAdvice.h"
#include "dictation/OutputService.h"
#include "dictation/OverlayPanelController.h"
#include "dictation/SoundService.h"
#include "platform/qt/QtMainLoop.h"
#include "shell/Announcement.h"
#include "shell/AppCommand.h"
#include "shell/AppDelegate.h"
#include "shell/CommandChannel.h"
#include "shell/CommandSender.h"
#include "shell/QtUpdateUserDriver.h"
#include "shell/ShellWindowController.h"
#include "shell/SingleInstanceLock.h"
#include "speech/AudioRecorder.h"
#include "speech/TranscriptionService.h"
#include "ui/Symbols.h"

using namespace vandrel;

namespace {

int g_signalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(g_signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop normally, so the hotkey and the Escape grab are taken down and
// the settings are written, as when the user chooses Quit.
void quitOnTerminationSignals(QApplication& app) {
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    struct sigaction action {};
    action.sa_handler = &onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

// Both locks ours once more, now that the instance that held one has let go.
bool takeLocks(SingleInstanceLock& lock, std::optional<SingleInstanceLock>& formerLock) {
    if (!lock.tryAgain()) return false;
    if (!formerLock) formerLock.emplace(SingleInstanceLock::formerPath());
    return formerLock->state() != SingleInstanceLock::State::heldByAnotherInstance || formerLock->tryAgain();
}

// A second start must never begin a second model download or a second tray icon. None when this start goes
// on; otherwise the exit status it ends with.
std::optional<int> endUnlessFirstInstance(SingleInstanceLock& lock, std::optional<SingleInstanceLock>& formerLock,
                                          const std::string& lockProblem) {
    auto state = lock.state();
    if (formerLock && formerLock->state() == SingleInstanceLock::State::heldByAnotherInstance)
        state = SingleInstanceLock::State::heldByAnotherInstance;
    switch (state) {
        case SingleInstanceLock::State::acquired:
            return std::nullopt;
        case SingleInstanceLock::State::heldByAnotherInstance: {
            log("AppDelegate", "Vandrel is already running");
            using Clock = std::chrono::steady_clock;
            const auto deadline = Clock::now() + std::chrono::milliseconds(kInstanceEndMs);
            for (;;) {
                // The running instance decides what a second start means (its settings, when it has no tray
                // icon). An instance that cannot be reached changes nothing: this start still ends quietly.
                std::string problem;
                switch (CommandSender::sendToRunningInstance(AppCommand::activate, kCommandAnswerMs, &problem)) {
                    case CommandSender::Result::delivered:
                        return 0;
                    case CommandSender::Result::failed:
                        log("AppDelegate", "the running instance was not told: " + problem);
                        return 0;
                    case CommandSender::Result::quitting:
                    case CommandSender::Result::notRunning:
                        break;
                }
                // On its way out, or not listening yet: this start goes on once the lock is free, which it is
                // only once that instance has ended.
                if (takeLocks(lock, formerLock)) {
                    log("AppDelegate", "the instance that was quitting has ended");
                    return std::nullopt;
                }
                if (Clock::now() >= deadline) {
                    log("AppDelegate", "the running instance neither answers nor ends");
                    return 1;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        case SingleInstanceLock::State::failed:
            break;
    }
    // Without the lock a second instance could not be told apart from the first: refuse to start rather
    // than run two downloads and two tray icons, and say what is wrong.
    log("AppDelegate", "Cannot check for a running Vandrel: " + (lockProblem.empty() ? lock.error() : lockProblem));
    return 1;
}

// Qt's platform, chosen before the application object exists.
void chooseQtPlatform(const PlatformChoice::Session& session) {
    // Shared-memory image transfer costs more than it saves for our few small windows: with it, every
    // frame of the recording overlay wakes the X server twice as often.
    if (qEnvironmentVariableIsEmpty("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
    if (const auto platform = PlatformChoice::qtPlatformFor(session);
        !platform.empty() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", platform.c_str());
}

void setUpApplication(QApplication& app) {
    QApplication::setApplicationName("Vandrel");
    // Our windows named by our desktop entry's id (the Wayland app id), so that the desktop finds their icon and
    // name in it.
    QGuiApplication::setDesktopFileName(QString::fromStdString(AppInfo::applicationId()));
    QApplication::setQuitOnLastWindowClosed(false);  // closing a window never quits the tray application
    // Where the string tables, sounds and lexicons come from: next to an installed binary, the build's
    // share folder, or the source tree of a development build.
    const auto resources = Paths::resources();
    // Our icon in every window's title bar, on the About page and the what's-new page.
    QApplication::setWindowIcon(applicationIcon());
    quitOnTerminationSignals(app);
    std::error_code ec;
    const bool complete = std::filesystem::is_directory(resources / "strings", ec);
    log("AppDelegate", "resources in " + resources.string() + (complete ? "" : " (no string tables there)"));
}

// The application on the session's platform: the dictation's services and trigger sources, the shell's windows
// and its update driver.
AppDelegate::Parts applicationParts(SessionPlatform& platform, PlatformPieces& pieces, WindowFactory& windows) {
    const auto& choice = platform.choice();
    AppDelegate::Parts parts;
    auto& services = parts.services;
    services.audioRecorder = std::make_unique<AudioRecorder>(platform.soundServer());
    services.transcriptionService = std::make_unique<TranscriptionService>();
    auto pasteboards = pieces.pasteboards(choice.clipboard);
    services.outputService = std::make_unique<OutputService>(
        std::move(pasteboards.clipboard), platform.pasteKeystrokes(), std::move(pasteboards.primarySelection));
    services.soundService = std::make_unique<SoundService>(pieces.soundPlayer());
    services.overlayController = std::make_unique<OverlayPanelController>();
    // A Wayland window of ours would take the focus from the window being dictated into.
    services.overlayController->setSuppressed(choice.session.wayland &&
                                              choice.overlay == PlatformChoice::Overlay::none);
    if (auto compositing = pieces.compositingProbe())
        services.overlayController->setCompositingProbe(std::move(compositing));
    // The session's focus source, not a shared one of their own.
    services.targetAppTracker = &platform.targetAppTracker();
    parts.modifierKeys = platform.takeModifierKeys();
    parts.escapeTap = platform.takeEscapeTap();
    parts.updateDriver = std::make_unique<QtUpdateUserDriver>();
    parts.windows = std::make_unique<ShellWindowController>(windows, UserDefaults::standard(), currentAppVersion());
    return parts;
}

// The main loop of everything built after it, cleared once all of that is gone.
struct CurrentMainLoop {
    QtMainLoop loop;
    CurrentMainLoop() { MainLoop::setCurrent(&loop); }
    ~CurrentMainLoop() { MainLoop::setCurrent(nullptr); }
};

}  // namespace

int vandrelApplicationMain(int argc, char** argv) {
    const auto started = std::chrono::steady_clock::now();

    std::string lockProblem;
    SingleInstanceLock instanceLock(SingleInstanceLock::defaultPath(&lockProblem));
    // An instance of a build from before the rename holds the lock of the former name. Ours holds it too, so
    // that such a build started after us finds us as well; a former lock we cannot use tells nothing.
    std::optional<SingleInstanceLock> formerLock;
    if (instanceLock.acquired()) formerLock.emplace(SingleInstanceLock::formerPath());
    if (const auto exitStatus = endUnlessFirstInstance(instanceLock, formerLock, lockProblem)) return *exitStatus;
    // Let go of only as this process ends: `vandrel --quit`, and a start that finds us on our way out, wait
    // for that.
    instanceLock.holdUntilExit();
    if (formerLock) formerLock->holdUntilExit();
    // Listening from now on: a command sent while we start waits in the queue until the delegate is ready.
    std::string channelProblem;
    CommandChannel commandChannel(CommandSender::defaultPath(&channelProblem));
    if (!channelProblem.empty()) log("AppDelegate", "no command entry: " + channelProblem);

    const auto session = PlatformChoice::Session::fromEnvironment();
    chooseQtPlatform(session);
    QApplication app(argc, argv);
    setUpApplication(app);
    CurrentMainLoop mainLoop;
    UserDefaults::setStandard(UserDefaults::openFile(Paths::configDir() / "defaults.json"));

    // Declared in the order of their lives: each goes before what it was built on. (The delegate's parts
    // need the services' types complete, hence their headers here.)
    LinuxPlatformPieces pieces(app);
    SessionPlatform platform(session, pieces);
    AppWindowFactory windowFactory;
    AppDelegate delegate(applicationParts(platform, pieces, windowFactory));
    windowFactory.setUp(delegate, platform, mainLoop.loop);
    // What the session tells the application: a held trigger the portal took away, (once per refusal; the
    // pastes it fails afterwards keep the usual message) the desktop's no to its keyboard, and its Stop.
    const Connection triggerLost =
        platform.triggerLost.connect([&delegate] { delegate.hotkeyManager().handleTriggerLost(); });
    std::optional<KeyboardRefusalNotice> keyboardRefusal;
    if (auto* refused = platform.keyboardRefused())
        keyboardRefusal.emplace(*refused, platform.keyboardStopped(), delegate.appState().errorMessage,
                                platform.permissions(), pieces.notifications());
    // Before the delegate configures the hotkey: at a first start the guide says when the desktop's dialog may come.
    if (delegate.appState().needsOnboarding.get()) platform.holdHotkeyQuestions();

    delegate.setUp();
    // Without a tray icon, and with no guide on screen, nothing else shows that this start did anything: one
    // notice says that Vandrel runs, how to dictate and how to reach the settings.
    const auto notify = pieces.notifications();
    if (notify && !delegate.appState().needsOnboarding.get() && !platform.permissions().trayHostAvailable()) {
        const Bundle& bundle = *LocalizationManager::shared().bundle();
        notify(localized("notice.running.summary"),
               commandAdvice::runningWithoutTray(platform.permissions(), bundle,
                                                 delegate.hotkeyManager().triggerName(bundle)),
               nullptr);
    }
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&delegate, &platform] {
        delegate.applicationWillTerminate();
        platform.leaveDesktop();
    });
    commandChannel.serve([&delegate](AppCommand command) { delegate.handleCommand(command); });
    const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    log("AppDelegate", "ready in " + std::to_string(static_cast<int>(ms)) + " ms");
    return app.exec();
}
