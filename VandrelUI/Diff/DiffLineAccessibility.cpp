/*
 * Makes the added and deleted lines of a diff table readable and pressable through assistive
 * technology, as child elements of its gutters. installDiffLineAccessibility does the wiring: the
 * gutters' closures share one cache of changed rows, and elements are built from that cache by
 * index when asked for. The table's accessibility generation ties it together, since a new value
 * makes the cache rescan and turns presses on older elements into no-ops. A separate event filter
 * keeps a named widget over each pane's code, following the gutter's geometry and visibility.
 */
#include "VandrelUI/Diff/DiffLineAccessibility.hpp"

#include "VandrelUI/Diff/DiffTableView.hpp"
#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/QtText.hpp"

#include <QAccessibleActionInterface>
#include <QEvent>
#include <QPointer>
#include <array>
#include <memory>
#include <vector>

namespace vandrel {

QString diffLineAccessibleLabel(DiffLineKind kind, std::int64_t number, const QString& text, bool interactive,
                                bool staged) {
    const bool added = kind == DiffLineKind::addition;
    // The code text is filled in last because arg() replaces the lowest-numbered marker still in
    // the string. Inserted earlier, a source line that itself contains "%1" would capture the
    // arguments after it.
    if (interactive) {
        return QStringLiteral("%1 %2 line %3: %4")
            .arg(staged ? QStringLiteral("Unstage") : QStringLiteral("Stage"),
                 added ? QStringLiteral("added") : QStringLiteral("deleted"))
            .arg(number)
            .arg(text);
    }
    return QStringLiteral("%1, %2 line %3, %4")
        .arg(added ? QStringLiteral("Added") : QStringLiteral("Deleted"),
             added ? QStringLiteral("new") : QStringLiteral("old"))
        .arg(number)
        .arg(text);
}

namespace {

// The changed rows of each pane, found once per configuration of the table and only when first read.
struct PaneLines {
    std::uint64_t generation = 0;
    // Needed beside the number: a table whose generation is still 0 would otherwise match the
    // default above and its rows would never be scanned.
    bool found = false;
    // Index 0 is the old side, or the single pane outside split mode; index 1 is the new side.
    std::array<std::vector<int>, 2> rows{};

    // Rescans both sides together when the generation has moved, whichever side was asked for. The
    // returned reference points into the cache, so its contents change with the next rescan. With
    // a header in row 0, context in row 1 and changes in rows 2 and 3, the list is {2, 3}, and
    // child 1 stands for row 3.
    const std::vector<int>& of(const DiffTableView& table, bool newSide) {
        if (!found || generation != table.accessibilityGeneration()) {
            generation = table.accessibilityGeneration();
            found = true;
            for (const bool side : {false, true}) {
                std::vector<int>& changed = rows[side ? 1 : 0];
                // Cleared before the checks below, so a side that is skipped ends up empty instead
                // of keeping rows of the previous configuration.
                changed.clear();
                const DiffRowModel& model = *table.rowModel();
                const bool split = model.mode() == DiffPresentationMode::split;
                if (model.file() == nullptr || (side && !split)) {
                    continue;
                }
                for (int row = 0; row < model.rowCount(); ++row) {
                    const DiffVisualRow& visual = model.visualRow(row);
                    const DiffLine* line = visual.isHeader ? nullptr : model.line(visual, side);
                    if (line != nullptr && isChange(*line)) {
                        changed.push_back(row);
                    }
                }
            }
        }
        return rows[newSide ? 1 : 0];
    }
};

// The body of every line's press: the line reaches the table's line action only while the table still
// shows the configuration the element was made for and lines can be staged.
void pressLine(const QPointer<DiffTableView>& table, std::uint64_t generation, std::uint32_t hunk,
               std::int64_t lineID) {
    if (!table || table->accessibilityGeneration() != generation || !table->snapshot() ||
        !table->snapshot()->canPartiallyStage || !table->actions().applyLine) {
        return;
    }
    const FileDiff* file = table->rowModel()->file();
    // The hunk is held as an index, so it is checked against the current file before it is used to
    // reach into the hunks.
    if (file == nullptr || hunk >= file->hunks.size()) {
        return;
    }
    table->actions().applyLine(*file, file->hunks[hunk], lineID);
}

// Expects a row that PaneLines lists for the same side: the line is dereferenced without a null
// check, which holds because only rows with a changed line on that side are listed.
AccessibleElement lineElement(DiffTableView& table, bool newSide, int row) {
    const DiffRowModel& model = *table.rowModel();
    const DiffVisualRow& visual = model.visualRow(row);
    const DiffLine& line = *model.line(visual, newSide);
    const bool interactive = table.snapshot() && table.snapshot()->canPartiallyStage;
    const bool staged = table.snapshot() && table.snapshot()->staged;
    const bool added = line.kind() == DiffLineKind::addition;
    // An added line is numbered in the new file and a deleted one in the old file; a line without
    // that number is announced as 0.
    const std::int64_t number = (added ? line.newLineNumber() : line.oldLineNumber()).value_or(0);
    AccessibleElement element{
        .role = interactive ? QAccessible::Button : QAccessible::StaticText,
        .name = diffLineAccessibleLabel(line.kind(), number, diffLineContent(model.hunk(visual), line),
                                        interactive, staged),
        .enabled = interactive,
    };
    QPointer<DiffTableView> held(&table);
    // Worked out at each call rather than stored, so the rectangle follows scrolling. It is one
    // text line high whatever the row's own height, and empty once the table is gone or the row no
    // longer exists.
    element.rect = [held, row]() -> QRect {
        if (!held || row >= held->rowModel()->rowCount()) {
            return {};
        }
        return QRect(0, held->rowViewportPosition(row), static_cast<int>(held->numberColumns().gutterWidth()),
                     held->metrics().lineHeight);
    };
    if (interactive) {
        // The press carries its generation, hunk index and line ID by value, so it does not look
        // the row up again later.
        const std::uint64_t generation = table.accessibilityGeneration();
        const std::uint32_t hunk = visual.hunk;
        const std::int64_t lineID =
            model.lineID(visual, newSide && model.mode() == DiffPresentationMode::split);
        element.actions.push_back(
            {.name = QAccessibleActionInterface::pressAction(),
             .trigger = [held, generation, hunk, lineID] { pressLine(held, generation, hunk, lineID); }});
    }
    return element;
}

// Keeps each pane's code strip beside its gutter: the strip names the code to assistive technology, and
// clicks pass through it to the rows.
class CodeStripPlacer final : public QObject {
public:
    // Parented to the table, which therefore deletes it. The gutters are fetched once here, so the
    // table has to have both before this runs.
    CodeStripPlacer(DiffTableView& table, std::array<QWidget*, 2> strips)
        : QObject(&table), gutters_{table.gutter(false), table.gutter(true)}, strips_(strips) {
        for (QWidget* gutter : gutters_) {
            gutter->installEventFilter(this);
        }
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            place(watched == gutters_[1]);
            break;
        default:
            break;
        }
        // The event is only observed: the base implementation returns false, so the gutter still
        // handles its own move, resize, show or hide.
        return QObject::eventFilter(watched, event);
    }

private:
    void place(bool newSide) {
        QWidget* gutter = gutters_[newSide ? 1 : 0];
        QWidget* strip = strips_[newSide ? 1 : 0];
        // While the table is taken apart its gutters go first: it is no longer asked anything.
        const auto* table = qobject_cast<const DiffTableView*>(parent());
        if (table == nullptr) {
            return;
        }
        const QRect area = table->viewport()->geometry();
        // The panes are asked for in coordinates that start at 0, so the viewport's left edge is
        // added back below. With a gutter spanning x 0 to 99, a viewport starting at 100 and a
        // pane 400 wide, left is 100 and the width is 100 + 399 + 1 - 100 = 400. A pane that ends
        // before its gutter does gives width 0, not a negative one.
        const auto [oldPane, newPane] = table->paneRects(QRect(QPoint(0, 0), area.size()));
        const QRect& pane = newSide ? newPane : oldPane;
        const int left = gutter->geometry().right() + 1;
        strip->setGeometry(left, gutter->y(), std::max(0, area.left() + pane.right() + 1 - left),
                           gutter->height());
        strip->setVisible(gutter->isVisible());
    }

    std::array<QWidget*, 2> gutters_;
    std::array<QWidget*, 2> strips_;
};

} // namespace

void installDiffLineAccessibility(DiffTableView& table) {
    // Shared by the closures of both gutters, so one scan serves both, and kept alive by them.
    auto lines = std::make_shared<PaneLines>();
    QPointer<DiffTableView> held(&table);
    std::array<QWidget*, 2> strips{};
    for (const bool newSide : {false, true}) {
        setAccessibleChildren(
            table.gutter(newSide),
            AccessibleChildren{
                .count = [held, lines,
                          newSide] { return held ? static_cast<int>(lines->of(*held, newSide).size()) : 0; },
                .make =
                    [held, lines, newSide](int index) {
                        return lineElement(*held, newSide,
                                           lines->of(*held, newSide)[static_cast<std::size_t>(index)]);
                    },
                .generation = [held] { return held ? held->accessibilityGeneration() : 0; },
            });
        auto* strip = new QWidget(&table);
        strip->setObjectName(newSide ? QStringLiteral("vandrel.diff.newCode")
                                     : QStringLiteral("vandrel.diff.code"));
        strip->setAccessibleName(qtText(DiffLineAccessibilityText::code));
        strip->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Starts hidden without a geometry; the placer positions and shows it at the gutter's next
        // move, resize, show or hide.
        strip->hide();
        setAccessibleRole(strip, QAccessible::Document);
        strips[newSide ? 1 : 0] = strip;
    }
    // A client that keeps the gutters' elements learns when they are remade, so that it no longer offers a
    // line that was staged.
    QObject::connect(&table, &DiffTableView::accessibilityGenerationChanged, &table, [held] {
        if (held) {
            for (const bool newSide : {false, true}) {
                announceAccessibleChildrenChanged(held->gutter(newSide));
            }
        }
    });
    new CodeStripPlacer(table, strips);
    // The table lists the gutters and code strips after its rows.
    addItemAccessibility(&table, [](const QModelIndex&) { return AccessibleItem{}; });
}

} // namespace vandrel
