/*
 * Builds the widgets for the settings, onboarding and announcement windows. setUp must run first.
 * It makes the autostart entry and the two contexts that the settings and onboarding views are
 * built on. To do so it gathers the delegate's state and hotkey manager, the session platform's
 * permissions and hotkey availability, the main loop and the shared services. The announcement
 * view needs none of that and can be made at any time.
 */
#include "app/AppWindowFactory.h"

#include <stdexcept>

#include "app/SessionPlatform.h"
#include "base/LocalizationManager.h"
#include "base/NotificationCenter.h"
#include "base/UserDefaults.h"
#include "correction/LexiconLibrary.h"
#include "onboarding/OnboardingContext.h"
#include "onboarding/OnboardingView.h"
#include "platform/xdg/XdgAutostartEntry.h"
#include "settings/SettingsContext.h"
#include "settings/SettingsView.h"
#include "shell/AnnouncementView.h"
#include "shell/AppDelegate.h"
#include "speech/AudioDeviceService.h"
#include "speech/ModelManager.h"

namespace vandrel {

AppWindowFactory::AppWindowFactory() = default;
AppWindowFactory::~AppWindowFactory() = default;

void AppWindowFactory::setUp(AppDelegate& delegate, SessionPlatform& platform, MainLoop& loop) {
    // Made before the settings context, which is given the entry this pointer holds.
    m_loginItems = std::make_unique<XdgAutostartEntry>(XdgAutostartEntry::forRunningBinary());
    m_context = std::make_unique<SettingsContext>(
        delegate.appState(), delegate.hotkeyManager(), delegate.updaterService(), LocalizationManager::shared(),
        UserDefaults::standard(), AudioDeviceService::shared(), LexiconLibrary::shared(), ModelManager::shared(), loop,
        platform.permissions(), *m_loginItems, NotificationCenter::shared(), platform.hotkeyAvailability());
    m_onboardingContext = std::make_unique<OnboardingContext>(
        delegate.appState(), delegate.hotkeyManager(), LocalizationManager::shared(), UserDefaults::standard(),
        LexiconLibrary::shared(), loop, platform.permissions(), NotificationCenter::shared(),
        platform.hotkeyAvailability());
    // Captures the platform by reference, so the platform has to outlive the onboarding context,
    // or a call to this hook would reach a destroyed object.
    m_onboardingContext->hotkeyQuestionsMayCome = [&platform] { platform.allowHotkeyQuestions(); };
}

std::unique_ptr<QWidget> AppWindowFactory::makeSettingsView(std::optional<std::string> initialTabID) {
    // Before setUp there is no context, so asking for the view throws rather than building a view
    // on nothing.
    if (!m_context) throw std::logic_error("the settings view needs its context");
    return std::make_unique<SettingsView>(*m_context, std::move(initialTabID));
}

std::unique_ptr<QWidget> AppWindowFactory::makeOnboardingView() {
    if (!m_onboardingContext) throw std::logic_error("the onboarding view needs its context");
    return std::make_unique<OnboardingView>(*m_onboardingContext);
}

std::unique_ptr<QWidget> AppWindowFactory::makeAnnouncementView(const Announcement& announcement,
                                                                std::function<void()> onPrimary,
                                                                std::function<void()> onDismiss) {
    return std::make_unique<AnnouncementView>(announcement, std::move(onPrimary), std::move(onDismiss));
}

}  // namespace vandrel
