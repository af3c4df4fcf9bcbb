/*
 * Connects the app's observable state to the status tray and sends the tray's menu actions back to
 * the services. The tray gets two callbacks: one builds a StatusMenuInput snapshot, and one
 * dispatches actions. bindAppState subscribes to each state property, so every change runs mirror,
 * which copies the values into fields and resets the icon. All subscriptions are kept in
 * m_connections. The language observer's posted retitle is wrapped by m_life's guard, which the
 * destructor resets first. At start the controller shows either the onboarding or the pending
 * announcement, never both.
 */
#include "shell/StatusBarController.h"

#include <QCoreApplication>

#include "base/LocalizationManager.h"
#include "base/MainLoop.h"
#include "base/NotificationCenter.h"
#include "base/UserDefaults.h"
#include "dictation/AppState.h"
#include "dictation/HotkeyManager.h"
#include "shell/StatusTray.h"
#include "shell/UpdaterService.h"
#include "speech/AudioDeviceService.h"
#include "speech/SpeechDefaults.h"

namespace vandrel {

StatusBarController::StatusBarController(AppState& appState, HotkeyManager& hotkeyManager,
                                         UpdaterService& updaterService, ShellWindows& windows,
                                         AudioDeviceService& devices)
    : m_appState(appState),
      m_hotkeyManager(hotkeyManager),
      m_updaterService(updaterService),
      m_windows(windows),
      m_devices(devices) {
    // The tray receives functions, not values. menuInput builds a fresh snapshot each time it is
    // called. perform gets the action together with its represented object, which is a device UID
    // for a microphone choice.
    m_tray = std::make_unique<StatusTray>([this] { return menuInput(); },
                                          [this](StatusMenuAction a, const std::string& r) { perform(a, r); });
    // This must follow the tray's creation, because mirror runs inside bindAppState and sets the
    // icon through m_tray.
    bindAppState();
    // Window titles follow the language on the loop's next turn, after the new choice is stored.
    m_connections.push_back(LocalizationManager::shared().changed.connect(
        [this] { MainLoop::current().post(m_life.guard([this] { m_windows.retitleWindows(); })); }));
    // The first start is the onboarding's; what is new is not asked at all then.
    if (m_appState.needsOnboarding.get())
        m_windows.showOnboardingWindow();
    else
        m_windows.showPendingAnnouncement();
}

// Resetting m_life before any member is destroyed ends the guard that wraps the posted retitle
// calls.
StatusBarController::~StatusBarController() { m_life.reset(); }

void StatusBarController::bindAppState() {
    // One handler serves every property, and it re-reads all mirrored values, not only the one
    // that changed. That is why the generic lambda ignores its argument and its type.
    auto update = [this](const auto&) { mirror(); };
    m_connections.push_back(m_appState.recordingState.changed.connect(update));
    m_connections.push_back(m_appState.isModelLoaded.changed.connect(update));
    m_connections.push_back(m_appState.isModelLoading.changed.connect(update));
    m_connections.push_back(m_appState.errorMessage.changed.connect(update));
    m_connections.push_back(m_appState.lastTranscription.changed.connect(update));
    m_connections.push_back(m_hotkeyManager.isConfigured.changed.connect(update));
    // The first mirror runs after subscribing, so the fields and the icon hold the current state
    // before any change arrives.
    mirror();
    m_connections.push_back(
        NotificationCenter::shared().addObserver(openSettingsNotification, [this](const Notification& notification) {
            // A "tab" names the page the poster means (a notification about a grant opens Permissions).
            const auto tab = notification.userInfo.find("tab");
            // A missing "tab" opens the window with no page chosen. An unknown id also gives
            // nullopt: {"tab":"permissions"} opens Permissions, while {"tab":"audio"} opens no
            // particular page.
            m_windows.openSettingsWindow(tab == notification.userInfo.end() ? std::nullopt
                                                                            : settingsTabFromID(tab->second));
        }));
    m_connections.push_back(NotificationCenter::shared().addObserver(
        openLexiconsSettingsNotification,
        [this](const Notification&) { m_windows.openSettingsWindow(SettingsTab::lexicons); }));
}

// The enum is translated case by case, not cast. A value missing from the switch leaves
// m_recordingState as it was.
void StatusBarController::mirror() {
    switch (m_appState.recordingState.get()) {
        case RecordingState::idle:
            m_recordingState = StatusMenuInput::Recording::idle;
            break;
        case RecordingState::recording:
            m_recordingState = StatusMenuInput::Recording::recording;
            break;
        case RecordingState::transcribing:
            m_recordingState = StatusMenuInput::Recording::transcribing;
            break;
    }
    m_isModelLoaded = m_appState.isModelLoaded.get();
    m_isModelLoading = m_appState.isModelLoading.get();
    m_errorMsg = m_appState.errorMessage.get();
    m_lastTranscription = m_appState.lastTranscription.get();
    m_hotkeyConfigured = m_hotkeyManager.isConfigured.get();
    updateStatusIcon();
}

void StatusBarController::updateStatusIcon() { m_tray->setIcon(statusIconFor(menuInput())); }

// Only some fields are mirrored. Download progress, the device list, the preferred UID, the
// current device's name and the stored pinned name are read live on every call, so their latest
// values appear whenever a snapshot is built.
StatusMenuInput StatusBarController::menuInput() const {
    StatusMenuInput in;
    in.recordingState = m_recordingState;
    in.isModelLoaded = m_isModelLoaded;
    in.isModelLoading = m_isModelLoading;
    in.errorMsg = m_errorMsg;
    in.lastTranscription = m_lastTranscription;
    in.hotkeyConfigured = m_hotkeyConfigured;
    in.modelDownloadProgress = m_appState.modelDownloadProgress.get();
    for (const auto& d : m_devices.inputDevices()) in.inputDevices.push_back({d.uid, d.name});
    in.preferredUID = m_devices.preferredUID();
    // With no current device, currentDeviceName stays empty.
    if (auto current = m_devices.currentDevice()) in.currentDeviceName = current->name;
    in.storedPinnedName = UserDefaults::standard().stored(kPreferredInputDeviceName);
    return in;
}

void StatusBarController::perform(StatusMenuAction action, const std::string& representedObject) {
    switch (action) {
        case StatusMenuAction::startRecording:
        // Start and stop both call toggleRecording. Which of the two the menu sent makes no
        // difference here.
        case StatusMenuAction::stopRecording:
            m_appState.toggleRecording();
            break;
        case StatusMenuAction::cancelRecording:
            m_appState.cancelRecording();
            break;
        case StatusMenuAction::retryModel:
            m_appState.loadModel();
            break;
        case StatusMenuAction::copyTranscription:
            m_appState.copyLastTranscription();
            break;
        case StatusMenuAction::checkForUpdates:
            m_updaterService.checkForUpdates();
            break;
        case StatusMenuAction::openSettings:
            m_windows.openSettingsWindow(std::nullopt);
            break;
        case StatusMenuAction::quitApp:
            QCoreApplication::quit();
            break;
        case StatusMenuAction::selectMicrophoneDevice:
            // An empty represented object names no device, so it is ignored. Following the system
            // default is its own action, which passes nullopt.
            if (!representedObject.empty()) m_devices.setPreferredDevice(representedObject);
            break;
        case StatusMenuAction::selectFollowSystemDefault:
            m_devices.setPreferredDevice(std::nullopt);
            break;
        case StatusMenuAction::none:
            break;
    }
}

}  // namespace vandrel
