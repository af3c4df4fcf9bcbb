/*
 * Builds the text, tooltip and enabled state of one entry in a hotkey picker; labelHotkeyChoice
 * asks HotkeyAvailability for a reason and a warning, and HotkeyOptionLabel turns them into the
 * entry's text.
 */
#include "dictation/HotkeyOptionLabel.h"

#include <QComboBox>
#include <QStandardItemModel>

#include "dictation/HotkeyAvailability.h"

namespace vandrel {

QString HotkeyOptionLabel::text(const Bundle& bundle) const {
    auto label = QString::fromStdString(localizedLabel(option, bundle));
    // With an unavailable mark "unavailable", a label "Right Alt" becomes "Right Alt
    // (unavailable)".
    if (!unavailableMark.isEmpty()) label += QStringLiteral(" (") + unavailableMark + QLatin1Char(')');
    if (warningMark && warningKey(option)) label += QStringLiteral("  \u26A0\uFE0F");
    return label;
}

void labelHotkeyChoice(QComboBox& picker, int index, HotkeyOption option, const HotkeyAvailability& availability,
                       const Bundle& bundle, const QString& unavailableWord, bool warningMark) {
    const auto reason = availability.reason(option, bundle);
    picker.setItemText(index,
                       HotkeyOptionLabel{option, reason ? unavailableWord : QString(), warningMark}.text(bundle));
    std::optional<std::string> tip = reason;
    // The unavailability reason wins the tooltip; the warning is asked for only when there is no
    // reason.
    if (!tip && warningMark) tip = availability.warning(option, std::nullopt, bundle);
    picker.setItemData(index, tip ? QString::fromStdString(*tip) : QVariant(), Qt::ToolTipRole);
    // The entry is greyed only when the picker's model is a QStandardItemModel; with any other
    // model it stays selectable.
    if (auto* model = qobject_cast<QStandardItemModel*>(picker.model()))
        if (auto* item = model->item(index)) item->setEnabled(!reason);
}

}  // namespace vandrel
