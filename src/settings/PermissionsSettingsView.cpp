/*
 * Builds the Permissions page from three row sections, a tray note and a Check Again button, all
 * inside the scrolling column from `makePageColumn`. The page keeps three values: the microphone
 * grant, the accessibility state and a flag derived from that state. `update()` rewrites every
 * text and visibility from those values and the current language. `refreshPermissions` re-reads
 * the grants. It runs on the first show, on the application becoming active while the page is
 * visible, and on Check Again. The accessibility signal re-reads only that grant, and a language
 * change only redraws.
 */
#include "settings/PermissionsSettingsView.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/LocalizationManager.h"
#include "dictation/CommandAdvice.h"
#include "settings/FormSection.h"
#include "settings/PageColumn.h"
#include "settings/PermissionRow.h"
#include "settings/SettingsContext.h"
#include "ui/Colors.h"
#include "ui/CommandText.h"
#include "ui/Fonts.h"

namespace vandrel {

namespace {
// Looks the key up in the current bundle on each call, so an `update()` after a language change
// picks up the new strings.
QString lt(const LocalizationManager& lm, const char* key) {
    return QString::fromStdString(lm.bundle()->localizedString(key));
}

// Picks the remedy text for the accessibility state. Both `granted` and `missing` fall through to
// the last key, as would any value the switch does not list. For `granted` the row hides its
// remedy anyway.
const char* accessibilityRemedyKey(Permissions::Accessibility accessibility) {
    switch (accessibility) {
        case Permissions::Accessibility::needsConsent:
            return "permissions.accessibility.remedy.consent";
        case Permissions::Accessibility::x11WindowsOnly:
            return "permissions.accessibility.remedy.xwayland";
        case Permissions::Accessibility::refused:
            return "permissions.accessibility.remedy.refused";
        case Permissions::Accessibility::unavailable:
            return "permissions.accessibility.remedy.x11";
        case Permissions::Accessibility::granted:
        case Permissions::Accessibility::missing:
            break;
    }
    return "permissions.accessibility.remedy.xtest";
}
}  // namespace

PermissionsSettingsView::PermissionsSettingsView(SettingsContext& context, QWidget* parent)
    : QWidget(parent), m_context(context) {
    // The same grouped sections as the General page.
    auto* layout = makePageColumn(this, 18);
    // The column widget inside the scroll area, which parents all the sections below.
    auto* form = layout->parentWidget();
    m_grants = new FormSection(form);
    // The rows start empty; `update()` gives them their texts.
    m_microphoneRow = new PermissionRow(QString(), QString(), m_grants);
    m_accessibilityRow = new PermissionRow(QString(), QString(), m_grants);
    m_grants->rows()->addWidget(m_microphoneRow);
    m_grants->rows()->addWidget(m_accessibilityRow);
    layout->addWidget(m_grants);

    // Apart from the two grants: dictation works without it, through the desktop's own key bindings.
    m_keyboardSection = new FormSection(form);
    m_keyboardDevicesRow = new PermissionRow(QString(), QString(), m_keyboardSection);
    m_keyboardDevicesRow->setObjectName("keyboardDevicesRow");
    m_keyboardSection->rows()->addWidget(m_keyboardDevicesRow);
    layout->addWidget(m_keyboardSection);

    m_trayNote = new QLabel(form);
    m_trayNote->setObjectName("trayNote");
    m_trayNote->setTextFormat(Qt::PlainText);
    m_trayNote->setWordWrap(true);
    m_trayNote->setFont(monoFont(TextStyle::subheadline));
    layout->addWidget(m_trayNote);

    m_checkAgainSection = new FormSection(form);
    m_checkAgain = new QPushButton(m_checkAgainSection);
    m_checkAgain->setFlat(true);
    m_checkAgain->setFont(monoFont(TextStyle::body));
    m_checkAgain->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QPalette indigo = m_checkAgain->palette();
    indigo.setColor(QPalette::ButtonText, brandIndigoColor());
    m_checkAgain->setPalette(indigo);
    connect(m_checkAgain, &QPushButton::clicked, this, [this] {
        // The user's way to take back a refusal of the desktop's keyboard: the next paste asks again.
        if (m_context.permissions.accessibility() == Permissions::Accessibility::refused)
            m_context.permissions.askAgain();
        refreshPermissions();
    });
    m_checkAgainSection->rows()->addWidget(m_checkAgain);
    layout->addWidget(m_checkAgainSection);
    layout->addStretch(1);

    // Coming back to one of our windows, typically after fixing a grant elsewhere.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // A hidden page does not re-query. It reads the grants again on Check Again or on the next
        // activation while it is shown.
        if (state == Qt::ApplicationActive && isVisible()) refreshPermissions();
    });
    // A language change only redraws the texts. It does not ask for the grants again.
    m_languageConnection = m_context.localization.changed.connect([this] { update(); });
    // The desktop's answer to its question comes while the page shows, and so may the user's Stop.
    m_accessibilityConnection = m_context.permissions.accessibilityChanged.connect([this] {
        readAccessibility();
        update();
    });
    // Before any query both grants read false, so the page first shows the advice footer and Check
    // Again until the first refresh answers.
    update();
}

void PermissionsSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show refreshes. Later shows of the same page rely on activation and Check
    // Again.
    if (m_shownOnce) return;
    m_shownOnce = true;
    refreshPermissions();
}

void PermissionsSettingsView::refreshPermissions() {
    // The sound server answers later; the page may be gone by then.
    m_context.permissions.checkMicrophone(m_life.guard([this](bool granted) {
        m_hasMicrophonePermission = granted;
        update();
    }));
    // Accessibility is read at once and `update()` runs with the old microphone value. The answer
    // from the sound server runs `update()` a second time.
    readAccessibility();
    update();
}

// Any state other than `granted`, for example `refused`, counts as not granted. The exact state
// still chooses the remedy text.
void PermissionsSettingsView::readAccessibility() {
    m_accessibility = m_context.permissions.accessibility();
    m_hasAccessibilityPermission = m_accessibility == Permissions::Accessibility::granted;
}

QString PermissionsSettingsView::footerText() const { return m_grants->footerText(); }

void PermissionsSettingsView::update() {
    const LocalizationManager& lm = m_context.localization;
    m_grants->setHeader(lt(lm, "Permissions"));
    m_microphoneRow->setTexts(lt(lm, "Microphone"), lt(lm, "Records your voice for transcription"));
    m_microphoneRow->setState(m_hasMicrophonePermission, lt(lm, "permissions.microphone.remedy"));
    m_accessibilityRow->setTexts(lt(lm, "Accessibility"), lt(lm, "Pastes transcribed text at your cursor"));
    m_accessibilityRow->setState(m_hasAccessibilityPermission, lt(lm, accessibilityRemedyKey(m_accessibility)));
    // The keyboard-device state is outside `all`. It neither changes the footer nor shows Check
    // Again.
    const bool all = m_hasMicrophonePermission && m_hasAccessibilityPermission;
    m_grants->setFooter(all ? lt(lm, "All permissions granted. Vandrel is ready to use.")
                            : lt(lm,
                                 "Grant permissions in System Settings → Privacy & Security. For "
                                 "Accessibility, click + to add Vandrel."));
    const auto keyboards = m_context.permissions.keyboardDevices();
    // The keyboard section disappears only for `notNeeded`. Otherwise its row counts as granted
    // only when the devices are `readable`.
    m_keyboardSection->setVisible(keyboards != Permissions::KeyboardDevices::notNeeded);
    m_keyboardSection->setHeader(lt(lm, "permissions.keyboards.header"));
    m_keyboardDevicesRow->setTexts(lt(lm, "permissions.keyboards.title"), lt(lm, "permissions.keyboards.description"));
    m_keyboardDevicesRow->setState(
        keyboards == Permissions::KeyboardDevices::readable,
        QString::fromStdString(commandAdvice::keyboardsRemedy(m_context.permissions, *lm.bundle(), false)));
    m_checkAgain->setText(lt(lm, "Check Again"));
    m_checkAgain->setVisible(!all);
    m_checkAgainSection->setVisible(!all);
    // Without a tray icon the one way back to this window is to start Vandrel again; say how, and how to
    // get a tray.
    const auto trayNote = commandAdvice::trayNote(m_context.permissions, *lm.bundle(), false);
    // An empty note hides the label, and no space is left for it.
    m_trayNote->setVisible(!trayNote.empty());
    setCommandText(*m_trayNote, QString::fromStdString(trayNote));
}

}  // namespace vandrel
