#pragma once

#include <QAccessible>

class QComboBox;
class QWidget;

namespace vandrel {

// Keeps a decoration (a symbol, a bar, an indicator at rest), or a layer kept in place behind another,
// out of what a screen reader reads. While hidden the widget's element is invisible, nameless and without
// actions or children; shown, it reads its accessible name (a label its text when it has none) with the
// role given. Call it where the widget is made, before
// anything asks for the widget's element, and again whenever the answer changes.
void setHiddenFromAccessibility(QWidget& widget, bool hidden,
                                QAccessible::Role shownRole = QAccessible::StaticText);

bool isHiddenFromAccessibility(const QWidget& widget);

// Makes a picker read its accessible name as its name and its current text as its value. Qt's own element
// of a picker reads, on Linux, its current text as its name, so a picker labelled for accessibility alone
// would never say what it chooses. Call it where the picker is made, after its accessible name is set.
void nameComboBoxByItsAccessibleName(QComboBox& comboBox);

} // namespace vandrel
