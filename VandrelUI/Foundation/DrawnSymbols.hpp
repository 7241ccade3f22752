#pragma once

#include <QColor>
#include <QPixmap>
#include <string_view>

namespace vandrel {

// The symbols the views draw themselves, by their names ("tag", "globe", "network",
// "arrow.triangle.branch", "arrow.trianglehead.merge", "point.3.connected.trianglepath.dotted",
// "exclamationmark.triangle", "exclamationmark.circle", "arrow.clockwise",
// "arrow.counterclockwise.circle", "checkmark.circle",
// "checkmark.circle.fill", "arrow.up", "doc.on.doc", "doc.badge.checkmark", "arrow.down.doc",
// "doc.text.magnifyingglass", "plus", "xmark", "tray.full", "pencil.line", "slider.horizontal.3",
// "externaldrive.badge.icloud", "square.stack.3d.down.right", "circle.dashed", "questionmark.circle",
// "arrow.triangle.2.circlepath", "lock.shield", "arrow.down.to.line", "arrow.up.to.line"), in one colour.
// Drawn rather than read, so that no image is read for them: the first image read loads every image
// format plugin.
QPixmap drawnSymbol(std::string_view name, int size, const QColor& colour, qreal devicePixelRatio = 1);

} // namespace vandrel
