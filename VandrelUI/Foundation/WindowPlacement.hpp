#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>
#include <optional>

class QWidget;

namespace vandrel {

// `frame` moved, and if need be shrunk, so that it lies wholly within `available` (a screen's
// available geometry): a window or popup never opens with a part off its screen.
QRect placedWithin(QRect frame, QRect available);

// Where a new window's frame of `frameSize` opens: a step down and to the right of the window it was
// opened from, or the screen's centre without one; back at the screen's top-left corner when the step
// would take it past the screen's edge; always wholly within `available`.
QRect cascadedPlacement(QSize frameSize, std::optional<QRect> openerFrame, QRect available);

// The decorations the window system put around `window`'s content (none before it was first shown).
QMargins frameMarginsOf(const QWidget& window);

// Places the top-level `window` before it is first shown, with the decorations `opener` (or, without one,
// the style's title bar) suggests: cascaded from `opener`, wholly on `opener`'s screen (else the
// primary screen), its content shrunk where the screen is smaller than the window, but never below
// `minimumContent` (the size its content will need once built; its minimum size when that is larger).
void placeNewWindow(QWidget& window, const QWidget* opener, QSize minimumContent = {});

// Moves and shrinks a shown top-level `window` whose frame runs past its screen's available geometry
// back onto the screen, its content never below `minimumContent` or its minimum size; a window that
// lies on the screen already is left alone.
void keepWindowOnScreen(QWidget& window, QSize minimumContent = {});

// Once `window` is first drawn, framed and placed by the window system, keeps it on its screen as
// `keepWindowOnScreen` does: the decorations a window system adds are known only then.
void keepWindowOnScreenOnceShown(QWidget& window, QSize minimumContent = {});

} // namespace vandrel
