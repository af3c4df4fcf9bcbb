#pragma once

#include <QString>

class QLabel;

namespace vandrel {

// Advice that names commands to run puts each command on a line of its own, begun with a tab, in the
// string tables. A label given such a text wraps the prose but never a command: a line broken inside a
// path or an option ("run /" ... "--" "cancel") is neither read nor copied as the command it is. The
// label's text is selectable by mouse and keyboard, so a command is copied whole, without the tab.
void setCommandText(QLabel& label, const QString& text);

// The text as given to setCommandText, for whoever reads the label back.
QString commandText(const QLabel& label);

}  // namespace vandrel
