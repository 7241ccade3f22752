#pragma once

#include <QString>
#include <string_view>

class QLabel;
class QMessageBox;
class QPlainTextEdit;
class QWidget;

namespace vandrel {

// Text of a repository or of the user, shown exactly as it is. Qt reads a tool tip, an `AutoText` label
// and a message box's informative text as HTML when the text looks like markup (`<b>x</b>` turns bold,
// `<!--` hides everything after it), and it reads an "&" in a menu, button or palette title as the mark
// of the next letter's shortcut ("R&D" shows as "RD").

// The tool tip that shows `text` exactly. A tool tip decides from its own text whether it is HTML: a
// text it would read as markup goes in escaped, with its spaces and line breaks kept, and marked as
// HTML; any other text goes in as it is.
QString plainToolTip(const QString& text);
QString plainToolTip(std::string_view text);

// The title of a menu item, button or palette row that shows `text` exactly: every "&" doubled.
QString literalTitle(const QString& text);
QString literalTitle(std::string_view text);

// A label that shows `text` exactly and, when `selectable`, can be selected and copied.
QLabel* plainTextLabel(const QString& text, QWidget* parent, bool selectable = false);

// Sets the box's text and informative text, both shown exactly. The box's text format reaches only its
// main label on Qt 6.4, and the informative label is made anew whenever the informative text goes from
// empty to set, so that label is found and set to plain text on every change.
void setPlainMessageTexts(QMessageBox& box, const QString& text, const QString& informativeText);
void setPlainInformativeText(QMessageBox& box, const QString& informativeText);

// What the user typed in a plain-text editor, exactly. The editor's own plain-text reading turns a
// no-break space into a space and a line separator (U+2028) into a line break; here only the document's
// block breaks become LF.
QString typedPlainText(const QPlainTextEdit& editor);

} // namespace vandrel
