/*
 * Shows repository activity as one flat list in which day headers and records are both rows. Each
 * new value passes through ActivityTable::apply, which builds the rows, hands them to the model,
 * and then restores the selection by record id, because a model reset loses it. The delegate
 * paints straight from the model's items and shares the model's compact flag with the size hints.
 * What the user selects or opens goes back out through the two callbacks given to setActions, and
 * a flag keeps selections made by apply itself from being reported as the user's. Keyboard focus
 * is given late, through a single-shot timer, and announced to a screen reader once the window is
 * active.
 */
#include "VandrelUI/Activity/ActivityTable.hpp"

#include "VandrelPlatform/Clock.hpp"
#include "VandrelUI/Activity/ActivityRecoveryStore.hpp"
#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/NativeInteractiveRowView.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"

#include <QAccessible>
#include <QAction>
#include <QDateTime>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <array>
#include <cmath>

namespace vandrel {

namespace {

// Converts to local time, rounded to the nearest millisecond. Day grouping depends on the local
// calendar, so a UTC date here would put records near midnight under the wrong header.
QDateTime localDateTime(Date date) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(date.unixSeconds() * 1000.0)));
}

QColor secondaryText(const QPalette& palette) {
    return palette.color(QPalette::PlaceholderText);
}

// Keeps the placeholder colour's hue and sets its opacity to 70 percent; it is used for header
// counts and the time under the badge.
QColor tertiaryText(const QPalette& palette) {
    QColor colour = palette.color(QPalette::PlaceholderText);
    colour.setAlphaF(0.7F);
    return colour;
}

// The outcome's mark, drawn in the icon's 18-point square: a circle holding the symbol's glyph; the
// running mark is the spinner's arc in the icon's place.
void paintOutcomeMark(QPainter& painter, QRectF square, RepositoryActivityOutcome outcome,
                      const QColor& colour) {
    using enum RepositoryActivityOutcome;
    // Pen, brush and antialiasing are changed below, so the painter's state is saved here and
    // restored on both ways out, the early return for the running mark included.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, 1.5);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // An 18-point square inset by 2 on each side leaves a 14-point circle, so r is 7 and the
    // glyphs below are laid out as fractions of it.
    const QRectF circle = square.adjusted(2, 2, -2, -2);
    const QPointF centre = circle.center();
    const double r = circle.width() / 2;
    if (outcome == running) {
        const QRectF spinner(centre.x() - 7, centre.y() - 7, 14, 14);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // Starting at 90 and sweeping -270 draws clockwise from twelve to nine o'clock, leaving
        // the upper left quarter open.
        painter.drawArc(spinner.adjusted(1, 1, -1, -1), 90 * 16, -270 * 16);
        painter.restore();
        return;
    }
    painter.drawEllipse(circle);
    switch (outcome) {
    case completed: {
        QPainterPath tick;
        tick.moveTo(centre.x() - r * 0.45, centre.y());
        tick.lineTo(centre.x() - r * 0.1, centre.y() + r * 0.35);
        tick.lineTo(centre.x() + r * 0.45, centre.y() - r * 0.35);
        painter.drawPath(tick);
        break;
    }
    case paused:
        painter.drawLine(QPointF(centre.x() - r * 0.25, centre.y() - r * 0.4),
                         QPointF(centre.x() - r * 0.25, centre.y() + r * 0.4));
        painter.drawLine(QPointF(centre.x() + r * 0.25, centre.y() - r * 0.4),
                         QPointF(centre.x() + r * 0.25, centre.y() + r * 0.4));
        break;
    case failed:
        painter.drawLine(QPointF(centre.x(), centre.y() - r * 0.45),
                         QPointF(centre.x(), centre.y() + r * 0.1));
        // A point is drawn with the pen's own width and cap, so the round cap set above makes this
        // a round dot 1.5 wide.
        painter.drawPoint(QPointF(centre.x(), centre.y() + r * 0.4));
        break;
    case aborted:
        painter.drawLine(QPointF(centre.x() - r * 0.35, centre.y() - r * 0.35),
                         QPointF(centre.x() + r * 0.35, centre.y() + r * 0.35));
        painter.drawLine(QPointF(centre.x() + r * 0.35, centre.y() - r * 0.35),
                         QPointF(centre.x() - r * 0.35, centre.y() + r * 0.35));
        break;
    case interrupted:
        // The slash ends at 0.6 r on both axes, about 0.85 r from the centre, so it stays inside
        // the circle.
        painter.drawLine(QPointF(centre.x() - r * 0.6, centre.y() + r * 0.6),
                         QPointF(centre.x() + r * 0.6, centre.y() - r * 0.6));
        break;
    // Drawn before the switch; the case is here so that the switch names every outcome without a
    // default.
    case running:
        break;
    }
    painter.restore();
}

QString recordDetailLine(const RepositoryActivityRecord& record) {
    QString line = visibleName(record.repository.displayName);
    if (record.subject.detail) {
        line += QStringLiteral(" \u00B7 ") + visibleName(*record.subject.detail);
    }
    return line;
}

QString accessibilityText(const ActivityTableItem& item) {
    // A header has no record, so it must be answered before the record is dereferenced below.
    if (item.header) {
        return qtText(*item.header) + QStringLiteral(", ") + QString::number(item.count) +
               (item.count == 1 ? QStringLiteral(" activity") : QStringLiteral(" activities"));
    }
    // The parts are always six and in the same order, with words standing in for a missing detail
    // or artifact. The time is worked out when the text is asked for, not when the row was built.
    const RepositoryActivityRecord& record = *item.record;
    QStringList parts{
        qtText(record.subject.title),
        isolatedName(record.repository.displayName),
        record.subject.detail ? isolatedName(*record.subject.detail) : QStringLiteral("no target detail"),
        qtText(outcomePresentation(record.outcome).word),
        relativeTimeText(record.startedAt, SystemClock::shared().now()),
        item.recoverable ? QStringLiteral("recovery available") : QStringLiteral("no recovery artifact")};
    return parts.join(QStringLiteral(", "));
}

} // namespace

// Maps an outcome to its spoken word, badge, symbol name and colour asset. An outcome without a
// colour asset is drawn in the palette's secondary text colour by outcomeColor.
ActivityOutcomePresentation outcomePresentation(RepositoryActivityOutcome outcome) {
    using enum RepositoryActivityOutcome;
    switch (outcome) {
    case running:
        return {"running", "Running", "arrow.trianglehead.2.clockwise.rotate.90", std::nullopt};
    case completed:
        return {"completed", "Completed", "checkmark.circle", "VandrelSuccess"};
    case paused:
        return {"paused", "Paused", "pause.circle", "VandrelConflict"};
    case failed:
        return {"failed", "Failed", "exclamationmark.circle", "VandrelError"};
    case aborted:
        return {"aborted", "Aborted", "xmark.circle", "VandrelModified"};
    case interrupted:
        return {"interrupted", "Interrupted", "bolt.slash.circle", std::nullopt};
    }
    // Reached only for a value outside the enumerators; it reads as running but has no symbol.
    return {"running", "Running", "", std::nullopt};
}

QColor outcomeColor(RepositoryActivityOutcome outcome, const QPalette& palette) {
    using enum RepositoryActivityOutcome;
    const ActivityOutcomePresentation presentation = outcomePresentation(outcome);
    if (!presentation.colorAsset) {
        return secondaryText(palette);
    }
    // Running and interrupted have returned by now, so the last branch, orange, serves paused and
    // aborted.
    const QColor fallback = outcome == completed ? QColor(0x34, 0xc7, 0x59)
                            : outcome == failed  ? QColor(0xff, 0x3b, 0x30)
                                                 : QColor(0xff, 0x95, 0x00);
    return VandrelDesign::resolvedColor(*presentation.colorAsset, VandrelAppearance::fromPalette(palette),
                                        fallback);
}

// Describes elapsed time, not calendar days, and cuts fractions off: 3,599 seconds gives "59 min.
// ago". It can therefore differ from the header above the row: a record from 23:00 read at 01:00
// says "2 hr. ago" under the yesterday header. A date after now gives "in 5 min." or "tomorrow".
QString relativeTimeText(Date date, Date now) {
    const double seconds = now.secondsSince2001 - date.secondsSince2001;
    const double magnitude = std::abs(seconds);
    const auto phrase = [seconds](long long amount, const char* unit) {
        const QString text = QString::number(amount) + QLatin1Char(' ') + QLatin1String(unit);
        return seconds >= 0 ? text + QStringLiteral(" ago") : QStringLiteral("in ") + text;
    };
    if (magnitude < 60) {
        return QStringLiteral("now");
    }
    if (magnitude < 3600) {
        return phrase(static_cast<long long>(magnitude / 60), "min.");
    }
    if (magnitude < 86'400) {
        return phrase(static_cast<long long>(magnitude / 3600), "hr.");
    }
    // The earlier returns leave at least one whole day here, so the amount is never zero.
    const long long days = static_cast<long long>(magnitude / 86'400);
    if (days == 1) {
        return seconds >= 0 ? QStringLiteral("yesterday") : QStringLiteral("tomorrow");
    }
    if (days < 7) {
        return phrase(days, "days");
    }
    if (days < 31) {
        return phrase(days / 7, days / 7 == 1 ? "wk." : "wk.");
    }
    // Months are blocks of 30 days, and the branch starts at 31 days, so the smallest result is 1;
    // 95 days gives 3.
    return phrase(days / 30, "mo.");
}

// ---- rows ----

std::string_view ActivityTableItem::dayLabel(Date startedAt, QDate todayDate) {
    // Compares calendar dates in local time, so a record one minute before midnight belongs to
    // yesterday a minute later.
    const QDate day = localDateTime(startedAt).date();
    if (day == todayDate) {
        return today;
    }
    if (day == todayDate.addDays(-1)) {
        return yesterday;
    }
    return earlier;
}

std::vector<ActivityTableItem>
ActivityTableItem::makeItems(const std::vector<const RepositoryActivityRecord*>& records,
                             const std::function<bool(const RepositoryActivityRecord&)>& isRecoverable,
                             QDate todayDate) {
    // The positions here must match the group numbers chosen below: 0 for today, 1 for yesterday,
    // 2 for earlier.
    constexpr std::array<std::string_view, 3> labels{today, yesterday, earlier};
    std::array<std::vector<const RepositoryActivityRecord*>, 3> groups;
    for (const RepositoryActivityRecord* record : records) {
        const std::string_view label = dayLabel(record->startedAt, todayDate);
        groups[label == today ? 0 : label == yesterday ? 1 : 2].push_back(record);
    }
    std::vector<ActivityTableItem> items;
    // Room for every record and for at most three headers.
    items.reserve(records.size() + 3);
    for (std::size_t group = 0; group < labels.size(); ++group) {
        // A day without records gets no header, so an empty input gives an empty list, and a list
        // with any rows holds at least one record.
        if (groups[group].empty()) {
            continue;
        }
        // The prefix keeps a header's id apart from the record ids, which are UUID texts. The ids
        // have to be stable between refreshes, since the model compares them to choose between a
        // reset and an update in place.
        items.push_back({.id = "header:" + std::string(labels[group]),
                         .header = std::string(labels[group]),
                         .count = static_cast<int>(groups[group].size()),
                         .record = std::nullopt});
        // Records keep the order they came in within their group. Each is copied into its item, so
        // the rows do not depend on the caller's pointers afterwards.
        for (const RepositoryActivityRecord* record : groups[group]) {
            items.push_back(
                {.id = record->id.text(),
                 .header = std::nullopt,
                 .count = 0,
                 .record = *record,
                 .recoverable = isRecoverable ? isRecoverable(*record) : isRecoverableActivity(*record)});
        }
    }
    return items;
}

// ---- model ----

int ActivityTableModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: only the invisible root has rows, and a valid parent has none.
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

// Returns null for a row out of range, including the -1 of an invalid index, and callers rely on
// that check. The pointer goes into the item vector, so it must not be kept across an apply.
const ActivityTableItem* ActivityTableModel::item(int row) const {
    return row >= 0 && row < static_cast<int>(items_.size()) ? &items_[static_cast<std::size_t>(row)]
                                                             : nullptr;
}

// Finds a record's row by id, or -1 when it is not listed, as when a filter hides it. Headers are
// passed over.
int ActivityTableModel::rowOf(const UUID& id) const {
    const std::string text = id.text();
    for (std::size_t row = 0; row < items_.size(); ++row) {
        if (items_[row].record && items_[row].id == text) {
            return static_cast<int>(row);
        }
    }
    return -1;
}

QVariant ActivityTableModel::data(const QModelIndex& index, int role) const {
    const ActivityTableItem* row = item(index.row());
    if (row == nullptr) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        // The delegate paints from the item itself; this text serves Qt, for example its search as
        // the user types.
        return row->header ? qtText(*row->header) : qtText(row->record->subject.title);
    case Qt::AccessibleTextRole:
        return accessibilityText(*row);
    case Qt::ToolTipRole:
        if (row->record) {
            return plainToolTip(
                visibleName(row->record->repository.canonicalPath) + QLatin1Char('\n') +
                QLocale().toString(localDateTime(row->record->startedAt), QLocale::ShortFormat));
        }
        return {};
    default:
        return {};
    }
}

Qt::ItemFlags ActivityTableModel::flags(const QModelIndex& index) const {
    const ActivityTableItem* row = item(index.row());
    if (row == nullptr || row->header) {
        // Without flags a header can be neither selected nor made current by the arrow keys, which
        // step over it to the next record.
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// Replaces the rows with as little disturbance as possible. The same ids in the same order keep
// the view's selection and scroll position, and only rows whose content differs are announced; an
// added, removed or moved row, or a new day header, resets the whole model.
void ActivityTableModel::apply(std::vector<ActivityTableItem> items) {
    const bool sameIDs = items.size() == items_.size() &&
                         std::equal(items.begin(), items.end(), items_.begin(),
                                    [](const auto& a, const auto& b) { return a.id == b.id; });
    if (!sameIDs) {
        beginResetModel();
        items_ = std::move(items);
        ++resets_;
        endResetModel();
        return;
    }
    std::vector<int> changed;
    for (std::size_t row = 0; row < items.size(); ++row) {
        if (!(items[row] == items_[row])) {
            changed.push_back(static_cast<int>(row));
        }
    }
    // The differences are collected before this move and announced after it: views read the model
    // while handling dataChanged, so they must already find the new items.
    items_ = std::move(items);
    for (int row : changed) {
        emit dataChanged(index(row), index(row));
    }
}

// ---- delegate ----

QSize ActivityTableDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const ActivityTableItem* item = model_.item(index.row());
    const bool compact = model_.compact;
    const int height =
        item != nullptr && item->header
            ? (compact ? ActivityTable::headerHeightCompact : ActivityTable::headerHeightComfortable)
            : (compact ? ActivityTable::recordHeightCompact : ActivityTable::recordHeightComfortable);
    // Before the view has given the option a width, 300 stands in for it. The height depends on
    // the row's kind and the density alone.
    return {option.rect.width() > 0 ? option.rect.width() : 300, height};
}

void ActivityTableDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    const ActivityTableItem* item = model_.item(index.row());
    // Returns before the painter's state is saved, so save and restore stay paired.
    if (item == nullptr) {
        return;
    }
    const bool compact = model_.compact;
    const QPalette& palette = option.palette;
    const QRect rect = option.rect;
    painter->save();
    if (item->header) {
        QFont font = option.font;
        font.setPixelSize(compact ? 10 : 11);
        font.setWeight(QFont::DemiBold);
        painter->setFont(font);
        painter->setPen(secondaryText(palette));
        painter->drawText(rect.adjusted(10, 0, -10, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          qtText(*item->header));
        painter->setPen(tertiaryText(palette));
        painter->drawText(rect.adjusted(10, 0, -10, 0), Qt::AlignRight | Qt::AlignVCenter,
                          QString::number(item->count));
        painter->restore();
        return;
    }
    const RepositoryActivityRecord& record = *item->record;
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    // Selection takes the place of the hover fill, and the mark and all text then switch to the
    // highlighted text colour, outcome colours included, to stay readable on the highlight.
    if (selected) {
        painter->fillRect(rect, palette.color(QPalette::Highlight));
    } else {
        NativeInteractiveRowView::fillHover(painter, option, index);
    }
    const QColor onSelection = palette.color(QPalette::HighlightedText);
    const QColor semantic = outcomeColor(record.outcome, palette);
    const QRectF icon(rect.left() + 10, rect.center().y() - 8.5, 18, 18);
    paintOutcomeMark(*painter, icon, record.outcome, selected ? onSelection : semantic);

    const int titleBaseline = rect.top() + (compact ? 14 : 17);
    const int detailBaseline = rect.top() + (compact ? 28 : 34);
    // The right column is 96 wide, and the title stops 8 before it. In a row 360 wide starting at
    // 0, right() is 359, so the column runs from 253 to 349 and the title from 36 to 245.
    const int columnRight = rect.right() - 10;
    const int columnLeft = columnRight - 96;
    const int textLeft = rect.left() + 36;
    const int textRight = columnLeft - 8;

    QFont title = option.font;
    title.setPixelSize(compact ? 12 : 13);
    title.setWeight(QFont::Medium);
    QFont detail = option.font;
    detail.setPixelSize(compact ? 10 : 11);
    QFont state = option.font;
    state.setPixelSize(compact ? 11 : 12);
    state.setWeight(QFont::Medium);

    const auto drawLine = [&](const QFont& font, const QColor& colour, const QString& text, int left,
                              int right, int baseline, Qt::TextElideMode elide, Qt::Alignment alignment) {
        painter->setFont(font);
        painter->setPen(colour);
        const QFontMetrics metrics(font);
        // In a very narrow row the right edge can fall left of the left one; the width is then
        // held at zero. The text is measured after eliding, so right-aligned text ends exactly at
        // its edge.
        const QString shown = metrics.elidedText(text, elide, std::max(0, right - left));
        const int width = metrics.horizontalAdvance(shown);
        const int x = alignment.testFlag(Qt::AlignRight) ? right - width : left;
        painter->drawText(QPoint(x, baseline), shown);
    };
    drawLine(title, selected ? onSelection : palette.color(QPalette::Text), qtText(record.subject.title),
             textLeft, textRight, titleBaseline, Qt::ElideRight, Qt::AlignLeft);
    // Elided in the middle so that both the start of the repository name and the end of the target
    // stay visible.
    drawLine(detail, selected ? onSelection : secondaryText(palette), recordDetailLine(record), textLeft,
             textRight, detailBaseline, Qt::ElideMiddle, Qt::AlignLeft);
    drawLine(state, selected ? onSelection : semantic, qtText(outcomePresentation(record.outcome).badge),
             columnLeft, columnRight, titleBaseline, Qt::ElideRight, Qt::AlignRight);
    drawLine(detail, selected ? onSelection : tertiaryText(palette),
             relativeTimeText(record.startedAt, SystemClock::shared().now()), columnLeft, columnRight,
             detailBaseline, Qt::ElideRight, Qt::AlignRight);
    painter->setPen(palette.color(QPalette::Mid));
    // The separator starts under the text, not under the mark, and lies on the row's last pixel
    // line.
    painter->drawLine(QPoint(textLeft, rect.bottom()), QPoint(rect.right(), rect.bottom()));
    painter->restore();
}

// ---- table ----

ActivityTable::ActivityTable(QWidget* parent)
    : QListView(parent), model_(this), delegate_(model_, this),
      nextRecoverable_(new QAction(qtText(nextRecoverableTitle), this)),
      nextNeedsAttention_(new QAction(qtText(nextNeedsAttentionTitle), this)), focusTimer_(new QTimer(this)) {
    setObjectName(QStringLiteral("vandrel.activity.table"));
    setAccessibleName(QStringLiteral("Activity"));
    // A day's header is a group of the records under it, not a record.
    addItemAccessibility(this, [this](const QModelIndex& index) {
        AccessibleItem item;
        if (const ActivityTableItem* row = model_.item(index.row()); row != nullptr && row->header) {
            item.role = QAccessible::Grouping;
        }
        return item;
    });
    setModel(&model_);
    setItemDelegate(&delegate_);
    // The delegate draws the hover of the row under the pointer.
    NativeInteractiveRowView::trackHover(this);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Headers and records differ in height, so Qt must not reuse one row's size for all.
    setUniformItemSizes(false);
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The screen reader's "Recoverable" and "Needs Attention" searches, as the table's own commands.
    nextRecoverable_->setObjectName(QStringLiteral("vandrel.activity.nextRecoverable"));
    nextRecoverable_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_R));
    // The shortcut works only while the table itself has the focus, so Alt+R and Alt+A stay free
    // elsewhere in the window.
    nextRecoverable_->setShortcutContext(Qt::WidgetShortcut);
    nextNeedsAttention_->setObjectName(QStringLiteral("vandrel.activity.nextNeedsAttention"));
    nextNeedsAttention_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_A));
    nextNeedsAttention_->setShortcutContext(Qt::WidgetShortcut);
    addAction(nextRecoverable_);
    addAction(nextNeedsAttention_);
    connect(nextRecoverable_, &QAction::triggered, this, [this] { selectNext(true); });
    connect(nextNeedsAttention_, &QAction::triggered, this, [this] { selectNext(false); });
    focusTimer_->setSingleShot(true);
    focusTimer_->setInterval(focusDelayMilliseconds);
    connect(focusTimer_, &QTimer::timeout, this, [this] {
        // The table may have been hidden during the delay; the request is then dropped, not kept
        // for later.
        if (window() == nullptr || !isVisible()) {
            return;
        }
        setFocus(Qt::OtherFocusReason);
        // A screen reader hears a focus only in the active window. A window the window manager has not yet
        // activated (it can lag on a busy machine) is told of its row once it is: otherwise the reader
        // says only the window's title, and the user cannot tell that the keyboard is on the first record.
        if (!window()->isActiveWindow()) {
            focusToldOnActivation_ = true;
            return;
        }
        tellFocus();
    });
}

void ActivityTable::tellFocus() {
    QAccessibleEvent event(this, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

bool ActivityTable::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate && focusToldOnActivation_) {
        // Cleared before the call is queued, so one pending announcement is made for one
        // activation only.
        focusToldOnActivation_ = false;
        // After the activation's own focus handling, and only if the keyboard is still here.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (hasFocus()) {
                    tellFocus();
                }
            },
            Qt::QueuedConnection);
    }
    return QListView::event(event);
}

// Either callback may be empty, and both are checked before use. The first receives no id when the
// selection is cleared.
void ActivityTable::setActions(std::function<void(std::optional<UUID>)> select,
                               std::function<void(UUID)> open) {
    select_ = std::move(select);
    open_ = std::move(open);
}

void ActivityTable::apply(const Value& value) {
    // Resetting, clearing and selecting below all can reach selectionChanged. While this is set
    // they are not passed to the callback, which would otherwise report the caller's own value
    // back as a user's choice.
    applying_ = true;
    model_.apply(ActivityTableItem::makeItems(value.records, value.isRecoverable));
    if (model_.compact != value.compact) {
        model_.compact = value.compact;
        // Heights follow the density: the view asks again for every row's size.
        scheduleDelayedItemsLayout();
    }
    // Looked up after the model has its new items, since the row may have moved. A selection that
    // is no longer listed clears the table's selection.
    const int row = value.selection ? model_.rowOf(*value.selection) : -1;
    if (row < 0) {
        clearSelection();
        setCurrentIndex({});
    } else if (!selectionModel()->isRowSelected(row, {})) {
        // Done only when the row is not selected yet, so a refresh with an unchanged selection
        // leaves the current row and scroll position alone.
        setCurrentIndex(model_.index(row));
        selectionModel()->select(model_.index(row), QItemSelectionModel::ClearAndSelect);
    }
    applying_ = false;
    // Requests are numbers compared with the last one seen, so each new number acts once however
    // often the value is applied. It is used up even when the selected row is not listed.
    if (value.scrollSelectionRequest != scrollSelectionRequest_) {
        scrollSelectionRequest_ = value.scrollSelectionRequest;
        if (row >= 0) {
            scrollTo(model_.index(row));
        }
    }
    if (value.focusRequest != focusRequest_) {
        focusRequest_ = value.focusRequest;
        focusTable();
    }
    // The first time there are rows, the table asks for focus without a request; later refreshes
    // do not take the keyboard again this way.
    if (!model_.items().empty() && !appliedInitialFocus_) {
        appliedInitialFocus_ = true;
        focusTable();
    }
}

void ActivityTable::focusTable() {
    // Starting a running timer restarts it, so several requests within the delay end in one focus
    // change.
    focusTimer_->start();
}

// Cancels both stages of a focus: the one still waiting for the timer and the announcement still
// waiting for the window to become active.
void ActivityTable::cancelPendingFocus() {
    focusTimer_->stop();
    focusToldOnActivation_ = false;
}

void ActivityTable::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QListView::selectionChanged(selected, deselected);
    if (applying_ || !select_) {
        return;
    }
    const QModelIndexList rows = selectionModel()->selectedRows();
    const ActivityTableItem* item = rows.isEmpty() ? nullptr : model_.item(rows.front().row());
    select_(item != nullptr && item->record ? std::optional(item->record->id) : std::nullopt);
}

void ActivityTable::openSelectedRecord() {
    const QModelIndexList rows = selectionModel()->selectedRows();
    const ActivityTableItem* item = rows.isEmpty() ? nullptr : model_.item(rows.front().row());
    if (item != nullptr && item->record && open_) {
        open_(item->record->id);
    }
}

// Moves to the next matching record after the selected one and wraps round. With 5 rows and row 3
// selected it tries 4, 0, 1, 2 and then 3 itself, so a sole match stays selected; with no
// selection, current is -1 and the search starts at row 0. An empty list never enters the loop, so
// the remainder by zero is not reached.
void ActivityTable::selectNext(bool recoverable) {
    const std::vector<ActivityTableItem>& items = model_.items();
    const QModelIndexList rows = selectionModel()->selectedRows();
    const int current = rows.isEmpty() ? -1 : rows.front().row();
    const int count = static_cast<int>(items.size());
    for (int step = 1; step <= count; ++step) {
        const int row = (current + step + count) % count;
        const ActivityTableItem& item = items[static_cast<std::size_t>(row)];
        if (item.record && (recoverable ? item.recoverable : needsAttention(*item.record))) {
            // In single selection this also selects the row, so the selection callback hears of it
            // as it does of a click.
            setCurrentIndex(model_.index(row));
            scrollTo(model_.index(row));
            return;
        }
    }
}

void ActivityTable::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        openSelectedRecord();
        // Accepted even when nothing is selected, so Return and the keypad's Enter do not travel
        // on to a parent widget.
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void ActivityTable::mouseDoubleClickEvent(QMouseEvent* event) {
    QListView::mouseDoubleClickEvent(event);
    openSelectedRecord();
}

} // namespace vandrel

#include "moc_ActivityTable.cpp"
