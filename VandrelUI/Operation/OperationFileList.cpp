/*
 * Shows the files of a stopped merge or other operation as a flat list of three collapsible
 * sections, and passes the user's choices back to the host. The host calls setInputs with the
 * files, the selection and a set of callbacks; from these the rows are rebuilt, the view is laid
 * out and the host's selection is put back, in that order. In the other direction, a row the user
 * picks waits as a pending selection for one turn of the event loop before the host hears of it.
 * The updating_ flag keeps the list's own selection changes from being taken for the user's, and
 * two counters let a newer selection or scroll request cancel an older one still queued. The
 * delegate paints straight from the model's rows, so rows and density must change together.
 */
#include "VandrelUI/Operation/OperationFileList.hpp"

#include "VandrelUI/Diff/FileCopyTarget.hpp"
#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/NativeInteractiveRowView.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/QtText.hpp"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace vandrel {

namespace {

// The list's fonts are scaled from the widget's own: the name at 13 of its 13 units (12 in compact
// density), the captions at 11.
QFont scaledFont(const QFont& base, double units, QFont::Weight weight) {
    QFont font = base;
    if (font.pointSizeF() > 0) {
        // A QFont reports -1 for the unit its size was not set in, so the two branches tell point
        // sizes from pixel sizes. A base of 10 points at 11 units gives 10 * 11 / 13, about 8.5
        // points.
        font.setPointSizeF(font.pointSizeF() * units / 13.0);
    } else if (font.pixelSize() > 0) {
        // Pixel sizes are whole numbers, so the result is rounded: 16 pixels at 11 units is 13.54
        // and becomes 14. The floor of 6 also keeps the size above zero, which setPixelSize
        // requires.
        font.setPixelSize(std::max(6, static_cast<int>(std::lround(font.pixelSize() * units / 13.0))));
    }
    font.setWeight(weight);
    return font;
}

QColor secondaryText(const QPalette& palette) {
    return VandrelDesign::color(VandrelDesign::ColorRole::textSecondary, VandrelAppearance::fromPalette(palette));
}

// Conflicts and staged files have colours of their own; a file that needs staging leaves the
// switch and takes the secondary text colour.
QColor semanticColor(OperationFileSection section, const QPalette& palette) {
    const VandrelAppearance appearance = VandrelAppearance::fromPalette(palette);
    switch (section) {
    case OperationFileSection::conflicts:
        return VandrelDesign::resolvedColor("VandrelConflict", appearance, QColor(255, 149, 0));
    case OperationFileSection::needsStaging:
        break;
    case OperationFileSection::staged:
        return VandrelDesign::resolvedColor("VandrelSuccess", appearance, QColor(52, 199, 89));
    }
    return secondaryText(palette);
}

// The marker symbols, drawn in a 14 x 14 box: a warning triangle, a page, a checked circle.
void paintMarker(QPainter* painter, const QRectF& box, OperationFileSection section, const QColor& colour) {
    // Pen, brush and antialiasing are put back at the end, because the caller goes on to draw
    // texts with the same painter.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, 1.3);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    // The inset of 1 leaves room for the stroke: in a 14 wide box the shape spans 1 to 13, and
    // half of the 1.3 pen reaches 0.65 beyond that.
    const QRectF r = box.adjusted(1, 1, -1, -1);
    switch (section) {
    case OperationFileSection::conflicts: {
        QPainterPath triangle;
        triangle.moveTo(r.center().x(), r.top());
        triangle.lineTo(r.right(), r.bottom());
        triangle.lineTo(r.left(), r.bottom());
        triangle.closeSubpath();
        painter->drawPath(triangle);
        painter->drawLine(QPointF(r.center().x(), r.top() + r.height() * 0.38),
                          QPointF(r.center().x(), r.top() + r.height() * 0.68));
        // The round cap of the pen makes this single point a visible dot, the lower part of the
        // exclamation mark.
        painter->drawPoint(QPointF(r.center().x(), r.top() + r.height() * 0.84));
        break;
    }
    case OperationFileSection::needsStaging: {
        // The page is narrower than the box: with r 12 wide, 1.8 goes from each side and 8.4
        // remain. The path then cuts 3.5 off its top right corner.
        const QRectF page = r.adjusted(r.width() * 0.15, 0, -r.width() * 0.15, 0);
        QPainterPath path;
        path.moveTo(page.left(), page.top());
        path.lineTo(page.right() - 3.5, page.top());
        path.lineTo(page.right(), page.top() + 3.5);
        path.lineTo(page.right(), page.bottom());
        path.lineTo(page.left(), page.bottom());
        path.closeSubpath();
        painter->drawPath(path);
        break;
    }
    case OperationFileSection::staged: {
        painter->drawEllipse(r);
        QPainterPath check;
        check.moveTo(r.left() + r.width() * 0.28, r.top() + r.height() * 0.52);
        check.lineTo(r.left() + r.width() * 0.45, r.top() + r.height() * 0.68);
        check.lineTo(r.left() + r.width() * 0.74, r.top() + r.height() * 0.34);
        painter->drawPath(check);
        break;
    }
    }
    painter->restore();
}

// Points down when expanded and right when collapsed. Both shapes are 7 by 3.5 around the centre
// of the box, so the chevron stays in place when a section toggles.
void paintChevron(QPainter* painter, const QRectF& box, bool expanded, const QColor& colour) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(colour, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF c = box.center();
    QPainterPath path;
    if (expanded) {
        path.moveTo(c.x() - 3.5, c.y() - 1.75);
        path.lineTo(c.x(), c.y() + 1.75);
        path.lineTo(c.x() + 3.5, c.y() - 1.75);
    } else {
        path.moveTo(c.x() - 1.75, c.y() - 3.5);
        path.lineTo(c.x() + 1.75, c.y());
        path.lineTo(c.x() - 1.75, c.y() + 3.5);
    }
    painter->drawPath(path);
    painter->restore();
}

// Qt's one modifier that no key of the list minds: the keypad's own flag on its Enter key.
bool hasCommandModifiers(const QKeyEvent& event) {
    return (event.modifiers() &
            (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != Qt::NoModifier;
}

}  // namespace

std::string_view operationFileSectionTitle(OperationFileSection section) {
    switch (section) {
    case OperationFileSection::conflicts:
        return "Conflicts";
    case OperationFileSection::needsStaging:
        return "Needs Staging";
    case OperationFileSection::staged:
        break;
    }
    return "Staged";
}

OperationFileRow OperationFileRow::group(OperationFileSection section, int count, bool expanded) {
    OperationFileRow row;
    row.section = section;
    row.isGroup = true;
    row.count = count;
    row.expanded = expanded;
    return row;
}

// Takes the change by value and moves it in, so a caller with a temporary pays for no second copy.
// The fields that belong to headers keep their defaults.
OperationFileRow OperationFileRow::file(OperationFileSection section, WorktreeChange change) {
    OperationFileRow row;
    row.section = section;
    row.change = std::move(change);
    return row;
}

// Leaves out count, disclosure and file status, so that a row can be found again after those have
// changed; reloadRows relies on this for its scroll anchor. The section is part of it because one
// path listed in two sections makes two different rows.
OperationFileRow::Identity OperationFileRow::identity() const {
    return isGroup ? Identity{.section = section} : Identity{.section = section, .path = change.path};
}

// A header is added for each section even when it has no files, and a collapsed section still
// reports its full count. With 2 conflicts expanded, nothing to stage and 5 staged files
// collapsed, the result is 1 + 2 + 1 + 1 = 5 rows.
std::vector<OperationFileRow> operationFileRows(const OperationWorkspaceFiles& files,
                                                const std::set<OperationFileSection>& expanded) {
    std::vector<OperationFileRow> rows;
    const auto add = [&](OperationFileSection section, const std::vector<WorktreeChange>& changes) {
        const bool open = expanded.contains(section);
        rows.push_back(OperationFileRow::group(section, static_cast<int>(changes.size()), open));
        if (open) {
            for (const WorktreeChange& change : changes) {
                rows.push_back(OperationFileRow::file(section, change));
            }
        }
    };
    // This is the size with all sections open, so the vector does not reallocate while it is
    // filled.
    rows.reserve(3 + files.conflicts.size() + files.needsStaging.size() + files.staged.size());
    add(OperationFileSection::conflicts, files.conflicts);
    add(OperationFileSection::needsStaging, files.needsStaging);
    add(OperationFileSection::staged, files.staged);
    return rows;
}

// Derives the texts that the cell painting and the accessibility roles share. For
// "src/app/main.cpp" the directory is "src/app/"; a path without a slash shows "Repository root"
// instead of an empty line.
OperationFileCellTexts operationFileCellTexts(const OperationFileRow& row) {
    OperationFileCellTexts texts;
    const std::string path = row.change.path.text();
    texts.name = row.change.path.lastComponent();
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    texts.directory = folder.empty() ? std::string("Repository root") : folder + "/";
    switch (row.section) {
    case OperationFileSection::conflicts:
        texts.state = "Conflict";
        texts.accessibilityHelp = "Select to resolve this conflict";
        break;
    case OperationFileSection::needsStaging:
        // Either status column is enough to call the file untracked; anything else in this section
        // reads "Unstaged".
        texts.state = row.change.indexStatus == GitDeltaStatus::untracked ||
                              row.change.worktreeStatus == GitDeltaStatus::untracked
                          ? "Untracked"
                          : "Unstaged";
        texts.accessibilityHelp = "Press Space to stage this file";
        break;
    case OperationFileSection::staged:
        texts.state = "Staged";
        texts.accessibilityHelp = "Press Space to unstage this file";
        break;
    }
    texts.accessibilityLabel = path + ", " + texts.state;
    return texts;
}

// Only a count of exactly 1 takes the singular, so an empty section reads "Conflicts, 0 files".
std::string operationGroupAccessibilityLabel(OperationFileSection section, int count) {
    const std::string title(operationFileSectionTitle(section));
    return count == 1 ? title + ", 1 file" : title + ", " + std::to_string(count) + " files";
}

// ---- model ----

void OperationFileModel::setRows(std::vector<OperationFileRow> rows, bool compact) {
    // Rows and density change inside one reset, so no view sees new rows with old heights. The
    // reset also clears the selection of an attached view, which is why the list must synchronise
    // its selection after each call.
    beginResetModel();
    rows_ = std::move(rows);
    compact_ = compact;
    ++resetCount_;
    endResetModel();
}

int OperationFileModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a row, and rows have no children: the sections are flat header rows, not
    // tree nodes.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant OperationFileModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) {
        return {};
    }
    const OperationFileRow& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return row.isGroup ? qtText(operationFileSectionTitle(row.section))
                           : visibleName(row.change.path.lastComponent());
    case Qt::ToolTipRole:
        return row.isGroup ? QVariant() : QVariant(plainToolTip(visibleName(row.change.path.text())));
    case Qt::AccessibleTextRole:
        return row.isGroup ? qtText(operationGroupAccessibilityLabel(row.section, row.count))
                           : qtText(operationFileCellTexts(row).accessibilityLabel);
    case Qt::AccessibleDescriptionRole:
        // Headers tell their disclosure here, since the label carries just the title and the
        // count.
        if (row.isGroup) {
            return row.expanded ? QStringLiteral("Expanded") : QStringLiteral("Collapsed");
        }
        return qtText(operationFileCellTexts(row).accessibilityHelp);
    case isGroupRole:
        return row.isGroup;
    case pathRole:
        // Gives the path text without visibleName, which the display and tooltip roles apply, so
        // this role is for code and not for showing.
        return row.isGroup ? QVariant() : QVariant(qtText(row.change.path.text()));
    case stagedRole:
        // Answers for headers too: the "Staged" header returns true. A reader that wants files
        // must check isGroupRole as well.
        return row.section == OperationFileSection::staged;
    case countRole:
        return row.count;
    case expandedRole:
        return row.expanded;
    default:
        return {};
    }
}

Qt::ItemFlags OperationFileModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) {
        return Qt::NoItemFlags;
    }
    const OperationFileRow& row = rows_[static_cast<std::size_t>(index.row())];
    if (row.isGroup) {
        // A header is a button: enabled with files to show, never selected.
        return row.count > 0 ? Qt::ItemIsEnabled : Qt::NoItemFlags;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// ---- cells ----

OperationFileDelegate::OperationFileDelegate(const OperationFileModel& model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {}

// The heights come from the model's rows and density, not from the option, so a change of either
// needs a new layout; the model's reset brings that about. An index beyond the rows is measured as
// a file.
QSize OperationFileDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const bool group = index.row() < static_cast<int>(model_.rows().size()) &&
                       model_.rows()[static_cast<std::size_t>(index.row())].isGroup;
    const int height = model_.isCompact() ? (group ? compactGroupHeight : compactFileHeight)
                                          : (group ? groupHeight : fileHeight);
    return {std::max(0, option.rect.width()), height};
}

void OperationFileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    // Guards the direct access to the vector below against an index that outlived its rows.
    if (index.row() >= static_cast<int>(model_.rows().size())) {
        return;
    }
    const OperationFileRow& row = model_.rows()[static_cast<std::size_t>(index.row())];
    if (row.isGroup) {
        paintGroup(painter, option, row);
    } else {
        // The hover goes first so that the selection fill, the marker and the texts of paintFile
        // are drawn over it.
        NativeInteractiveRowView::fillHover(painter, option, index);
        paintFile(painter, option, row);
    }
}

void OperationFileDelegate::paintGroup(QPainter* painter, const QStyleOptionViewItem& option,
                                       const OperationFileRow& row) const {
    const QRect r = option.rect;
    const int w = r.width();
    const int h = r.height();
    const QColor secondary = secondaryText(option.palette);
    QColor title = option.palette.color(QPalette::Text);
    // An empty section's title is dimmed, in keeping with the model, which leaves such a header
    // disabled.
    if (row.count == 0) {
        title = secondary;
    }
    painter->save();
    // The header button: the chevron before the title, from x 10 over the width less 52.
    const QRect button(r.left() + 10, r.top(), std::max(0, w - 52), h);
    paintChevron(painter, QRectF(button.left(), button.top() + (h - 12) / 2.0, 12, 12), row.expanded, secondary);
    painter->setFont(scaledFont(option.font, 11, QFont::DemiBold));
    painter->setPen(title);
    // The 16 are the chevron's 12 and a gap of 4.
    const QRect titleRect = button.adjusted(16, 0, 0, 0);
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(qtText(operationFileSectionTitle(row.section)),
                                                        Qt::ElideRight, std::max(0, titleRect.width())));
    // The count, right-aligned in 32 x 16 at x W - 44.
    QFont count = scaledFont(option.font, 11, QFont::Medium);
    count.setStyleHint(QFont::Monospace);
    painter->setFont(count);
    painter->setPen(secondary);
    // At a width of 260 the count's box runs from 216 to 248, which leaves a margin of 12 at the
    // right, the same as the state text of a file row.
    painter->drawText(QRect(r.left() + std::max(0, w - 44), r.top() + (h - 16) / 2, 32, 16),
                      Qt::AlignRight | Qt::AlignVCenter, QString::number(row.count));
    painter->restore();
}

void OperationFileDelegate::paintFile(QPainter* painter, const QStyleOptionViewItem& option,
                                      const OperationFileRow& row) const {
    // The option may carry no widget, and then a selected row is drawn with the quiet tint, as if
    // the list had no focus.
    const QWidget* widget = option.widget;
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    // The selected row of the focused list is emphasized; without the focus it keeps its own colours on a
    // quiet tint, so that its texts stay readable.
    const bool emphasized = selected && widget != nullptr && widget->hasFocus();
    if (emphasized) {
        // Both fills use the Active colour group, so the highlight does not change its hue when
        // the window goes to the background.
        painter->fillRect(option.rect, option.palette.color(QPalette::Active, QPalette::Highlight));
    } else if (selected) {
        QColor tint = option.palette.color(QPalette::Active, QPalette::Highlight);
        tint.setAlphaF(0.2F);
        painter->fillRect(option.rect, tint);
    }

    const QRect r = option.rect;
    const int w = r.width();
    const int h = r.height();
    const bool compact = model_.isCompact();
    // The distance from the row's top to the bottom of the name line. The name box, 18 high,
    // therefore starts at e - 18, which is 3 in regular and 1 in compact density.
    const int e = compact ? 19 : 21;
    const QColor selectedText = option.palette.color(QPalette::Active, QPalette::HighlightedText);
    const QColor secondary = emphasized ? selectedText : secondaryText(option.palette);
    const QColor name = emphasized ? selectedText : option.palette.color(QPalette::Text);
    const QColor marker = emphasized ? selectedText : semanticColor(row.section, option.palette);
    const OperationFileCellTexts texts = operationFileCellTexts(row);

    painter->save();
    // The geometry is given from the bottom edge: a box at y with height b has its top at h - y - b.
    const auto box = [&](int x, int y, int width, int height) {
        // With h = 40, a box at y 4 with height 15 starts 40 - 4 - 15 = 21 below the row's top.
        // Negative widths become 0, so a very narrow list draws empty boxes rather than inverted
        // ones.
        return QRect(r.left() + x, r.top() + h - y - height, std::max(0, width), height);
    };
    paintMarker(painter, QRectF(box(12, (h - 14) / 2, 14, 14)), row.section, marker);
    // The three text boxes fit together: at a width of 300 the name spans 32 to 218, the state 226
    // to 288 and the directory below them 32 to 288. Changing one of the widths means checking the
    // others.
    const QRect nameRect = box(32, h - e, w - 114, 18);
    painter->setFont(scaledFont(option.font, compact ? 12 : 13, QFont::Normal));
    painter->setPen(name);
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(qtText(texts.name), Qt::ElideRight, nameRect.width()));
    const QFont caption = scaledFont(option.font, 11, QFont::Normal);
    painter->setFont(caption);
    painter->setPen(secondary);
    const QRect directoryRect = box(32, compact ? 2 : 4, w - 44, 15);
    painter->drawText(directoryRect, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(qtText(texts.directory), Qt::ElideRight,
                                                        directoryRect.width()));
    // Starts at e - 17 and is 16 high, so its centre is at e - 9, the same as the name's, and both
    // texts sit on one line. The max keeps the box from starting left of the row.
    const QRect stateRect = box(std::max(0, w - 74), h - e + 1, 62, 16);
    painter->drawText(stateRect, Qt::AlignRight | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(qtText(texts.state), Qt::ElideRight, stateRect.width()));
    painter->restore();
}

// ---- list ----

OperationFileList::OperationFileList(QWidget* parent)
    : QListView(parent), model_(new OperationFileModel(this)), delegate_(new OperationFileDelegate(*model_, this)) {
    setObjectName(QStringLiteral("vandrel.operation.files"));
    setAccessibleName(QStringLiteral("Merge and operation files"));
    setModel(model_);
    // The delegate holds a reference to this very model and ignores the one behind the index, so
    // the two must be replaced together. Its initialiser reads model_, which therefore has to be
    // declared before delegate_.
    setItemDelegate(delegate_);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    // Headers and files differ in height; with uniform sizes the view would give all rows the
    // height of the first one.
    setUniformItemSizes(false);
    setMouseTracking(true);
    // The delegate draws the hover of the row under the pointer.
    NativeInteractiveRowView::trackHover(this);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    // The callback runs whenever actions are asked for, possibly before the first setInputs or
    // after the rows have shrunk, so it checks the inputs and the row each time.
    addItemAccessibleActions(this, [this](const QModelIndex& index) {
        const int row = index.row();
        if (!parent_ || row < 0 || row >= static_cast<int>(model_->rows().size())) {
            return AccessibleActionList{};
        }
        const OperationFileRow& file = model_->rows()[static_cast<std::size_t>(row)];
        return file.isGroup ? AccessibleActionList{}
                            : FileCopyActions::accessibilityActions(
                                  FileCopyTarget::make(file.change.path, parent_->repositoryRoot));
    });
    QPalette shades = palette();
    shades.setColor(QPalette::Base, VandrelDesign::resolvedColor("VandrelSurface",
                                                                 VandrelAppearance::fromPalette(shades),
                                                                 shades.color(QPalette::Base)));
    setPalette(shades);
}

OperationFileList::~OperationFileList() {
    // Whatever still waits for a turn is dropped with the list.
    ++selectionTask_;
    ++revealTask_;
    pendingSelection_.reset();
}

void OperationFileList::setInputs(Inputs inputs) {
    // The old selection is copied before parent_ is replaced, because the comparison below needs
    // both.
    const std::optional<ChangeSelection> oldSelected =
        parent_ ? parent_->selected : std::optional<ChangeSelection>();
    const bool hadParent = parent_.has_value();
    parent_ = std::move(inputs);
    // Runs once, at the first inputs that have staged files: 7 or more of them start collapsed, 6
    // leave the section as it is. The flag is set in both cases, so a section that grows later is
    // not closed under the user.
    if (!configuredInitialStagedDisclosure_ && !parent_->files.staged.empty()) {
        configuredInitialStagedDisclosure_ = true;
        if (parent_->files.staged.size() > 6) {
            expanded_.erase(OperationFileSection::staged);
        }
    }
    const std::optional<ChangeSelection>& selected = parent_->selected;
    // True when a selection appears, disappears or names another file or side. A refresh with the
    // same selection is no change, and so neither opens a section nor scrolls.
    const bool changed = (!hadParent && selected) || (oldSelected.has_value() != selected.has_value()) ||
                         (oldSelected && selected && *oldSelected != *selected);
    // A newly selected file must have a row before it can be selected, so its section is opened
    // ahead of reloadRows. Doing this on a change alone lets the user collapse the section of the
    // selected file and keep it closed through later refreshes.
    if (changed && selected) {
        const auto holds = [&](const std::vector<WorktreeChange>& list) {
            return std::any_of(list.begin(), list.end(),
                               [&](const WorktreeChange& change) { return change.path == selected->path; });
        };
        // A selection knows just staged or not staged. For the latter, conflicts are searched
        // before files that need staging, the same order in which rowOf meets them.
        if (selected->staged) {
            if (holds(parent_->files.staged)) {
                expanded_.insert(OperationFileSection::staged);
            }
        } else if (holds(parent_->files.conflicts)) {
            expanded_.insert(OperationFileSection::conflicts);
        } else if (holds(parent_->files.needsStaging)) {
            expanded_.insert(OperationFileSection::needsStaging);
        }
    }
    // The order matters: reloadRows may reset the model and lose the selection, and
    // synchroniseSelection then looks its row up among the new rows.
    reloadRows();
    synchroniseSelection(changed);
}

void OperationFileList::reloadRows() {
    if (!parent_) {
        return;
    }
    std::vector<OperationFileRow> rows = operationFileRows(parent_->files, expanded_);
    const bool compact = parent_->density == VandrelDensity::compact;
    // Most of the view's state would be lost in a reset, so equal rows at equal density leave the
    // model alone.
    if (rows == model_->rows() && compact == model_->isCompact()) {
        return;
    }
    // The first visible row keeps its place on screen, whatever was inserted or removed above it.
    std::optional<OperationFileRow::Identity> anchor;
    int anchorOffset = 0;
    // The anchor is the row under the top edge. If its top lies at -10, it is scrolled 10 out of
    // view and anchorOffset is 10.
    const QModelIndex top = indexAt(QPoint(1, 1));
    if (top.isValid() && top.row() < static_cast<int>(model_->rows().size())) {
        anchor = model_->rows()[static_cast<std::size_t>(top.row())].identity();
        anchorOffset = -visualRect(top).top();
    }
    updating_ = true;
    model_->setRows(std::move(rows), compact);
    // The view would otherwise lay itself out on a later turn, and the visualRect and the scroll
    // bar's range read below would still describe the old rows.
    executeDelayedItemsLayout();
    updateGeometries();
    updating_ = false;
    if (!anchor) {
        return;
    }
    const std::vector<OperationFileRow>& current = model_->rows();
    const auto found = std::find_if(current.begin(), current.end(),
                                    [&](const OperationFileRow& row) { return row.identity() == *anchor; });
    // The anchor's file has gone or its section was collapsed, so there is no place to restore.
    if (found == current.end()) {
        return;
    }
    const QRect rect = visualRect(model_->index(static_cast<int>(found - current.begin())));
    QScrollBar* bar = verticalScrollBar();
    // Continuing the example: if the anchor now lies at 90, the bar moves on by 90 + 10 = 100 and
    // the row's top is at -10 again. The clamp covers a list that has become too short for this.
    bar->setValue(std::clamp(bar->value() + rect.top() + anchorOffset, bar->minimum(), bar->maximum()));
}

// Finds rows that exist at the moment, so a file in a collapsed section has none. The staged flag
// must match as well, because the same path can have a staged and an unstaged row.
std::optional<int> OperationFileList::rowOf(const ChangeSelection& selection) const {
    const std::vector<OperationFileRow>& rows = model_->rows();
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const OperationFileRow& row = rows[index];
        if (!row.isGroup && row.change.path == selection.path &&
            (row.section == OperationFileSection::staged) == selection.staged) {
            return static_cast<int>(index);
        }
    }
    return std::nullopt;
}

std::optional<int> OperationFileList::selectedRow() const {
    const QModelIndexList selected = selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        return std::nullopt;
    }
    return selected.front().row();
}

// Sets the selection on the host's behalf. With updating_ on, selectionChanged does not hand the
// row over, which would otherwise send the host its own selection back as a choice of the user.
void OperationFileList::selectRowQuietly(std::optional<int> row) {
    // The list scrolls only where a reveal asks it to, never because the current row was set anew.
    const bool scrolls = hasAutoScroll();
    setAutoScroll(false);
    updating_ = true;
    if (row) {
        selectionModel()->setCurrentIndex(model_->index(*row), QItemSelectionModel::ClearAndSelect);
    } else {
        // Clears the selection but not the view's current index, which is why the code asks
        // selectedRow and not currentIndex.
        selectionModel()->clearSelection();
    }
    updating_ = false;
    setAutoScroll(scrolls);
}

void OperationFileList::synchroniseSelection(bool selectionChanged) {
    if (!parent_) {
        return;
    }
    // A choice the host has not yet received wins over the host's selection. Otherwise a refresh
    // arriving in between would jump back to the old file.
    const std::optional<ChangeSelection> target = pendingSelection_ ? pendingSelection_ : parent_->selected;
    if (!target) {
        selectRowQuietly(std::nullopt);
        return;
    }
    const std::optional<int> row = rowOf(*target);
    const std::optional<int> before = selectedRow();
    if (row != before || (row && !selectionModel()->isSelected(model_->index(*row)))) {
        selectRowQuietly(row);
    }
    // Scrolls to the file when the host's selection has moved; a plain refresh or a toggled
    // section leaves the scroll position to the user.
    if (selectionChanged) {
        reveal(*target);
    }
}

// The meeting point of all selection changes, by mouse, keyboard or code. The base class runs
// first so that the view has taken in the change before the hand-over begins.
void OperationFileList::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QListView::selectionChanged(selected, deselected);
    if (!updating_) {
        handOverSelection();
    }
}

// Tells the host of the user's choice in two steps: the intent at once, the selection itself one
// turn later. Holding an arrow key may thus pass over several files while the host is asked to
// load fewer of them.
void OperationFileList::handOverSelection() {
    const std::optional<int> row = selectedRow();
    if (updating_ || !row || !parent_ || *row >= static_cast<int>(model_->rows().size())) {
        return;
    }
    const OperationFileRow& chosen = model_->rows()[static_cast<std::size_t>(*row)];
    if (chosen.isGroup) {
        return;
    }
    if (parent_->noteSelectionIntent) {
        parent_->noteSelectionIntent();
    }
    const ChangeSelection selection = chosen.selection();
    // Until the timer fires, this protects the choice from refreshes and keeps toggleFileStaging
    // from acting.
    pendingSelection_ = selection;
    // Each hand-over takes a new number. If a second one takes 5 while number 4 is queued, the
    // first timer finds 4 != 5 and does nothing, so the host gets just the later file.
    const std::uint64_t task = ++selectionTask_;
    QTimer::singleShot(0, this, [this, task, selection] {
        if (task != selectionTask_ || pendingSelection_ != selection || !parent_) {
            return;
        }
        const std::optional<int> current = selectedRow();
        // The rows may have been rebuilt since the choice was made; it is delivered only if the
        // file still has a row and that row is the selected one.
        if (!current || rowOf(selection) != current) {
            return;
        }
        // Must come before the call: if the host answers select with setInputs,
        // synchroniseSelection should follow the host's new selection and not the choice just
        // delivered.
        pendingSelection_.reset();
        // The host may replace the inputs from inside the call; keep the action alive through it.
        const std::function<void(const ChangeSelection&)> select = parent_->select;
        if (select) {
            select(selection);
        }
        reveal(selection);
    });
}

// Scrolls one turn later, when the current changes of rows and selection are done. A newer request
// replaces an older one, and nothing scrolls if the file has lost its row or is no longer
// selected.
void OperationFileList::reveal(const ChangeSelection& selection) {
    const std::uint64_t task = ++revealTask_;
    QTimer::singleShot(0, this, [this, task, selection] {
        if (task != revealTask_) {
            return;
        }
        const std::optional<int> row = rowOf(selection);
        if (row && row == selectedRow()) {
            scrollTo(model_->index(*row));
        }
    });
}

// The section comes by value on purpose: mousePressEvent passes a field of a model row, and
// reloadRows replaces those rows. Collapsing the selected file's section hides its selection
// without telling the host, so opening it again selects the file once more.
void OperationFileList::toggleSection(OperationFileSection section) {
    if (!expanded_.erase(section)) {
        expanded_.insert(section);
    }
    // A choice still waiting is dropped with its timer, and the list goes back to the host's
    // selection.
    ++selectionTask_;
    pendingSelection_.reset();
    reloadRows();
    synchroniseSelection(false);
}

// Steps through file rows and skips headers. With rows header, file, file, header, header, file
// the candidates are 1, 2 and 5, so Down from row 2 goes to row 5.
void OperationFileList::moveFileSelection(int step) {
    std::vector<int> candidates;
    const std::vector<OperationFileRow>& rows = model_->rows();
    for (std::size_t index = 0; index < rows.size(); ++index) {
        if (!rows[index].isGroup) {
            candidates.push_back(static_cast<int>(index));
        }
    }
    if (candidates.empty()) {
        return;
    }
    // Without a selected file, Down starts at the first file and Up at the last. With one, the
    // position is clamped, so the ends do not wrap round.
    int target = step > 0 ? candidates.front() : candidates.back();
    if (const std::optional<int> selected = selectedRow()) {
        const auto at = std::find(candidates.begin(), candidates.end(), *selected);
        if (at != candidates.end()) {
            const auto position = std::clamp<std::ptrdiff_t>((at - candidates.begin()) + step, 0,
                                                             static_cast<std::ptrdiff_t>(candidates.size()) - 1);
            target = candidates[static_cast<std::size_t>(position)];
        }
    }
    // At either end the target is the selected row itself, and the host is not told again.
    if (selectedRow() == target) {
        return;
    }
    // Not done quietly: the change reaches the host through selectionChanged and
    // handOverSelection, as a click does.
    selectionModel()->setCurrentIndex(model_->index(target), QItemSelectionModel::ClearAndSelect);
    reveal(rows[static_cast<std::size_t>(target)].selection());
}

// Stages or unstages the selected file, but not while a choice is on its way to the host, which
// would then act on a file it does not yet show.
void OperationFileList::toggleFileStaging() {
    if (!parent_ || !parent_->canStage || pendingSelection_) {
        return;
    }
    const std::optional<int> row = selectedRow();
    if (!row || *row >= static_cast<int>(model_->rows().size())) {
        return;
    }
    const OperationFileRow& chosen = model_->rows()[static_cast<std::size_t>(*row)];
    // A conflict is excluded by its section and by its own flag, so Space cannot stage a file that
    // is still in conflict.
    if (chosen.isGroup || chosen.section == OperationFileSection::conflicts || chosen.change.isConflict) {
        return;
    }
    const ChangeSelection selection = chosen.selection();
    // The highlighted row must be the one the host has selected; if the two differ, Space does
    // nothing.
    if (!parent_->selected || *parent_->selected != selection || !parent_->toggleStaging) {
        return;
    }
    // The call may lead to setInputs, which replaces parent_ and the function stored in it. The
    // copy lives until the call returns; the callback for Return is copied for the same reason.
    const std::function<void(const ChangeSelection&)> toggle = parent_->toggleStaging;
    toggle(selection);
}

// Keys with Shift, Control, Alt or Meta go to the base class untouched, so the bindings below
// apply to plain keys.
void OperationFileList::keyPressEvent(QKeyEvent* event) {
    if (hasCommandModifiers(*event)) {
        QListView::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (parent_ && parent_->focusResult) {
            const std::function<void()> focus = parent_->focusResult;
            focus();
        }
        break;
    case Qt::Key_Space:
        // Holding Space stages once: its repeats are swallowed.
        if (!event->isAutoRepeat()) {
            toggleFileStaging();
        }
        break;
    case Qt::Key_Down:
        moveFileSelection(1);
        break;
    case Qt::Key_Up:
        moveFileSelection(-1);
        break;
    default:
        QListView::keyPressEvent(event);
        return;
    }
    // The handled keys end here even when they had no effect, so neither QListView nor a parent
    // widget acts on them as well.
    event->accept();
}

void OperationFileList::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid() || index.row() >= static_cast<int>(model_->rows().size())) {
        QListView::mousePressEvent(event);
        return;
    }
    const OperationFileRow& row = model_->rows()[static_cast<std::size_t>(index.row())];
    if (row.isGroup) {
        // A header toggles its section and is never selected; without files it does nothing.
        if (event->button() == Qt::LeftButton && row.count > 0) {
            setFocus(Qt::MouseFocusReason);
            toggleSection(row.section);
        }
        event->accept();
        return;
    }
    // Pressing a row that is already selected changes nothing and so sends no selectionChanged.
    // Comparing the row before and after finds that case, and a newly chosen row is not handed
    // over twice.
    const std::optional<int> before = selectedRow();
    QListView::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && before == index.row() && selectedRow() == index.row()) {
        // Clicking the file already chosen hands it over once more.
        handOverSelection();
    }
}

// Returns null for headers and for rows out of range. The menu deletes itself when it closes, so a
// caller must not keep the pointer beyond that.
QMenu* OperationFileList::contextMenuForRow(int row) {
    if (!parent_ || row < 0 || row >= static_cast<int>(model_->rows().size())) {
        return nullptr;
    }
    const OperationFileRow& chosen = model_->rows()[static_cast<std::size_t>(row)];
    if (chosen.isGroup) {
        return nullptr;
    }
    QMenu* menu = FileCopyActions::menu(FileCopyTarget::make(chosen.change.path, parent_->repositoryRoot), this);
    menu->setObjectName(QStringLiteral("vandrel.operation.files.menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    return menu;
}

void OperationFileList::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    QMenu* menu = index.isValid() ? contextMenuForRow(index.row()) : nullptr;
    if (menu != nullptr) {
        // popup returns at once while the menu stays open, which is why the menu has to manage its
        // own lifetime. It acts on the row under the pointer, whichever row is selected.
        menu->popup(event->globalPos());
    }
    // Accepted without a menu too, so that a header or the empty area does not bring up a parent's
    // context menu.
    event->accept();
}

}  // namespace vandrel

#include "moc_OperationFileList.cpp"
