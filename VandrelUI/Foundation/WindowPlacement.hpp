#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>
#include <optional>

class QScreen;
class QWidget;

namespace vandrel {

// `frame` moved, and if need be shrunk, so that it lies wholly within `available` (a screen's
// available geometry): a window or popup never opens with a part off its screen.
QRect placedWithin(QRect frame, QRect available);

// The side of its anchor that a popover opens on while that side has room for it.
enum class PopoverSide { below, above };

// The frame of a popover of `size` attached to `anchor` (both in global coordinates): `gap` away from the
// anchor on `side`, its left edge at the anchor's; flipped to the other side when only that one has room
// for it, and then moved, never beyond `available` (a screen's available geometry), so that no part of it
// lies off the screen.
QRect popoverPlacement(QSize size, QRect anchor, QRect available, PopoverSide side, int gap = 0);

// Moves the hidden popup `popover`, at its present size and without decorations, to its place at
// `anchor` (global coordinates) on `screen`, as `popoverPlacement` works it out; without a screen, on the
// one showing the anchor, else on the primary screen.
void placePopover(QWidget& popover, QRect anchor, const QScreen* screen, PopoverSide side, int gap = 0);

// The same at the bounds of the widget `anchor`, on its screen.
void placePopover(QWidget& popover, const QWidget& anchor, PopoverSide side, int gap = 0);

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
