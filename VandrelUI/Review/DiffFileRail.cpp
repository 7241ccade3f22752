/*
 * Shows the changed files of a commit review as a searchable list and turns clicks, keys and
 * accessibility actions into a choice of file. The review store decides which file is selected or
 * pending: the rail passes a choice on with selectPath, and update() copies the files and both
 * marks back into the model, from which the delegate paints. In this code only the constructor and
 * the search field call update(), so it also has to be called after the store changes. A separate
 * keyboard state records whether the list has the focus and on which file; it governs the key
 * handling and whether the list scrolls after a selection.
 */
#include "VandrelUI/Review/DiffFileRail.hpp"

#include "VandrelUI/Diff/DiffSurfaceValues.hpp"
#include "VandrelUI/Diff/FileCopyTarget.hpp"
#include "VandrelUI/Diff/FileReviewFilter.hpp"
#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Review/CommitReviewStore.hpp"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

namespace vandrel {
namespace {

QColor role(VandrelDesign::ColorRole colourRole) {
    return VandrelDesign::color(colourRole, VandrelAppearance::fromPalette(QApplication::palette()));
}

} // namespace

namespace DiffFileRowText {

std::string changeDescription(const DiffFileSummary& file) {
    // An unknown count reads as 0 here, and only a count of exactly 1 takes the singular: 1 and
    // unknown give "1 addition, 0 deletions" after the kind.
    const std::int64_t additions = file.additions.value_or(0);
    const std::int64_t deletions = file.deletions.value_or(0);
    return std::string(rawValue(file.changeKind)) + ", " + std::to_string(additions) +
           (additions == 1 ? " addition, " : " additions, ") + std::to_string(deletions) +
           (deletions == 1 ? " deletion" : " deletions");
}

std::string accessibilityValue(const DiffFileSummary& file, bool selected, bool pending) {
    // Selected wins when a file is both selected and pending.
    const std::string state = selected ? "Selected" : pending ? "Loading" : "Not selected";
    return state + ", " + changeDescription(file);
}

} // namespace DiffFileRowText

// ---- model ----

void DiffFileListModel::setFiles(std::vector<DiffFileSummary> files,
                                 const std::optional<RepositoryPath>& selected,
                                 const std::optional<RepositoryPath>& pending) {
    // The model is reset only when the files differ, because a reset makes the view drop its
    // current row and invalidates persistent indexes. The marks are replaced inside the reset too,
    // so a view never reads new rows with old marks.
    if (files != files_) {
        beginResetModel();
        files_ = std::move(files);
        selected_ = selected;
        pending_ = pending;
        endResetModel();
        return;
    }
    if (selected == selected_ && pending == pending_) {
        return;
    }
    selected_ = selected;
    pending_ = pending;
    // An empty list has no last row to name. Otherwise the whole range is reported, since the old
    // and new marks can be in any rows, but only with the roles that depend on the marks.
    if (!files_.empty()) {
        emit dataChanged(index(0), index(rowCount() - 1),
                         {selectedRole, pendingRole, Qt::AccessibleDescriptionRole});
    }
}

// Gives the rows as shown, after filtering, so the arrow keys step over files that the search
// hides.
std::vector<RepositoryPath> DiffFileListModel::paths() const {
    std::vector<RepositoryPath> paths;
    paths.reserve(files_.size());
    for (const DiffFileSummary& file : files_) {
        paths.push_back(file.path());
    }
    return paths;
}

int DiffFileListModel::row(const RepositoryPath& path) const {
    for (std::size_t index = 0; index < files_.size(); ++index) {
        if (files_[index].path() == path) {
            return static_cast<int>(index);
        }
    }
    // Tells that the path is not among the shown rows, for instance because the search hides it;
    // scrollToSelection and handleKey test for this.
    return -1;
}

int DiffFileListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: Qt asks with a valid parent for the children of a row, and a row has none.
    return parent.isValid() ? 0 : static_cast<int>(files_.size());
}

QVariant DiffFileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const DiffFileSummary& file = files_[static_cast<std::size_t>(index.row())];
    // An empty optional equals no path, so without a selected or pending file no row is marked.
    const bool selected = selected_ == file.path();
    const bool pending = pending_ == file.path();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return visibleName(decodedText(file.path().bytes));
    case Qt::ToolTipRole:
        return plainToolTip(visibleName(decodedText(file.path().bytes)));
    case Qt::AccessibleDescriptionRole:
        return QString::fromStdString(DiffFileRowText::accessibilityValue(file, selected, pending));
    case selectedRole:
        return selected;
    case pendingRole:
        return pending;
    case changeKindRole:
        return static_cast<int>(file.changeKind);
    case additionsRole:
        // An unknown count becomes an invalid QVariant, which stays distinct from a known 0; the
        // delegate draws neither.
        return file.additions ? QVariant(static_cast<qlonglong>(*file.additions)) : QVariant();
    case deletionsRole:
        return file.deletions ? QVariant(static_cast<qlonglong>(*file.deletions)) : QVariant();
    default:
        return {};
    }
}

// ---- row delegate ----

QString DiffFileRowDelegate::symbol(DiffFileChangeKind kind) {
    switch (kind) {
    case DiffFileChangeKind::added:
        return QStringLiteral("+");
    case DiffFileChangeKind::deleted:
        return QStringLiteral("\u2212");
    case DiffFileChangeKind::renamed:
    case DiffFileChangeKind::copied:
        return QStringLiteral("\u2192");
    // Any kind without a case of its own gets this sign, so a new enumerator still draws
    // something.
    default:
        return QStringLiteral("\u2261");
    }
}

QSize DiffFileRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& /*index*/) const {
    // The height depends on the density alone and not on the row, which setUniformItemSizes in the
    // rail relies on: the view may measure one row and use its height for all.
    return {option.rect.width(), rowHeight(density_)};
}

// Fills the background, then narrows one rectangle from both sides: the symbol takes the left, the
// counts and the loading mark take the right, and the path gets what remains.
void DiffFileRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    painter->save();
    // Comes from the model and not from the option's state, because the view's own selection is
    // switched off and never marks a row.
    const bool selected = index.data(DiffFileListModel::selectedRole).toBool();
    const bool pending = index.data(DiffFileListModel::pendingRole).toBool();
    const QColor text = option.palette.color(QPalette::Text);
    if (selected) {
        QColor fill = text;
        fill.setAlphaF(0.055F);
        painter->fillRect(option.rect, fill);
    } else {
        // A widget without a theme gives null here and counts as not high contrast.
        const VandrelTheme* theme = VandrelTheme::of(option.widget);
        const double opacity =
            fileRowFeedbackOpacity({.isHovered = (option.state & QStyle::State_MouseOver) != 0,
                                    .isSelected = selected,
                                    .isEnabled = (option.state & QStyle::State_Enabled) != 0,
                                    .isActive = (option.state & QStyle::State_Active) != 0},
                                   theme != nullptr && theme->isHighContrast());
        if (opacity > 0) {
            QColor hover = text;
            hover.setAlphaF(static_cast<float>(opacity));
            painter->fillRect(option.rect, hover);
        }
    }
    QRect area = option.rect.adjusted(8, 0, -8, 0);
    QFont font = option.font;
    font.setPointSizeF(font.pointSizeF() * 0.95);

    // The symbol's 14-point column.
    painter->setFont(font);
    const QColor secondary = option.palette.color(QPalette::PlaceholderText);
    painter->setPen(selected ? role(VandrelDesign::ColorRole::accent) : secondary);
    const auto kind = static_cast<DiffFileChangeKind>(index.data(DiffFileListModel::changeKindRole).toInt());
    painter->drawText(QRect(area.left(), area.top(), 14, area.height()), Qt::AlignCenter, symbol(kind));
    // The column plus a gap of 7: in a row that starts at 0, the margin puts the left edge at 8
    // and the path starts at 29.
    area.setLeft(area.left() + 14 + 7);

    // The counts, right-aligned, only in a wide row.
    QString counts;
    QString additions;
    QString deletions;
    // In a narrower row both strings stay empty, so the loop below skips them and reserves no
    // width.
    if (option.rect.width() >= countsMinimumWidth) {
        const QVariant added = index.data(DiffFileListModel::additionsRole);
        const QVariant deleted = index.data(DiffFileListModel::deletionsRole);
        if (added.isValid() && added.toLongLong() > 0) {
            additions = QStringLiteral("+") + QString::number(added.toLongLong());
        }
        if (deleted.isValid() && deleted.toLongLong() > 0) {
            deletions = QStringLiteral("\u2212") + QString::number(deleted.toLongLong());
        }
    }
    QFont digits = font;
    digits.setPointSizeF(font.pointSizeF() * 0.9);
    digits.setStyleHint(QFont::Monospace);
    const QFontMetrics digitMetrics(digits);
    int right = area.right();
    painter->setFont(digits);
    // Goes from right to left, so the deletions come first and end up outermost. With the right
    // edge at 191 and deletions 20 wide, they start at 171 and the additions end at 164, after a
    // gap of 7.
    for (const auto& [value, colourRole] : {std::pair{deletions, VandrelDesign::ColorRole::deleted},
                                            std::pair{additions, VandrelDesign::ColorRole::added}}) {
        if (value.isEmpty()) {
            continue;
        }
        const int width = digitMetrics.horizontalAdvance(value);
        painter->setPen(role(colourRole));
        painter->drawText(QRect(right - width, area.top(), width, area.height()),
                          Qt::AlignVCenter | Qt::AlignRight, value);
        right -= width + 7;
    }
    // Drawn at any row width, to the left of whichever counts were drawn, as right has already
    // moved past them.
    if (pending) {
        painter->setPen(secondary);
        const int width = digitMetrics.horizontalAdvance(QStringLiteral("\u2026"));
        painter->drawText(QRect(right - width, area.top(), width, area.height()), Qt::AlignCenter,
                          QStringLiteral("\u2026"));
        right -= width + 7;
    }
    area.setRight(right - 4);

    // The path, cut at its start so that the file name stays.
    QFont pathFont = font;
    // The text is measured below with this same font; metrics of the normal weight would let a
    // bold path run past its area.
    pathFont.setWeight(selected ? QFont::DemiBold : QFont::Normal);
    painter->setFont(pathFont);
    painter->setPen(text);
    const QString path = index.data(Qt::DisplayRole).toString();
    painter->drawText(area, Qt::AlignVCenter | Qt::AlignLeft,
                      QFontMetrics(pathFont).elidedText(path, Qt::ElideLeft, area.width()));
    painter->restore();
}

// ---- rail ----

DiffFileRail::DiffFileRail(CommitReviewStore& review, std::optional<std::string> repositoryRoot,
                           VandrelDensity density, QWidget* parent)
    : QWidget(parent), review_(review), repositoryRoot_(std::move(repositoryRoot)),
      search_(new FileReviewSearchBar(QStringLiteral("vandrel.history.searchFiles"), this)),
      list_(new QListView(this)), model_(new DiffFileListModel(this)),
      delegate_(new DiffFileRowDelegate(this)),
      noMatches_(new QLabel(qtText(DiffFileRowText::noMatchingFiles), list_)) {
    setObjectName("vandrel.history.fileRail");
    setAccessibleName(qtText(DiffFileRowText::railLabel));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(search_);
    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dividerColours = divider->palette();
    QColor line = role(VandrelDesign::ColorRole::divider);
    line.setAlphaF(0.45F);
    dividerColours.setColor(QPalette::Window, line);
    divider->setPalette(dividerColours);
    layout->addWidget(divider);

    list_->setObjectName("vandrel.history.fileList");
    list_->setModel(model_);
    delegate_->setDensity(density);
    list_->setItemDelegate(delegate_);
    list_->setUniformItemSizes(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setMouseTracking(true);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // With no fill of its own the viewport lets the surface show through that the rail's
    // paintEvent draws behind it.
    list_->viewport()->setAutoFillBackground(false);
    // The filter sees key presses before the list does, so the arrows choose files instead of only
    // moving the view's current row.
    list_->installEventFilter(this);
    layout->addWidget(list_, 1);

    noMatches_->setObjectName("vandrel.history.noMatchingFiles");
    noMatches_->setAlignment(Qt::AlignCenter);
    noMatches_->setContentsMargins(8, 8, 8, 8);
    noMatches_->setEnabled(false);
    noMatches_->hide();

    // The list selects nothing itself: the reviewed file is the row marked selected for the bus.
    addItemAccessibility(list_, [this](const QModelIndex& index) {
        AccessibleItem item;
        // A row outside the model yields an item without actions or state.
        if (index.row() < 0 || index.row() >= model_->rowCount()) {
            return item;
        }
        const RepositoryPath path = model_->files()[static_cast<std::size_t>(index.row())].path();
        item.actions = FileCopyActions::accessibilityActions(FileCopyTarget::make(path, repositoryRoot_));
        // Last, where a selecting list has it: Toggle chooses the file, as a click does.
        item.actions.push_back(
            AccessibleAction{.name = QAccessibleActionInterface::toggleAction(),
                             .trigger = [this, row = QPersistentModelIndex(model_->index(index.row()))] {
                                 // The action may be triggered after the model was reset. The
                                 // persistent index is invalid by then, so nothing happens, where
                                 // a plain index could name another file.
                                 if (row.isValid()) {
                                     choose(row);
                                 }
                             }});
        // The mark is read when the item is made and stored in the function, so the state does not
        // follow a later change of selection by itself.
        item.state = [selected = model_->index(index.row()).data(DiffFileListModel::selectedRole).toBool()](
                         QAccessible::State& state) {
            state.selectable = true;
            state.selected = selected;
        };
        return item;
    });
    connect(list_, &QListView::clicked, this, &DiffFileRail::choose);
    connect(list_, &QListView::customContextMenuRequested, this, &DiffFileRail::showContextMenu);
    connect(search_, &FileReviewSearchBar::textChanged, this, [this] { update(); });
    update();
}

QString DiffFileRail::trimmedSearch() const {
    return search_->text().trimmed();
}

std::vector<DiffFileSummary> DiffFileRail::visibleFiles() const {
    return FileReviewFilter{trimmedSearch().toStdString()}.filterFiles(review_.overview().files);
}

void DiffFileRail::update() {
    const std::vector<DiffFileSummary> visible = visibleFiles();
    // The filter leaves the selection in the store alone, so the selected file may be missing from
    // the list. With 5 files, of which a search leaves 2 without the selected one, the search bar
    // is given 2, 5 and true.
    const bool selectionHidden =
        review_.selectedPath() &&
        std::none_of(visible.begin(), visible.end(),
                     [&](const DiffFileSummary& file) { return file.path() == *review_.selectedPath(); });
    search_->setCounts(static_cast<int>(visible.size()), static_cast<int>(review_.overview().files.size()),
                       selectionHidden);
    model_->setFiles(visible, review_.selectedPath(), review_.pendingPath());
    // Shown only when a search is the reason for the empty list; a review without files stays
    // blank.
    noMatches_->setVisible(visible.empty() && !trimmedSearch().isEmpty());
    // The label is a child of the list, as the viewport is, so the viewport's geometry fits it
    // without conversion.
    noMatches_->setGeometry(list_->viewport()->geometry());
    // Scrolls only when the selection has changed, so typing in the search field does not pull the
    // list back. The new path is recorded even if scrollToSelection declines for lack of focus,
    // and that scroll is not made up for later. It comes after setFiles because the row is looked
    // up among the new files.
    if (review_.selectedPath() != lastSelected_) {
        lastSelected_ = review_.selectedPath();
        scrollToSelection();
    }
    // The rail's own update() hides the one of QWidget, so the repaint is asked for by its full
    // name; a bare call would recurse without end.
    QWidget::update();
}

void DiffFileRail::scrollToSelection() {
    // The list follows a selection made elsewhere only while the rail holds the keyboard.
    if (!keyboardFocus_ || !review_.selectedPath()) {
        return;
    }
    const int row = model_->row(*review_.selectedPath());
    if (row >= 0) {
        list_->scrollTo(model_->index(row), QAbstractItemView::EnsureVisible);
        // The rows read again have replaced the one the move was told with: a screen reader would hold
        // a row that is gone, so the reviewed file is told again as it now reads.
        if (list_->hasFocus()) {
            // Moves only the view's current row and does not go through choose, so the store is
            // not asked to select again.
            list_->setCurrentIndex(model_->index(row));
            tellCurrentRow(list_);
        }
    }
}

void DiffFileRail::choose(const QModelIndex& index) {
    if (!index.isValid()) {
        return;
    }
    // The path is copied and selectPath is called last: if the store's change leads back to
    // update(), the model may be reset, and neither the index nor a reference into the files may
    // be used after that.
    const RepositoryPath path = model_->files()[static_cast<std::size_t>(index.row())].path();
    keyboardFocus_ = FileReviewKeyboardFocus{FileReviewKeyboardFocus::File{path}};
    list_->setCurrentIndex(index);
    review_.selectPath(path);
}

void DiffFileRail::moveSelection(int step) {
    // Steps from the file that is still loading, if there is one: a second Down while file 2 loads
    // counts from file 2 and not from the still selected file 1.
    const std::optional<RepositoryPath> current =
        review_.pendingPath() ? review_.pendingPath() : review_.selectedPath();
    const std::optional<RepositoryPath> next = adjacentFilePath(model_->paths(), current, step);
    if (!next) {
        return;
    }
    keyboardFocus_ = FileReviewKeyboardFocus{FileReviewKeyboardFocus::File{*next}};
    const int row = model_->row(*next);
    list_->setCurrentIndex(model_->index(row));
    list_->scrollTo(model_->index(row), QAbstractItemView::EnsureVisible);
    review_.selectPath(*next);
}

void DiffFileRail::focusList() {
    list_->setFocus(Qt::OtherFocusReason);
    // Gaining the focus sets this state only if none was there, so a remembered file is replaced
    // here. Space and Return then choose nothing until a file has been clicked or stepped to.
    keyboardFocus_ = FileReviewKeyboardFocus{FileReviewKeyboardFocus::List{}};
}

bool DiffFileRail::handleKey(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Down || key == Qt::Key_Up) {
        if (!keyboardFocus_) {
            return false;
        }
        // The key counts as handled even when there is no next file, which keeps the list from
        // moving its current row on its own.
        moveSelection(key == Qt::Key_Down ? +1 : -1);
        return true;
    }
    if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
        const auto* file =
            keyboardFocus_ ? std::get_if<FileReviewKeyboardFocus::File>(&keyboardFocus_->value) : nullptr;
        // Caps Lock is no modifier to Qt; the keypad flag comes with Enter.
        const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
        // The remembered file can be hidden by a later search, and the key must not choose a row
        // that is not shown. A combination such as Ctrl+Return is passed on as well.
        if (file == nullptr || modifiers != Qt::NoModifier || model_->row(file->path) < 0) {
            return false;
        }
        // A held key is swallowed as a whole, but only its first press chooses the file.
        if (!event->isAutoRepeat()) {
            review_.selectPath(file->path);
        }
        return true;
    }
    return false;
}

bool DiffFileRail::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_) {
        switch (event->type()) {
        case QEvent::KeyPress:
            // Returning true stops the event here; a key that handleKey declines goes on to the
            // list's own handling.
            if (handleKey(static_cast<QKeyEvent*>(event))) {
                event->accept();
                return true;
            }
            break;
        case QEvent::FocusIn:
            // Keeps a file that choose or moveSelection has already recorded.
            if (!keyboardFocus_) {
                keyboardFocus_ = FileReviewKeyboardFocus{FileReviewKeyboardFocus::List{}};
            }
            break;
        case QEvent::FocusOut:
            // Forgets the file as well, so after the focus returns the arrows work at once, but
            // Space and Return wait for a new choice.
            keyboardFocus_.reset();
            break;
        case QEvent::Resize:
            noMatches_->setGeometry(list_->viewport()->geometry());
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DiffFileRail::showContextMenu(const QPoint& position) {
    // The list reports the position in viewport coordinates, which indexAt expects and the mapping
    // to the screen below starts from. A click below the last row hits no index and opens no menu.
    const QModelIndex index = list_->indexAt(position);
    if (!index.isValid()) {
        return;
    }
    const RepositoryPath path = model_->files()[static_cast<std::size_t>(index.row())].path();
    QMenu* menu = FileCopyActions::menu(FileCopyTarget::make(path, repositoryRoot_), this);
    // popup() returns at once, so the menu has to outlive this function and is deleted when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(list_->viewport()->mapToGlobal(position));
}

void DiffFileRail::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), role(VandrelDesign::ColorRole::surface));
}

} // namespace vandrel

#include "moc_DiffFileRail.cpp"
