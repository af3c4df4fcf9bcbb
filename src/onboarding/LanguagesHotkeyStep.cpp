/*
 * Builds the guide's page for choosing dictation languages and the hotkey, all inside one scroll
 * area. The language half shows a chip for each selected language, a menu to add one more and a
 * hint about the primary; each of them calls back into OnboardingView, and refresh() rebuilds them
 * from the view's selection. The hotkey half is a framed form: a picker of options grouped under
 * headings, a recorder row shown only for the custom trigger, a how-to or reason line and a
 * warning line, all derived in refreshHotkey() from HotkeyManager's current option and
 * HotkeyAvailability. refreshHotkey() runs again whenever a named shortcut changes or the
 * availability changes, and revealHotkeyBox() scrolls the form back into view after a choice.
 */
#include "onboarding/LanguagesHotkeyStep.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "KeyboardShortcuts/KeyboardShortcuts.h"
#include "KeyboardShortcuts/RecorderCocoa.h"
#include "base/LocalizationManager.h"
#include "base/NotificationCenter.h"
#include "dictation/HotkeyAvailability.h"
#include "dictation/HotkeyManager.h"
#include "dictation/HotkeyOptionLabel.h"
#include "onboarding/OnboardingLanguageTag.h"
#include "onboarding/OnboardingStyle.h"
#include "onboarding/OnboardingView.h"
#include "ui/ComboGroupHeading.h"
#include "ui/CommandText.h"
#include "ui/DisplayHeadline.h"
#include "ui/FlowLayout.h"
#include "ui/FocusRing.h"
#include "ui/Fonts.h"
#include "ui/KickerLabel.h"
#include "ui/SupportedLanguage.h"
#include "ui/WarningLine.h"
#include "ui/WheelSafeComboBox.h"

namespace vandrel {

namespace style = onboardingstyle;
namespace KS = KeyboardShortcuts;

namespace {

// Heading rows carry -1 as their item data, where option rows carry their HotkeyOption's value;
// the activation handler and refreshHotkey() both skip negative values.
constexpr int kHeaderItem = -1;
// A second data role on heading rows holds the untranslated key, so refreshHotkey() can localize
// the heading again after the interface language changes.
constexpr int kHeaderKeyRole = Qt::UserRole + 1;
// These strings are localization keys, passed through localized() whenever the texts are
// refreshed.
constexpr const char* kDoubleTapHeader = "Double-tap";
constexpr const char* kHoldHeader = "Hold / Tap";
constexpr const char* kCombinationHeader = "Key Combination";
// The line break is part of the key.
constexpr const char* kLanguagesLede =
    "Select 1–3 languages you'll dictate in.\nVandrel auto-detects which one you're speaking.";

// Every centred text on this page is a mono label at the given size, weight and colour.
QLabel* centred(QWidget* parent, double size, QFont::Weight weight, const QColor& colour) {
    return style::textLabel(parent, monoFont(size, weight), colour, Qt::AlignCenter);
}

}  // namespace

LanguagesHotkeyStep::LanguagesHotkeyStep(OnboardingView& view, QWidget* parent) : OnboardingStep(view, parent) {
    setObjectName("languagesHotkeyStep");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    // A resizable widget makes the content follow the scroll area's width, so only the height
    // scrolls and the texts wrap to the page.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // A Tab stop of its own, where the arrow keys scroll: the ring says when the keys would.
    addFocusRing(*m_scroll, 8);
    auto* content = new QWidget(m_scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 32, 0, 0);
    column->setSpacing(0);

    // Languages.
    const Header languagesHeader = addHeader(column, content, 22);
    m_kicker = languagesHeader.kicker;
    m_headline = languagesHeader.headline;
    m_lede = centred(content, 14, QFont::Normal, style::secondary());
    column->addSpacing(8);
    column->addWidget(m_lede);
    column->addSpacing(24);
    m_chipBox = new QWidget(content);
    m_chipBox->setObjectName("languageChips");
    m_chipBox->setContentsMargins(24, 0, 24, 16);
    // Wraps the chips into rows 8 pixels apart, each row centred.
    m_flow = new FlowLayout(8, m_chipBox);
    m_flow->setRowAlignment(Qt::AlignHCenter);
    column->addWidget(m_chipBox);
    m_addMenu = new WheelSafeComboBox(content);
    m_addMenu->setObjectName("addLanguageMenu");
    m_addMenu->setFixedWidth(280);
    m_addMenu->setFont(monoFont(12));
    // activated fires only for the user's own choice, not for the programmatic resets in
    // rebuildAddMenu().
    connect(m_addMenu, &QComboBox::activated, this, [this](int index) {
        const std::string code = m_addMenu->itemData(index).toString().toStdString();
        // Back to the placeholder row, so the menu reads "Add a language..." again after a pick;
        // the code was read from `index` beforehand.
        m_addMenu->setCurrentIndex(0);
        m_view.addLanguage(code);
    });
    column->addWidget(m_addMenu, 0, Qt::AlignHCenter);
    m_primaryHint = centred(content, 12, QFont::Normal, style::secondary());
    m_primaryHint->setObjectName("primaryHint");
    column->addSpacing(12);
    column->addWidget(m_primaryHint);

    auto* lineBox = new QHBoxLayout;
    lineBox->setContentsMargins(24, 24, 24, 24);
    lineBox->addWidget(divider(content));
    column->addLayout(lineBox);

    // Hotkey.
    const Header hotkeyHeader = addHeader(column, content, 22);
    m_hotkeyKicker = hotkeyHeader.kicker;
    m_hotkeyHeadline = hotkeyHeader.headline;
    m_hotkeyLede = centred(content, 14, QFont::Normal, style::secondary());
    column->addSpacing(8);
    column->addWidget(m_hotkeyLede);

    auto* form = new QFrame(content);
    m_hotkeyBox = form;
    form->setObjectName("hotkeyBox");
    form->setFrameShape(QFrame::StyledPanel);
    auto* formColumn = new QVBoxLayout(form);
    formColumn->setContentsMargins(16, 12, 16, 12);
    formColumn->setSpacing(10);
    m_formHeader = style::textLabel(form, monoFont(11, QFont::DemiBold), style::secondary());
    formColumn->addWidget(m_formHeader);
    auto* pickerRow = new QHBoxLayout;
    m_pickerTitle = style::textLabel(form, monoFont(13), style::primary());
    m_pickerTitle->setObjectName("hotkeyPickerTitle");
    m_pickerTitle->setWordWrap(false);
    m_pickerTitle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);  // on the picker's text line
    pickerRow->addWidget(m_pickerTitle);
    pickerRow->addStretch(1);
    m_hotkeyPicker = new WheelSafeComboBox(form);
    m_hotkeyPicker->setObjectName("hotkeyPicker");
    pickerRow->addWidget(m_hotkeyPicker);
    formColumn->addLayout(pickerRow);
    // The rows exist before the handler below is connected, but their texts stay empty until
    // refreshHotkey() runs from refresh().
    fillHotkeyPicker();
    connect(m_hotkeyPicker, &QComboBox::activated, this, [this](int index) {
        const int value = m_hotkeyPicker->itemData(index).toInt();
        // A heading row (-1) changes nothing; setOption() may also decline, and either way
        // refreshHotkey() reselects whatever option is current.
        if (value >= 0) m_view.context().hotkeyManager.setOption(static_cast<HotkeyOption>(value));
        refreshHotkey();  // a declined change shows the previous choice again
        revealHotkeyBox();
    });

    m_customRow = new QWidget(form);
    m_customRow->setObjectName("customShortcutRow");
    auto* customLayout = new QHBoxLayout(m_customRow);
    customLayout->setContentsMargins(0, 0, 0, 0);
    m_customTitle = style::textLabel(m_customRow, monoFont(13), style::primary());
    m_customTitle->setWordWrap(false);
    m_customTitle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    customLayout->addWidget(m_customTitle);
    customLayout->addStretch(1);
    // Records the shortcut stored under the pushToTalk name, the one refreshHotkey() reads back
    // with getShortcut().
    customLayout->addWidget(new KS::Recorder(KS::Name::pushToTalk(), {}, {}, m_customRow));
    formColumn->addWidget(m_customRow);
    m_triggerHint = style::textLabel(form, monoFont(12), style::secondary());
    m_triggerHint->setObjectName("triggerHint");
    formColumn->addWidget(m_triggerHint);
    // makeWarningLine() also sets m_warning, the label inside the returned line, which is used on
    // the next line.
    m_warningLine = makeWarningLine(m_warning, 12, form);
    m_warning->setObjectName("hotkeyWarning");
    formColumn->addWidget(m_warningLine);
    auto* formBox = new QHBoxLayout;
    formBox->setContentsMargins(24, 16, 24, 24);
    formBox->addWidget(form);
    column->addLayout(formBox);
    column->addStretch(1);

    // A combination recorded for the custom trigger is what makes that trigger configured.
    auto& hotkeys = m_view.context().hotkeyManager;
    m_shortcutConnection =
        m_view.context().notifications.addObserver(KS::kShortcutByNameDidChange, [this, &hotkeys](const Notification&) {
            // Ignores the change unless the custom row is shown and the custom option is current.
            if (!m_customRow->isVisibleTo(this) || hotkeys.currentOption.get() != HotkeyOption::custom) return;
            hotkeys.configure(HotkeyOption::custom);
            // refreshHotkey() rebuilds the hint and the warning from the newly stored combination.
            refreshHotkey();  // the new combination may be one this session cannot deliver
            revealHotkeyBox();
        });
    // The desktop may refuse its binding while the guide is open, leaving the combinations to XWayland.
    m_availabilityConnection = m_view.context().hotkeyAvailability.changed.connect([this] { refreshHotkey(); });

    // The content is handed to the scroll area only once it is fully built, so its first size
    // takes in every row.
    m_scroll->setWidget(content);
    outer->addWidget(m_scroll);
    refresh();
}

void LanguagesHotkeyStep::revealHotkeyBox() {
    // What the choice shows (the recorder's row, a longer how-to, a warning) may grow the box below the
    // page's lower edge: the page follows it once the layouts have taken the new rows, and the scroll bar
    // they may bring, which narrows the page and so rewraps its texts.
    QTimer::singleShot(0, this, [this] {
        // Flushing the pending LayoutRequest events settles the geometry before the scroll target
        // is measured; without it ensureWidgetVisible() would use the old, smaller box.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Zero margins: scroll just far enough to bring the whole box into view.
        m_scroll->ensureWidgetVisible(m_hotkeyBox, 0, 0);
    });
}

void LanguagesHotkeyStep::refresh() {
    m_kicker->setText(QString::fromStdString(localized("Languages")));
    m_headline->setText(QString::fromStdString(localized("Choose Dictation Languages")));
    style::setText(m_lede, localized(kLanguagesLede));
    style::setText(m_primaryHint, localized("Tap a language to set it as primary"));
    m_hotkeyKicker->setText(QString::fromStdString(localized("Hotkey")));
    m_hotkeyHeadline->setText(QString::fromStdString(localized("Choose Your Hotkey")));
    style::setText(m_hotkeyLede, localized("Pick how you want to activate dictation."));
    style::setText(m_formHeader, localized("Dictation Hotkey"));
    style::setText(m_pickerTitle, localized("Hotkey:"));
    style::setText(m_customTitle, localized("Shortcut:"));

    const auto& languages = m_view.selectedLanguages();
    rebuildChips();
    rebuildAddMenu();
    // At most three languages: with three chosen the add menu is hidden, and the primary hint
    // shows only once there are two to choose between.
    m_addMenu->setVisible(languages.size() < 3);
    m_primaryHint->setVisible(languages.size() >= 2);
    refreshHotkey();
}

void LanguagesHotkeyStep::rebuildChips() {
    // A chip's own click can lead here: old chips go once that click has been handled.
    for (auto* chip : m_chips) {
        m_flow->removeWidget(chip);
        chip->hide();
        chip->deleteLater();
    }
    m_chips.clear();
    const auto languages = m_view.selectedLanguages();
    const auto interfaceLanguage = m_view.context().localization.language();
    for (const auto& code : languages) {
        if (!SupportedLanguage::forCode(code)) continue;
        // The list's first language is the primary; the flag after it is true only when more than
        // one language is chosen. Both callbacks capture the code by value, so they hold it after
        // the loop.
        auto* chip = new OnboardingLanguageTag(
            QString::fromStdString(languageDisplayName(code, interfaceLanguage, true)), languages.front() == code,
            languages.size() > 1, [this, code] { m_view.makePrimaryLanguage(code); },
            [this, code] { m_view.removeLanguage(code); }, m_chipBox);
        m_flow->addWidget(chip);
        m_chips.push_back(chip);
    }
    // Hides the empty chip box together with its margins when no language is selected.
    m_chipBox->setVisible(!languages.empty());
}

void LanguagesHotkeyStep::rebuildAddMenu() {
    const auto& languages = m_view.selectedLanguages();
    const auto interfaceLanguage = m_view.context().localization.language();
    // Blocks the combo's signals while it is cleared and refilled, so the index changes made here
    // reach no handler.
    QSignalBlocker block(m_addMenu);
    m_addMenu->clear();
    // Row 0 is the placeholder, with an empty code as its data.
    m_addMenu->addItem(QString::fromStdString(localized("Add a language...")), QString());
    for (const auto& entry : SupportedLanguage::all) {
        const std::string code(entry.code);
        // Selected languages are left out: with "en" chosen, every supported language but "en" is
        // listed.
        if (std::ranges::find(languages, code) != languages.end()) continue;
        m_addMenu->addItem(QString::fromStdString(languageDisplayName(code, interfaceLanguage, true)),
                           QString::fromStdString(code));
    }
    m_addMenu->setCurrentIndex(0);
}

void LanguagesHotkeyStep::fillHotkeyPicker() {
    // "None", the three groups under their headers, "Custom…"; the texts are set by refreshHotkey().
    auto addHeader = [&](const char* key) {
        m_hotkeyPicker->addItem(QString(), kHeaderItem);
        m_hotkeyPicker->setItemData(m_hotkeyPicker->count() - 1, QString(key), kHeaderKeyRole);
        // Makes that row a group heading in the picker.
        makeComboGroupHeading(*m_hotkeyPicker, m_hotkeyPicker->count() - 1);
    };
    auto addOption = [&](HotkeyOption option) { m_hotkeyPicker->addItem(QString(), static_cast<int>(option)); };
    addOption(HotkeyOption::none);
    // Starting from none, the first option of each family inserts that family's heading before it;
    // a family whose options were not listed together would get a second heading.
    HotkeyTriggerFamily family = HotkeyTriggerFamily::none;
    for (auto option : allHotkeyOptions()) {
        // None and custom are placed at the two ends explicitly, outside any group.
        if (option == HotkeyOption::none || option == HotkeyOption::custom) continue;
        if (triggerFamily(option) != family) {
            family = triggerFamily(option);
            if (family == HotkeyTriggerFamily::doubleTap) addHeader(kDoubleTapHeader);
            if (family == HotkeyTriggerFamily::modifierHold) addHeader(kHoldHeader);
            if (family == HotkeyTriggerFamily::keyCombination) addHeader(kCombinationHeader);
        }
        addOption(option);
    }
    addOption(HotkeyOption::custom);
}

void LanguagesHotkeyStep::refreshHotkey() {
    const auto current = m_view.context().hotkeyManager.currentOption.get();
    const auto bundle = m_view.context().localization.bundle();
    const auto& availability = m_view.context().hotkeyAvailability;
    {
        QSignalBlocker block(m_hotkeyPicker);
        // Relabels every row: headings from their stored key, options through labelHotkeyChoice().
        for (int i = 0; i < m_hotkeyPicker->count(); ++i) {
            const int value = m_hotkeyPicker->itemData(i).toInt();
            if (value < 0) {
                const auto key = m_hotkeyPicker->itemData(i, kHeaderKeyRole).toString().toStdString();
                m_hotkeyPicker->setItemText(i, QString::fromStdString(localized(key)));
                continue;
            }
            // The guide's list names each choice alone: a conflict is said in the warning row once chosen.
            labelHotkeyChoice(*m_hotkeyPicker, i, static_cast<HotkeyOption>(value), availability, *bundle,
                              QString::fromStdString(localized("unavailable")), false);
        }
        // Selected by data, not by position; an option with no row leaves findData() at -1, which
        // clears the selection.
        m_hotkeyPicker->setCurrentIndex(m_hotkeyPicker->findData(static_cast<int>(current)));
    }

    m_customRow->setVisible(current == HotkeyOption::custom);
    // A trigger that cannot fire here gets the reason instead of a how-to that would not come true.
    const auto shortcut = KS::getShortcut(KS::Name::pushToTalk());
    // A reason comes back only when the current trigger cannot fire in this session, and it then
    // replaces the how-to.
    std::optional<std::string> hint = availability.reason(current, shortcut, *bundle);
    const bool unavailable = hint.has_value();
    // The hint is chosen in order: the reason, else the custom trigger's own how-to, else the
    // description of the current option's trigger family.
    if (!hint && current == HotkeyOption::custom)
        hint = localized("Hold the shortcut to record, release to transcribe and paste.");
    else if (!hint)
        hint = hotkeyTriggerDescription(triggerFamily(current), *bundle);
    // A usable combination that reaches Vandrel only in some windows says which, after its how-to.
    if (hint && !unavailable)
        if (auto note = availability.note(current, *bundle)) *hint += "\n" + *note;
    // The line is hidden when no hint was found, for instance when the family description returns
    // none.
    m_triggerHint->setVisible(hint.has_value());
    setCommandText(*m_triggerHint, QString::fromStdString(hint.value_or("")));

    // The warning is computed apart from the hint, so both can show at once; an empty warning
    // hides its line.
    const std::string warningText = availability.warning(current, shortcut, *bundle).value_or("");
    m_warningLine->setVisible(!warningText.empty());
    style::setText(m_warning, warningText);
}

}  // namespace vandrel
