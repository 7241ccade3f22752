#pragma once

#include <QString>
#include <string>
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

// A reference name, remote name or path as it is shown: each control that would reorder the text around
// it (U+202A–U+202E, U+2066–U+2069, U+200E, U+200F, U+061C) becomes a visible mark such as "⟨U+202E⟩",
// so that U+202E + "niam" cannot be drawn as "main". Only for showing: what is copied and what Git is
// given stays the name itself.
QString visibleName(const QString& name);
QString visibleName(std::string_view name);

// `text` set into a sentence: between U+2068 and U+2069, so that whatever it holds cannot reorder the
// words around it.
QString isolated(const QString& text);

// A reference name, remote name or path set into a sentence: `visibleName`, isolated.
QString isolatedName(std::string_view name);
QString isolatedName(const QString& name);
// The same two as UTF-8, for texts put together before they become Qt strings.
std::string visibleNameText(std::string_view name);
std::string isolatedNameText(std::string_view name);

// A sentence the program put together with its names set in by `isolatedName`, as it is shown: every
// reordering control becomes a visible mark as in `visibleName`, except the isolates around those
// names (a U+2068 whose U+2069 follows with no such control between), which stay what they are.
QString visibleSentence(const QString& sentence);
QString visibleSentence(std::string_view sentence);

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
