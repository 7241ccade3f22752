#pragma once

#include <QFont>

class QLabel;
class QWidget;

namespace vandrel {

// The widget's font at `factor` times its size (points or pixels, whichever it is set in).
QFont scaledWidgetFont(const QWidget* widget, qreal factor, QFont::Weight weight = QFont::Normal);
// The system's fixed-pitch font at `factor` times the widget's point size.
QFont monospacedWidgetFont(const QWidget* widget, qreal factor, QFont::Weight weight = QFont::Normal);
// Text the user can select and copy with the mouse or the keyboard, as facts shown in a sheet are.
void makeLabelSelectable(QLabel* label);

} // namespace vandrel
