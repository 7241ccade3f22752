/*
 * Turns a symbol's name into a square, transparent pixmap with that symbol painted on it in one
 * colour. The one function here sets up the pixmap, a pen and a box shared by the round symbols,
 * then runs the single branch whose name matches. Because just one branch runs per call, it may
 * leave pen, brush or composition mode changed at its end, but must restore them before its own
 * next shape needs them. Some shapes are first cleared out of what lies beneath them, so the order
 * of drawing calls matters.
 */
#include "VandrelUI/Foundation/DrawnSymbols.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <utility>

namespace vandrel {

// Coordinates are fractions of `size` in logical pixels, with y growing downwards, so a shape
// keeps its proportions at any size. Nothing is kept between calls: a caller whose colour or pixel
// ratio changes has to ask again, as ContentUnavailableView does on a palette change.
QPixmap drawnSymbol(std::string_view name, int size, const QColor& colour, qreal devicePixelRatio) {
    // The pixmap is made in device pixels, rounded to whole ones: size 32 at a ratio of 1.5 gives
    // 48 by 48.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    // Set before the painter is made, which takes its scale from the pixmap; the drawing below can
    // then stay in logical pixels.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap's pixels are undefined until filled. The transparent fill also gives it the
    // alpha channel that the clearing in some branches relies on.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // The stroke is a tenth of the size, but at least 1.2 so that small symbols stay readable: 3.2
    // at size 32, while size 10 would give 1.0 and is raised to 1.2.
    const qreal line = std::max<qreal>(1.2, s / 10.0);
    QPen pen(colour, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Inset by a whole stroke width on each side. A stroke straddles its path, so half a width
    // stays free outside it: at size 32 the box starts at 3.2 and the ring's outer edge lies at
    // 1.6.
    const QRectF box(line, line, s - 2 * line, s - 2 * line);
    // Leaves the painter ready for the mark that follows: after a filled circle strokes erase,
    // after an open one they draw in the colour. The caller can therefore draw the same mark in
    // both cases, but only after this call.
    const auto circleMark = [&](bool filled) {
        if (filled) {
            painter.setBrush(colour);
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(box);
            // What is drawn into the filled circle is cut out of it, so that it shows whatever lies
            // behind the symbol: a white mark vanishes in a light symbol on a dark window.
            painter.setCompositionMode(QPainter::CompositionMode_Clear);
            // Clear mode ignores the colour; black merely makes the pen one that paints.
            painter.setPen(QPen(Qt::black, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
        } else {
            painter.drawEllipse(box);
        }
    };
    if (name == "tag") {
        QPainterPath path;
        path.moveTo(s * 0.12, s * 0.18);
        path.lineTo(s * 0.52, s * 0.18);
        path.lineTo(s * 0.88, s * 0.54);
        path.lineTo(s * 0.54, s * 0.88);
        path.lineTo(s * 0.12, s * 0.48);
        path.closeSubpath();
        painter.drawPath(path);
        painter.setBrush(colour);
        // The pen is still on, so the dot grows by half a stroke: at size 32 its radius is 2.24 +
        // 1.6 = 3.84.
        painter.drawEllipse(QPointF(s * 0.32, s * 0.36), s * 0.07, s * 0.07);
    } else if (name == "globe") {
        painter.drawEllipse(box);
        // The meridian is centred, 0.32 + 0.36 / 2 = 0.5, and as tall as the box, so it touches
        // the outer circle at both poles.
        painter.drawEllipse(QRectF(s * 0.32, line, s * 0.36, s - 2 * line));
        painter.drawLine(QPointF(line, s / 2), QPointF(s - line, s / 2));
    } else if (name == "tray.full") {
        // An open tray with two sheets in it.
        QPainterPath tray;
        tray.moveTo(s * 0.1, s * 0.55);
        tray.lineTo(s * 0.1, s * 0.88);
        tray.lineTo(s * 0.9, s * 0.88);
        tray.lineTo(s * 0.9, s * 0.55);
        tray.lineTo(s * 0.66, s * 0.55);
        tray.lineTo(s * 0.6, s * 0.68);
        tray.lineTo(s * 0.4, s * 0.68);
        tray.lineTo(s * 0.34, s * 0.55);
        tray.closeSubpath();
        painter.drawPath(tray);
        painter.drawLine(QPointF(s * 0.26, s * 0.4), QPointF(s * 0.74, s * 0.4));
        painter.drawLine(QPointF(s * 0.32, s * 0.2), QPointF(s * 0.68, s * 0.2));
    } else if (name == "pencil.line") {
        // A pencil slanting down to a line it has drawn.
        QPainterPath pencil;
        pencil.moveTo(s * 0.62, s * 0.1);
        pencil.lineTo(s * 0.84, s * 0.32);
        pencil.lineTo(s * 0.36, s * 0.8);
        pencil.lineTo(s * 0.1, s * 0.86);
        pencil.lineTo(s * 0.16, s * 0.6);
        pencil.closeSubpath();
        painter.drawPath(pencil);
        painter.drawLine(QPointF(s * 0.54, s * 0.9), QPointF(s * 0.9, s * 0.9));
    } else if (name == "arrow.triangle.branch" || name == "arrow.trianglehead.merge") {
        const bool merge = name == "arrow.trianglehead.merge";
        painter.drawLine(QPointF(s * 0.3, s * 0.15), QPointF(s * 0.3, s * 0.85));
        QPainterPath curve;
        // Each curve's control points lie straight above or below its ends, so it leaves and
        // arrives vertically and runs smoothly into the trunk. A merge comes down from the upper
        // right to the trunk's foot; a branch leaves the trunk at 0.6 and climbs to that same
        // upper right point.
        if (merge) {
            curve.moveTo(s * 0.72, s * 0.15);
            curve.cubicTo(s * 0.72, s * 0.55, s * 0.3, s * 0.5, s * 0.3, s * 0.85);
        } else {
            curve.moveTo(s * 0.3, s * 0.6);
            curve.cubicTo(s * 0.3, s * 0.4, s * 0.72, s * 0.45, s * 0.72, s * 0.15);
        }
        painter.drawPath(curve);
        // Set only after the curve is drawn: drawPath fills an open path as if it were closed,
        // which would turn the curve into a solid patch.
        painter.setBrush(colour);
        // The trunk's dot marks where the lines meet in a merge (the foot, 0.85) and where the
        // trunk begins in a branch (the top, 0.15). The other dot is the same for both.
        painter.drawEllipse(QPointF(s * 0.3, merge ? s * 0.85 : s * 0.15), s * 0.09, s * 0.09);
        painter.drawEllipse(QPointF(s * 0.72, s * 0.15), s * 0.09, s * 0.09);
    } else if (name == "exclamationmark.triangle") {
        QPainterPath path;
        path.moveTo(s / 2, s * 0.1);
        path.lineTo(s * 0.92, s * 0.88);
        path.lineTo(s * 0.08, s * 0.88);
        path.closeSubpath();
        painter.drawPath(path);
        painter.drawLine(QPointF(s / 2, s * 0.38), QPointF(s / 2, s * 0.62));
        // With the round cap a point comes out as a disc one stroke wide, which makes the dot of
        // the exclamation mark.
        painter.drawPoint(QPointF(s / 2, s * 0.76));
    } else if (name == "lock.shield") {
        // A shield with a closed padlock on it.
        QPainterPath shield;
        shield.moveTo(s * 0.5, s * 0.06);
        shield.lineTo(s * 0.86, s * 0.2);
        shield.lineTo(s * 0.86, s * 0.48);
        shield.cubicTo(s * 0.86, s * 0.72, s * 0.68, s * 0.86, s * 0.5, s * 0.94);
        shield.cubicTo(s * 0.32, s * 0.86, s * 0.14, s * 0.72, s * 0.14, s * 0.48);
        shield.lineTo(s * 0.14, s * 0.2);
        shield.closeSubpath();
        painter.drawPath(shield);
        // A thinner stroke, 2.24 instead of 3.2 at size 32, keeps the small shackle from closing
        // up.
        painter.setPen(QPen(colour, line * 0.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock, so
        // this is the upper half of the ellipse. It ends at the rectangle's middle, 0.3 + 0.24 / 2
        // = 0.42, where the two legs take over; they reach 0.47, just inside the body that starts
        // at 0.46.
        painter.drawArc(QRectF(s * 0.4, s * 0.3, s * 0.2, s * 0.24), 0, 180 * 16);
        painter.drawLine(QPointF(s * 0.4, s * 0.42), QPointF(s * 0.4, s * 0.47));
        painter.drawLine(QPointF(s * 0.6, s * 0.42), QPointF(s * 0.6, s * 0.47));
        painter.setBrush(colour);
        painter.drawRoundedRect(QRectF(s * 0.34, s * 0.46, s * 0.32, s * 0.24), s * 0.03, s * 0.03);
    } else if (name == "exclamationmark.circle") {
        painter.drawEllipse(box);
        painter.drawLine(QPointF(s / 2, s * 0.28), QPointF(s / 2, s * 0.56));
        painter.drawPoint(QPointF(s / 2, s * 0.72));
    } else if (name == "circle.dashed") {
        QPen dashed = pen;
        // A round cap would lengthen each dash by half a stroke at both ends: at size 32 a dash of
        // about 5 would become 8.2 and leave a gap of only 1.8.
        dashed.setCapStyle(Qt::FlatCap);
        // Eight dashes and eight gaps around the circle.
        const qreal circumference = 3.14159265 * box.width();
        // Dash lengths are given in pen widths, hence the division by `line`. At size 32 the
        // circumference is about 80.4, a sixteenth of it about 5.03, and 5.03 / 3.2 gives about
        // 1.57 for dash and gap alike.
        dashed.setDashPattern({circumference / 16 / line, circumference / 16 / line});
        painter.setPen(dashed);
        painter.drawEllipse(box);
    } else if (name == "questionmark.circle") {
        painter.drawEllipse(box);
        QPainterPath mark;
        mark.moveTo(s * 0.36, s * 0.4);
        mark.cubicTo(s * 0.36, s * 0.22, s * 0.64, s * 0.22, s * 0.64, s * 0.38);
        mark.cubicTo(s * 0.64, s * 0.5, s * 0.5, s * 0.5, s * 0.5, s * 0.6);
        painter.drawPath(mark);
        painter.drawPoint(QPointF(s / 2, s * 0.74));
    } else if (name == "arrow.triangle.2.circlepath") {
        // Two arrows chasing each other around a circle.
        const QRectF ring = box.adjusted(s * 0.08, s * 0.08, -s * 0.08, -s * 0.08);
        // The arcs cover 20 to 160 and 200 to 340 degrees, leaving two gaps of 40 degrees for the
        // heads, which sit at 20 and 200 and point into them.
        painter.drawArc(ring, 20 * 16, 140 * 16);
        painter.drawArc(ring, 200 * 16, 140 * 16);
        const QPointF centre = ring.center();
        const qreal radius = ring.width() / 2;
        for (const qreal degrees : {20.0, 200.0}) {
            const qreal angle = degrees * 3.14159265 / 180;
            // The sine is subtracted because angles run counterclockwise while y grows downwards.
            // Despite its name, `tip` is the end of the arc and the middle of the head's base; the
            // head's point lies 0.14 of the size further along.
            const QPointF tip(centre.x() + radius * std::cos(angle), centre.y() - radius * std::sin(angle));
            // The head points along the arc, clockwise.
            const QPointF along(std::sin(angle), std::cos(angle));
            const QPointF across(std::cos(angle), -std::sin(angle));
            QPolygonF head;
            head << tip + along * (s * 0.14) << tip - across * (s * 0.12) << tip + across * (s * 0.12);
            painter.setBrush(colour);
            painter.drawPolygon(head);
            painter.setBrush(Qt::NoBrush);
        }
    } else if (name == "arrow.clockwise") {
        // Starts just left of the top and runs counterclockwise to 100 + 290 = 390, that is 30
        // degrees. The 70 degrees left open at the upper right hold the head, whose point at y
        // 0.16 is level with the arc's top at the usual stroke of a tenth.
        painter.drawArc(box.adjusted(s * 0.06, s * 0.06, -s * 0.06, -s * 0.06), 100 * 16, 290 * 16);
        QPainterPath head;
        head.moveTo(s * 0.5, s * 0.04);
        head.lineTo(s * 0.72, s * 0.16);
        head.lineTo(s * 0.5, s * 0.3);
        painter.drawPath(head);
    } else if (name == "arrow.counterclockwise.circle") {
        // Three quarters of a turn to the left inside a ring, its head at the top pointing left.
        painter.drawEllipse(box);
        const QRectF turn = box.adjusted(s * 0.2, s * 0.2, -s * 0.2, -s * 0.2);
        // A negative span runs clockwise: from the top by way of the right and the bottom to nine
        // o'clock. The upper left quarter stays open, and the head at the arc's start points into
        // it.
        painter.drawArc(turn, 90 * 16, -270 * 16);
        QPolygonF head;
        head << QPointF(s * 0.5 - s * 0.16, turn.top()) << QPointF(s * 0.5, turn.top() - s * 0.11)
             << QPointF(s * 0.5, turn.top() + s * 0.11);
        painter.setBrush(colour);
        painter.drawPolygon(head);
        painter.setBrush(Qt::NoBrush);
    } else if (name == "checkmark.circle" || name == "checkmark.circle.fill") {
        // Has to come before the tick, since it decides whether the tick is drawn or cut out.
        circleMark(name == "checkmark.circle.fill");
        QPainterPath tick;
        tick.moveTo(s * 0.3, s * 0.52);
        tick.lineTo(s * 0.45, s * 0.67);
        tick.lineTo(s * 0.72, s * 0.36);
        painter.drawPath(tick);
    } else if (name == "arrow.down.to.line" || name == "arrow.up.to.line") {
        // An arrow that ends at a bar: down onto it, or up against it.
        const bool down = name == "arrow.down.to.line";
        const qreal bar = down ? s * 0.86 : s * 0.14;
        const qreal tip = down ? s * 0.64 : s * 0.36;
        const qreal tail = down ? s * 0.12 : s * 0.88;
        // The wings start 0.22 behind the tip, on the tail's side: at 0.42 for the down arrow and
        // 0.58 for the up arrow. Each up value is 1 minus its down value, so a change to one side
        // needs the same change to the other.
        const qreal wings = tip + (down ? -s * 0.22 : s * 0.22);
        painter.drawLine(QPointF(s * 0.2, bar), QPointF(s * 0.8, bar));
        painter.drawLine(QPointF(s / 2, tail), QPointF(s / 2, tip));
        painter.drawLine(QPointF(s * 0.28, wings), QPointF(s / 2, tip));
        painter.drawLine(QPointF(s * 0.72, wings), QPointF(s / 2, tip));
    } else if (name == "arrow.up") {
        painter.drawLine(QPointF(s / 2, s * 0.15), QPointF(s / 2, s * 0.85));
        painter.drawLine(QPointF(s * 0.22, s * 0.42), QPointF(s / 2, s * 0.15));
        painter.drawLine(QPointF(s * 0.78, s * 0.42), QPointF(s / 2, s * 0.15));
    } else if (name == "doc.on.doc") {
        painter.drawRoundedRect(QRectF(s * 0.32, s * 0.12, s * 0.52, s * 0.6), s * 0.08, s * 0.08);
        painter.drawRoundedRect(QRectF(s * 0.16, s * 0.28, s * 0.52, s * 0.6), s * 0.08, s * 0.08);
    } else if (name == "doc.badge.checkmark" || name == "arrow.down.doc") {
        // A page with its top corner folded.
        const bool badge = name == "doc.badge.checkmark";
        const qreal left = s * 0.2;
        // The page is narrower under a badge, whose circle reaches out to 0.72 + 0.26 = 0.98.
        const qreal right = badge ? s * 0.7 : s * 0.8;
        const qreal top = s * 0.08;
        const qreal bottom = s * 0.92;
        const qreal fold = s * 0.22;
        QPainterPath page;
        page.moveTo(left, top);
        page.lineTo(right - fold, top);
        page.lineTo(right, top + fold);
        page.lineTo(right, bottom);
        page.lineTo(left, bottom);
        page.closeSubpath();
        painter.drawPath(page);
        painter.drawPolyline(QPolygonF{QPointF(right - fold, top), QPointF(right - fold, top + fold),
                                       QPointF(right, top + fold)});
        if (badge) {
            // The check sits in a filled circle over the page's lower corner; what lies under the
            // circle is cleared first, so that the page's edge does not run through it.
            const QPointF centre(s * 0.72, s * 0.72);
            const qreal radius = s * 0.26;
            painter.setCompositionMode(QPainter::CompositionMode_Clear);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::black);
            // Clearing 0.8 of a stroke beyond the badge leaves a transparent rim around it: at
            // size 32 the badge's radius is 8.32 and the cleared one 10.88.
            painter.drawEllipse(centre, radius + line * 0.8, radius + line * 0.8);
            // Back to normal painting, or the badge itself would only erase.
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter.setBrush(colour);
            painter.drawEllipse(centre, radius, radius);
            // The tick is cut out of the badge, so the background shows through it.
            painter.setCompositionMode(QPainter::CompositionMode_Clear);
            painter.setPen(QPen(Qt::black, line * 0.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            QPainterPath tick;
            tick.moveTo(centre.x() - radius * 0.5, centre.y());
            tick.lineTo(centre.x() - radius * 0.1, centre.y() + radius * 0.4);
            tick.lineTo(centre.x() + radius * 0.5, centre.y() - radius * 0.35);
            painter.drawPath(tick);
        } else {
            const qreal middle = (left + right) / 2;
            painter.drawLine(QPointF(middle, s * 0.36), QPointF(middle, s * 0.76));
            painter.drawPolyline(QPolygonF{QPointF(middle - s * 0.14, s * 0.62), QPointF(middle, s * 0.76),
                                           QPointF(middle + s * 0.14, s * 0.62)});
        }
    } else if (name == "doc.text.magnifyingglass") {
        // A page of text lines with a magnifying glass over its lower corner.
        painter.drawRoundedRect(QRectF(s * 0.14, s * 0.08, s * 0.56, s * 0.8), s * 0.06, s * 0.06);
        // The lines are drawn at full length and shortened by the clearing below, which has a
        // radius of 0.15 + 0.15 = 0.3 at the usual stroke. The lowest line, for one, keeps only
        // its part from 0.26 to about 0.38.
        for (const qreal y : {0.26, 0.4, 0.54}) {
            painter.drawLine(QPointF(s * 0.26, s * y), QPointF(s * 0.58, s * y));
        }
        const QPointF centre(s * 0.66, s * 0.66);
        const qreal radius = s * 0.15;
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.setBrush(Qt::black);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(centre, radius + line * 1.5, radius + line * 1.5);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // The clearing took the pen away; the lens and its handle need the outline pen again.
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(centre, radius, radius);
        // The handle starts on the ring at its lower right, as 0.72 is close to the cosine of 45
        // degrees, so it does not enter the lens.
        painter.drawLine(centre + QPointF(radius * 0.72, radius * 0.72), QPointF(s * 0.9, s * 0.9));
    } else if (name == "plus") {
        painter.drawLine(QPointF(s / 2, s * 0.2), QPointF(s / 2, s * 0.8));
        painter.drawLine(QPointF(s * 0.2, s / 2), QPointF(s * 0.8, s / 2));
    } else if (name == "xmark") {
        painter.drawLine(QPointF(s * 0.25, s * 0.25), QPointF(s * 0.75, s * 0.75));
        painter.drawLine(QPointF(s * 0.75, s * 0.25), QPointF(s * 0.25, s * 0.75));
    } else if (name == "network") {
        // Three linked nodes.
        const QPointF top(s / 2, s * 0.2);
        const QPointF left(s * 0.2, s * 0.78);
        const QPointF right(s * 0.8, s * 0.78);
        painter.drawLine(top, left);
        painter.drawLine(top, right);
        painter.drawLine(left, right);
        painter.setBrush(colour);
        for (const QPointF& node : {top, left, right}) {
            painter.drawEllipse(node, s * 0.12, s * 0.12);
        }
    } else if (name == "point.3.connected.trianglepath.dotted") {
        // Three points on a dotted path.
        const QPointF first(s * 0.18, s * 0.78);
        const QPointF second(s * 0.5, s * 0.22);
        const QPointF third(s * 0.82, s * 0.78);
        QPen dotted = pen;
        dotted.setStyle(Qt::DotLine);
        painter.setPen(dotted);
        painter.drawLine(first, second);
        painter.drawLine(second, third);
        // The solid pen returns before the points, whose outlines would otherwise be dotted too.
        painter.setPen(pen);
        painter.setBrush(colour);
        for (const QPointF& point : {first, second, third}) {
            painter.drawEllipse(point, s * 0.1, s * 0.1);
        }
    } else if (name == "slider.horizontal.3") {
        // Three tracks, each with its knob at another place.
        const qreal radius = s * 0.1;
        for (const auto& [y, knob] : {std::pair{0.24, 0.64}, std::pair{0.5, 0.34}, std::pair{0.76, 0.56}}) {
            const QPointF centre(s * knob, s * y);
            // The track is drawn in two parts that stop at the knob's edge, because the knob is
            // hollow and a whole line would show inside it. The first track runs from 0.1 to 0.54
            // and from 0.74 to 0.9 around its knob at 0.64.
            painter.drawLine(QPointF(s * 0.1, centre.y()), QPointF(centre.x() - radius, centre.y()));
            painter.drawLine(QPointF(centre.x() + radius, centre.y()), QPointF(s * 0.9, centre.y()));
            painter.drawEllipse(centre, radius, radius);
        }
    } else if (name == "square.stack.3d.down.right") {
        // Three squares stacked towards the lower right, the front one whole, each behind showing only
        // its edges beyond the one in front.
        const qreal side = s * 0.56;
        const qreal step = s * 0.14;
        const QPointF front(s * 0.1 + 2 * step, s * 0.1 + 2 * step);
        // Layers 2 and 1 start at 0.1 and 0.24, the front square at 0.38, reaching 0.94. Each
        // layer's right and bottom edges are only one step long, ending where the next square
        // begins, so nothing has to be cleared.
        for (int layer = 2; layer >= 1; --layer) {
            const QPointF corner(front.x() - layer * step, front.y() - layer * step);
            QPainterPath visible;
            visible.moveTo(corner.x(), corner.y() + side);
            visible.lineTo(corner);
            visible.lineTo(corner.x() + side, corner.y());
            visible.lineTo(corner.x() + side, corner.y() + step);
            visible.moveTo(corner.x(), corner.y() + side);
            visible.lineTo(corner.x() + step, corner.y() + side);
            painter.drawPath(visible);
        }
        painter.drawRoundedRect(QRectF(front, QSizeF(side, side)), s * 0.06, s * 0.06);
    } else if (name == "externaldrive.badge.icloud") {
        // A drive with its light, and a cloud over its upper corner.
        const QRectF drive(s * 0.06, s * 0.46, s * 0.8, s * 0.4);
        painter.drawRoundedRect(drive, s * 0.08, s * 0.08);
        painter.drawLine(QPointF(drive.left(), s * 0.68), QPointF(drive.right(), s * 0.68));
        painter.setBrush(colour);
        painter.drawEllipse(QPointF(s * 0.7, s * 0.77), s * 0.04, s * 0.04);
        QPainterPath cloud;
        // With the default odd-even rule, areas where two of the cloud's shapes overlap would
        // become holes.
        cloud.setFillRule(Qt::WindingFill);
        cloud.addEllipse(QPointF(s * 0.66, s * 0.24), s * 0.14, s * 0.14);
        cloud.addEllipse(QPointF(s * 0.82, s * 0.3), s * 0.1, s * 0.1);
        cloud.addEllipse(QPointF(s * 0.52, s * 0.32), s * 0.09, s * 0.09);
        cloud.addRoundedRect(QRectF(s * 0.43, s * 0.3, s * 0.49, s * 0.11), s * 0.05, s * 0.05);
        cloud = cloud.simplified();
        // What lies under the cloud is cleared first, so that the drive's edge does not run through it.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        // The stroke widens the cleared area by half its width, 0.8 of `line`, on every side of
        // the cloud.
        painter.setPen(QPen(Qt::black, line * 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::black);
        painter.drawPath(cloud);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // Without a pen the cloud keeps its bare size, so the cleared margin around it stays open.
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawPath(cloud);
    } else {
        // A name that matches no branch still gives a visible symbol, a plain ring: "Globe" ends
        // here, as names are compared exactly, case included.
        painter.drawEllipse(box);
    }
    return pixmap;
}

} // namespace vandrel
