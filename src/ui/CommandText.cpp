#include "ui/CommandText.h"

#include <QLabel>
#include <QStringList>

namespace vandrel {

namespace {
constexpr const char* kTextProperty = "vandrelCommandText";
constexpr int kCommandIndent = 12;
}  // namespace

void setCommandText(QLabel& label, const QString& text) {
    label.setProperty(kTextProperty, text);
    label.setWordWrap(true);
    label.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    if (!text.contains(QLatin1Char('\t'))) {
        label.setTextFormat(Qt::PlainText);
        label.setText(text);
        return;
    }
    // Qt's rich text honours "no wrapping" for a whole paragraph only, not for a span inside one: each
    // command is its own paragraph.
    QString html;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const bool command = line.startsWith(QLatin1Char('\t'));
        const QString shown = (command ? line.mid(1) : line).toHtmlEscaped();
        html += command ? QStringLiteral("<p style=\"margin:2px 0 2px %1px; white-space:pre\">%2</p>")
                              .arg(QString::number(kCommandIndent), shown)
                        : QStringLiteral("<p style=\"margin:0\">%1</p>").arg(shown);
    }
    label.setTextFormat(Qt::RichText);
    label.setText(html);
}

QString commandText(const QLabel& label) {
    const QVariant text = label.property(kTextProperty);
    return text.isValid() ? text.toString() : label.text();
}

}  // namespace vandrel
