/*
 * The Behavior section of the General settings: four switches, with a hint line under them. Launch
 * at login goes through the view, which holds that setting; the other three are bound straight to
 * their stored defaults. refresh() sets every text and the launch switch's state, and picks and
 * shows or hides the hint. It runs when the Escape setting, the need for Accessibility, the Escape
 * tap failure or the view's state changes.
 */
#include "settings/BehaviourSection.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

#include "base/LocalizationManager.h"
#include "base/UserDefaults.h"
#include "dictation/AppState.h"
#include "dictation/CommandAdvice.h"
#include "dictation/DictationDefaults.h"
#include "settings/GeneralSettingsView.h"
#include "settings/SettingsContext.h"
#include "ui/Colors.h"
#include "ui/CommandText.h"
#include "ui/DefaultsBinding.h"
#include "ui/Fonts.h"
#include "ui/WarningLine.h"

namespace vandrel {

namespace {

// The brand indigo goes on the Highlight role of the switch's palette.
QCheckBox* makeSwitch(QWidget* parent) {
    auto* box = new QCheckBox(parent);
    box->setFont(monoFont(13));
    QPalette pal = box->palette();
    pal.setColor(QPalette::Highlight, brandIndigoColor());
    box->setPalette(pal);
    return box;
}

}  // namespace

BehaviourSection::BehaviourSection(GeneralSettingsView& view, QWidget* parent) : FormSection(parent), m_view(view) {
    m_launch = makeSwitch(this);
    m_sounds = makeSwitch(this);
    m_clipboard = makeSwitch(this);
    m_escape = makeSwitch(this);
    // The rows appear in this order, with the hint after them.
    for (auto* box : {m_launch, m_sounds, m_clipboard, m_escape}) rows()->addWidget(box);
    // makeWarningLine hands back the text label inside the line through m_hintText; that label
    // gets the secondary colour.
    m_hint = makeWarningLine(m_hintText, 11, this);
    QPalette pal = m_hintText->palette();
    pal.setColor(QPalette::WindowText, secondaryColor(pal));
    m_hintText->setPalette(pal);
    rows()->addWidget(m_hint);

    auto& defaults = m_view.context().defaults;
    // clicked comes only from the user, so setChecked in refresh() never calls applyLaunchAtLogin.
    connect(m_launch, &QCheckBox::clicked, this, [this](bool on) { m_view.applyLaunchAtLogin(on); });
    // The other three are the stored settings themselves: written on the user's click, following the store.
    DefaultsBinding::bind(m_sounds, defaults, kPlaySounds);
    DefaultsBinding::bind(m_clipboard, defaults, kRestoreClipboard);
    DefaultsBinding::bind(m_escape, defaults, kCancelWithEscape);
    // Only the Escape setting changes the hint; the bindings already keep the other switches in
    // step with their keys.
    m_defaultsConnection = defaults.changed.connect([this](const std::string& key) {
        if (key == kCancelWithEscape.name) refresh();
    });
    m_accessibilityConnection =
        m_view.context().appState.escapeCancelNeedsAccessibility.changed.connect([this](bool) { refresh(); });
    m_failureConnection =
        m_view.context().appState.escapeTapFailure.changed.connect([this](EscapeTapFailure) { refresh(); });
    m_stateConnection = m_view.stateChanged.connect([this] { refresh(); });
}

void BehaviourSection::refresh() {
    const auto& text = m_view.text();
    auto& defaults = m_view.context().defaults;
    // The "06 / " numbering stays outside the translation.
    setHeader(QStringLiteral("06 / ") + text.localized("Behavior"));
    m_launch->setText(text.localized("Launch at login"));
    m_sounds->setText(text.localized("Play sounds"));
    m_clipboard->setText(text.localized("Restore clipboard after paste"));
    m_escape->setText(text.localized("Cancel recording with Escape"));
    m_launch->setChecked(m_view.launchAtLogin());
    const bool escape = defaults.get(kCancelWithEscape);
    const auto& appState = m_view.context().appState;
    // Each reason has its own remedy: a display server to log into, a program to free Escape from, or the
    // right to read the keyboards.
    switch (appState.escapeTapFailure.get()) {
        case EscapeTapFailure::heldByAnotherProgram:
            // Another program holding Escape has its own translated text.
            setCommandText(*m_hintText, text.localized("behavior.escapeHint.heldByAnotherProgram"));
            break;
        case EscapeTapFailure::keyboardsNotReadable:
        case EscapeTapFailure::onlyX11Windows:
            // Both cases take the advice from commandAdvice, and the last argument is true only
            // for onlyX11Windows.
            setCommandText(*m_hintText, QString::fromStdString(commandAdvice::escapeHint(
                                            m_view.context().permissions, *text.bundle(),
                                            appState.escapeTapFailure.get() == EscapeTapFailure::onlyX11Windows)));
            break;
        // With no failure, or no display, the hint asks for Accessibility permission.
        case EscapeTapFailure::none:
        case EscapeTapFailure::noDisplay:
            setCommandText(
                *m_hintText,
                text.localized(
                    "Escape only works while a Vandrel window is focused. To cancel from any app, grant Accessibility permission to Vandrel."));
            break;
    }
    // The hint shows only while Escape cancels and Accessibility is needed. Its text is still
    // chosen when it is hidden, so it is current once shown.
    m_hint->setVisible(escape && appState.escapeCancelNeedsAccessibility.get());
}

// isHidden reflects the hint's own state, so the answer holds before the window is shown.
bool BehaviourSection::showsEscapeHint() const { return !m_hint->isHidden(); }
QString BehaviourSection::escapeHintText() const { return commandText(*m_hintText); }

}  // namespace vandrel
