/*
 * Shows the staged and unstaged files as a tree or a flat list and keeps that view and the
 * repository store in step in both directions. Store signals lead to followStore, which compares a
 * freshly captured Input with the last one, rebuilds the rows when files, query or mode changed,
 * and then reapplies expansion, selection and scroll position. User input travels the other way,
 * from Qt's selection change to pushSelection, which writes files, one folder or a mix to the
 * store. Selection or expansion changed by code must run with updating_ set, or it would be taken
 * for the user's. Staging and discarding compare the filter revision of the rows with the store's
 * and do nothing once it has moved on.
 */
#include "VandrelUI/WorkingCopy/WorkingCopyOutline.hpp"

#include "VandrelDomain/WorkingTree/WorkingCopySelectionRules.hpp"
#include "VandrelUI/Diff/FileCopyTarget.hpp"
#include "VandrelUI/Foundation/DrawnSymbols.hpp"
#include "VandrelUI/Foundation/ImageFormatsAhead.hpp"
#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/NativeDeferredFocusLease.hpp"
#include "VandrelUI/Foundation/NativeInteractiveRowView.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/PopupFocusReturn.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Foundation/VandrelStyle.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHash>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <functional>

namespace vandrel {
namespace {

using Item = WorkingCopyFileTree::Item;
using Identity = WorkingCopyFileTree::Identity;

// The widget's theme decides first; without one its palette does, and with no widget at all the
// application's palette. The last case arises when a row is painted from a style option that names
// no view.
VandrelAppearance appearanceOf(const QWidget* widget) {
    if (const VandrelTheme* theme = VandrelTheme::of(widget)) {
        return theme->appearance();
    }
    return VandrelAppearance::fromPalette(widget != nullptr ? widget->palette() : QApplication::palette());
}

// A conflict outranks the letter, so a row marked "A" that is in conflict gets the conflict
// colour. "?" shares the colour of "A", and a letter without a case of its own, such as "M", falls
// back to modified.
QColor statusColor(const QModelIndex& index, const VandrelAppearance& appearance) {
    using VandrelDesign::ColorRole;
    const QString letter = index.data(WorkingCopyFileModel::statusLetterRole).toString();
    ColorRole role = ColorRole::modified;
    if (index.data(WorkingCopyFileModel::isConflictRole).toBool()) {
        role = ColorRole::conflict;
    } else if (letter == QLatin1String("A") || letter == QLatin1String("?")) {
        role = ColorRole::added;
    } else if (letter == QLatin1String("D")) {
        role = ColorRole::deleted;
    }
    return VandrelDesign::color(role, appearance);
}

// Strict descent: an item is not below itself, and a null item is below nothing. collapsingFolder
// relies on both, as the folder being collapsed may itself be selected and the active row may no
// longer be in the tree.
bool isBelow(const Item* item, const Item* ancestor) {
    for (const Item* above = item != nullptr ? item->parent : nullptr; above != nullptr;
         above = above->parent) {
        if (above == ancestor) {
            return true;
        }
    }
    return false;
}

// filesTitle("Stage", 1) gives "Stage 1 File"; 0 and 3 give "Stage 0 Files" and "Stage 3 Files".
std::string filesTitle(std::string_view verb, std::int64_t count) {
    return count == 1 ? std::string(verb) + " 1 File"
                      : std::string(verb) + " " + std::to_string(count) + " Files";
}

} // namespace

// ---- delegate ----

WorkingCopyFileDelegate::WorkingCopyFileDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// Each combination of letter, colour and pixel ratio is drawn once and then served from a cache
// shared by all delegates. Opaque red "M" at ratio 2 has the key "M|4294901760|2". A new input
// that alters the picture must join the key, or rows would get a marker drawn for other values.
QPixmap WorkingCopyFileDelegate::statusMarker(const QString& letter, const QColor& color, qreal ratio) {
    static QHash<QString, QPixmap> cache;
    const QString key =
        letter + QLatin1Char('|') + QString::number(color.rgba()) + QLatin1Char('|') + QString::number(ratio);
    const auto found = cache.constFind(key);
    if (found != cache.constEnd()) {
        return *found;
    }
    // The pixmap holds 17 by 17 logical units at the screen's density, 34 by 34 pixels at ratio 2.
    // Setting the ratio on it lets the drawing below keep to the 17-unit coordinates.
    QPixmap pixmap(QSize(17, 17) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor border = color;
    border.setAlphaF(0.5F);
    painter.setPen(QPen(border, 1));
    painter.setBrush(Qt::NoBrush);
    // The half-unit inset puts the centre of the one-unit pen at 0.5 and 16.5, so the stroke
    // covers 0 to 1 and 16 to 17 and is not cut off at the pixmap's edge.
    painter.drawEllipse(QRectF(0.5, 0.5, 16, 16));
    QFont font = QApplication::font();
    font.setPixelSize(10);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRectF(0, 0, 17, 17), Qt::AlignCenter, letter);
    // Painting ends before the pixmap is copied, so that the cache and the caller share one
    // finished image.
    painter.end();
    cache.insert(key, pixmap);
    return pixmap;
}

// Asked once for every row whenever the rows are laid out again (a filter keystroke, a refresh): the
// width is the column's, so the answer is the row's height alone, with no text measured.
QSize WorkingCopyFileDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const Item* item = WorkingCopyFileModel::itemOf(index);
    // Files, folders, placeholders and an index without an item all take the row height; both
    // heights are set by followStore before it lays the rows out.
    return {1, item != nullptr && item->isSection() ? sectionHeight_ : rowHeight_};
}

// Family and other traits come from the view's font while size and weight are replaced: 12 pixels
// when compact, else 13, with folders a step heavier than files.
QFont WorkingCopyFileDelegate::nameFont(const QFont& base, bool isFolder) const {
    QFont font = base;
    font.setPixelSize(compact_ ? 12 : 13);
    font.setWeight(isFolder ? QFont::Medium : QFont::Normal);
    return font;
}

// Draws in layers: the style's background, the hover, then the row's own symbol, texts and badge.
// A section stops after the background because a WorkingCopySectionCell lies over it and shows its
// title, count and buttons.
void WorkingCopyFileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    const Item* item = WorkingCopyFileModel::itemOf(index);
    if (item == nullptr) {
        return;
    }
    const QWidget* view = option.widget;
    const VandrelAppearance appearance = appearanceOf(view);
    // A copy is changed, not the option itself, because the selected state is read again from the
    // option further down. initStyleOption fills in the model's text and icon, and both are
    // cleared so that the style draws a bare panel.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    background.icon = {};
    // The outline fills a selected row across its whole width before the cell is drawn; hover and
    // focus marks over it would set the cell apart from the indentation.
    if (background.state.testFlag(QStyle::State_Selected)) {
        background.state &= ~(QStyle::State_Selected | QStyle::State_MouseOver | QStyle::State_HasFocus);
    }
    QStyle* style = view != nullptr ? view->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, view);
    NativeInteractiveRowView::fillHover(painter, option, index);
    if (item->isSection()) {
        return;
    }
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QPalette& palette = option.palette;
    const QColor primary = selected ? palette.color(QPalette::HighlightedText)
                                    : VandrelDesign::color(VandrelDesign::ColorRole::textPrimary, appearance);
    const QColor secondary = selected
                                 ? palette.color(QPalette::HighlightedText)
                                 : VandrelDesign::color(VandrelDesign::ColorRole::textSecondary, appearance);
    const QRect rect = option.rect;
    // Every way out after this point needs the matching restore, the early return for placeholders
    // included, or the next row would inherit this row's font and pen.
    painter->save();
    const QFont nameFont = this->nameFont(option.font, item->isDirectory());
    QFont smallFont = option.font;
    smallFont.setPixelSize(11);
    const QFontMetrics smallMetrics(smallFont);

    if (item->isPlaceholder()) {
        painter->setFont(nameFont);
        painter->setPen(secondary);
        painter->drawText(rect.adjusted(30, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft,
                          qtText(item->title));
        painter->restore();
        return;
    }
    // The trailing badge or count.
    QString trailing = index.data(WorkingCopyFileModel::badgeRole).toString();
    // A folder shows its file count where a file shows its badge; a row has room for one of them.
    if (item->isDirectory()) {
        trailing = index.data(WorkingCopyFileModel::countTextRole).toString();
    }
    // The trailing text gets its measured width plus 5, at most 60, and the name gives up that
    // space. In a row 300 wide, a text measuring 14 takes 19 and leaves the name 300 - 30 - 19 -
    // 10 = 241.
    const int trailingWidth =
        trailing.isEmpty() ? 0 : std::min(smallMetrics.horizontalAdvance(trailing) + 5, 60);
    const int middle = rect.top() + rect.height() / 2;
    // Markers are made for the density of the device being painted on, so they stay sharp when the
    // window moves to a screen with another ratio.
    const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
    if (item->isFile()) {
        const QColor tint =
            selected ? palette.color(QPalette::HighlightedText) : statusColor(index, appearance);
        painter->drawPixmap(
            rect.left() + 6, middle - 8,
            statusMarker(index.data(WorkingCopyFileModel::statusLetterRole).toString(), tint, ratio));
    } else {
        // Asked of the style once, not per row and frame: each answer looks for the symbol in the icon
        // theme and reads its images again.
        if (folderStyle_ != style || folderSymbol_.isNull()) {
            // The style's address serves as the cache key, so another style makes the symbol be
            // fetched again. A symbol that came back null is asked for again with the next folder
            // row.
            folderStyle_ = style;
            folderSymbol_ = style->standardIcon(QStyle::SP_DirIcon);
        }
        folderSymbol_.paint(painter, QRect(rect.left() + 6, middle - 8, 17, 17));
    }
    // Just files in list mode carry a second line with their directory. In a list row 38 high the
    // name fills 3 to 20 and the directory 21 to 35, so the two do not overlap; with a single line
    // the name is centred instead.
    const bool twoLines = !tree_ && item->isFile();
    const int nameWidth = std::max(0, rect.width() - 30 - trailingWidth - 10);
    painter->setFont(nameFont);
    painter->setPen(primary);
    const QFontMetrics nameMetrics(nameFont);
    const QRect nameRect(rect.left() + 30, twoLines ? rect.top() + 3 : middle - 9, nameWidth, 18);
    painter->drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft,
                      nameMetrics.elidedText(visibleName(item->title), Qt::ElideRight, nameWidth));
    painter->setFont(smallFont);
    painter->setPen(secondary);
    if (twoLines) {
        const int width = std::max(0, rect.width() - 40);
        // Elided at its start, so that the folders nearest the file stay readable when the path is
        // too long.
        painter->drawText(
            QRect(rect.left() + 30, rect.bottom() - 16, width, 15), Qt::AlignVCenter | Qt::AlignLeft,
            smallMetrics.elidedText(index.data(WorkingCopyFileModel::directoryLineRole).toString(),
                                    Qt::ElideLeft, width));
    }
    if (trailingWidth > 0) {
        painter->drawText(QRect(rect.right() - trailingWidth - 9, middle - 8, trailingWidth, 16),
                          Qt::AlignVCenter | Qt::AlignRight, trailing);
    }
    painter->restore();
}

// ---- cells ----

WorkingCopySectionCell::WorkingCopySectionCell(bool staged, QWidget* parent)
    : QWidget(parent), staged_(staged) {
    // The side is fixed for the cell's life and decides names, title and meaning here. Count,
    // button titles and visibility change with the store and come through configure.
    const QString prefix =
        staged ? QStringLiteral("workingCopy.staged.") : QStringLiteral("workingCopy.unstaged.");
    setAutoFillBackground(true);
    QPalette raised = palette();
    raised.setColor(QPalette::Window,
                    VandrelDesign::color(VandrelDesign::ColorRole::surfaceRaised, appearanceOf(parent)));
    setPalette(raised);
    icon_ = new QLabel(this);
    title_ = new QLabel(staged ? QStringLiteral("Staged") : QStringLiteral("Unstaged"), this);
    title_->setObjectName(prefix + QStringLiteral("title"));
    QFont bold = title_->font();
    bold.setPixelSize(12);
    bold.setWeight(QFont::DemiBold);
    title_->setFont(bold);
    const QString meaning =
        staged ? QStringLiteral("Included in commit") : QStringLiteral("Not included in commit");
    setToolTip(meaning);
    count_ = new QLabel(this);
    count_->setObjectName(prefix + QStringLiteral("count"));
    count_->setForegroundRole(QPalette::PlaceholderText);
    QFont countFont = count_->font();
    countFont.setPixelSize(12);
    count_->setFont(countFont);
    subtitle_ = new QLabel(meaning, this);
    subtitle_->setObjectName(prefix + QStringLiteral("subtitle"));
    subtitle_->setForegroundRole(QPalette::PlaceholderText);
    QFont small = subtitle_->font();
    small.setPixelSize(11);
    subtitle_->setFont(small);
    action_ = new QPushButton(this);
    action_->setObjectName(prefix + QStringLiteral("action"));
    action_->setFlat(true);
    action_->setFont(small);
    // Made for the staged header too, so that configure and tintButtons can use it without a null
    // check. It stays hidden until a configuration shows it, and configureCells does that for the
    // unstaged side alone.
    discard_ = new QPushButton(QStringLiteral("Discard All\u2026"), this);
    discard_->setObjectName(QStringLiteral("workingCopy.unstaged.discardAll"));
    discard_->setFlat(true);
    discard_->setFont(small);
    discard_->setVisible(false);
    paintSymbol();
    tintButtons();
    // The first line 4 pixels below the top, the second ending 4 above the bottom, both 6 from the sides;
    // the count takes what the title and the stage button leave on the first.
    icon_->setFixedSize(15, 15);
    title_->setFixedHeight(18);
    count_->setFixedHeight(18);
    // With the Ignored policy the count's text sets no minimum width: a long count is cut short
    // instead of pushing the stage button out of the header. The stretch given below hands it the
    // space left over.
    count_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    action_->setFixedHeight(19);
    subtitle_->setFixedHeight(16);
    subtitle_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    discard_->setFixedHeight(18);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 4, 6, 4);
    column->setSpacing(0);
    firstLine_ = new QHBoxLayout;
    firstLine_->setSpacing(0);
    firstLine_->addWidget(icon_);
    firstLine_->addSpacing(6);
    firstLine_->addWidget(title_);
    firstLine_->addSpacing(5);
    firstLine_->addWidget(count_, 1);
    firstLine_->addSpacing(6);
    firstLine_->addWidget(action_);
    secondLine_ = new QHBoxLayout;
    secondLine_->setSpacing(0);
    secondLine_->addWidget(subtitle_, 1);
    secondLine_->addSpacing(3);
    secondLine_->addWidget(discard_);
    column->addLayout(firstLine_);
    // The stretch absorbs the height the two lines leave. With the discard button shown they need
    // 4 + 19 + 18 + 4 = 45, so 4 pixels remain in a compact header of 49 and 8 in one of 53.
    column->addStretch(1);
    column->addLayout(secondLine_);
    connect(action_, &QPushButton::clicked, this, &WorkingCopySectionCell::actionTriggered);
    connect(discard_, &QPushButton::clicked, this, &WorkingCopySectionCell::discardTriggered);
}

// Brings over everything that varies. The new button text and the filtering flag both bear on
// where the button fits, so placeParts has to come last.
void WorkingCopySectionCell::configure(const Configuration& configuration) {
    count_->setText(qtText(configuration.count));
    action_->setText(qtText(configuration.actionTitle));
    action_->setEnabled(configuration.actionEnabled);
    discard_->setVisible(configuration.discardVisible);
    discard_->setEnabled(configuration.discardEnabled);
    isFiltering_ = configuration.isFiltering;
    placeParts();
}

void WorkingCopySectionCell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeParts();
}

void WorkingCopySectionCell::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The cell's own palette is set before its parts are made.
    if (event->type() == QEvent::PaletteChange && icon_ != nullptr) {
        // The symbol is a picture in a fixed colour and the buttons carry palettes of their own,
        // so neither would follow a new palette by itself.
        paintSymbol();
        tintButtons();
    }
}

void WorkingCopySectionCell::tintButtons() {
    const QColor accent = VandrelDesign::color(VandrelDesign::ColorRole::accent, appearanceOf(this));
    for (QPushButton* button : {action_, discard_}) {
        QPalette tinted = button->palette();
        // The Disabled group is left out, so a button that cannot be used keeps its dimmed text
        // instead of the accent colour.
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            tinted.setColor(group, QPalette::ButtonText, accent);
        }
        button->setPalette(tinted);
    }
}

// The icon is a fixed picture: it has to be drawn anew for another palette, and is drawn at the
// cell's pixel ratio so that 15 units stay sharp.
void WorkingCopySectionCell::paintSymbol() {
    const qreal ratio = devicePixelRatioF();
    icon_->setPixmap(drawnSymbol(staged_ ? "tray.full" : "pencil.line", 15,
                                 palette().color(QPalette::PlaceholderText), ratio));
}

// While filtering, a header too narrow for its title, count and stage button on one line moves the button
// to the second line, in place of what the section means for the commit.
void WorkingCopySectionCell::placeParts() {
    // Widths come from the size hints, which do not depend on the fixed widths set here, so
    // repeated calls settle on the same answer. With a title of 50, a count of 30 and a button of
    // 80, a filtered header needs 44 + 160 = 204; at 200 the button moves down, at 204 it stays.
    const int width = this->width();
    const int stageIntrinsic = action_->sizeHint().width();
    // The limit is the header's width less its two margins of 6, and never below zero for a header
    // that has no width yet.
    action_->setFixedWidth(std::min(stageIntrinsic + 6, std::max(0, width - 12)));
    discard_->setFixedWidth(std::min(discard_->sizeHint().width() + 4, 82));
    const bool narrow =
        isFiltering_ && width < 44 + title_->sizeHint().width() + count_->sizeHint().width() + stageIntrinsic;
    // Compares the line the button should be on with the one it is on. When they agree nothing is
    // moved, which spares a change of layout on each resize step and each configure.
    if (narrow == (secondLine_->indexOf(action_) >= 0)) {
        return;
    }
    (narrow ? firstLine_ : secondLine_)->removeWidget(action_);
    (narrow ? secondLine_ : firstLine_)->addWidget(action_);
    subtitle_->setVisible(!narrow);
    // In the same turn, so that the header is never drawn with the button on the line it left.
    layout()->activate();
}

// The left margin of 30 lines the message up with the names and placeholder texts that the
// delegate draws 30 in from the left of their cells.
WorkingCopyNoMatchesCell::WorkingCopyNoMatchesCell(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(30, 0, 6, 0);
    auto* message = new QLabel(QStringLiteral("No matching files"), this);
    message->setObjectName(QStringLiteral("vandrel.workingCopy.noMatches"));
    message->setForegroundRole(QPalette::PlaceholderText);
    clear_ = new QPushButton(QStringLiteral("Clear Filter"), this);
    clear_->setObjectName(QStringLiteral("vandrel.workingCopy.clearFilter"));
    clear_->setFlat(true);
    layout->addWidget(message, 1);
    layout->addWidget(clear_);
    connect(clear_, &QPushButton::clicked, this, &WorkingCopyNoMatchesCell::clearFilter);
}

// ---- outline ----

namespace {

// A button of a row's cell widget as an element of that row: a cell widget sits on the viewport, where
// the view's own elements never reach it. Its press is the button's click.
AccessibleElement buttonElement(QPushButton& button, QWidget& viewport) {
    // The element may outlive the button, since cells are replaced when the model resets, so
    // button and viewport are held weakly. Name and enabled state are copied now; the rectangle is
    // worked out on each request and is empty once either widget is gone.
    const QPointer<QPushButton> held(&button);
    const QPointer<QWidget> area(&viewport);
    return AccessibleElement{
        .role = QAccessible::Button,
        .name = button.text(),
        .description = button.toolTip(),
        .enabled = button.isEnabled(),
        .rect = [held,
                 area] { return held && area ? QRect(held->mapTo(area, QPoint()), held->size()) : QRect(); },
        .actions = {AccessibleAction{.name = QAccessibleActionInterface::pressAction(),
                                     .enabled = button.isEnabled(),
                                     .trigger = [held] {
                                         // Asked again at the press, as the button may have been
                                         // disabled or deleted since the element was made.
                                         if (held && held->isEnabled()) {
                                             held->click();
                                         }
                                     }}}};
}

// A label of a row's cell widget as an element of that row, for the same reason.
AccessibleElement labelElement(QLabel& label, QWidget& viewport) {
    // The text is a copy from this moment, while the rectangle is computed when asked for and so
    // follows scrolling.
    const QPointer<QLabel> held(&label);
    const QPointer<QWidget> area(&viewport);
    return AccessibleElement{.role = QAccessible::StaticText, .name = label.text(), .rect = [held, area] {
                                 return held && area ? QRect(held->mapTo(area, QPoint()), held->size())
                                                     : QRect();
                             }};
}

} // namespace

// The order of the body matters: followStore writes heights to the delegate and a tree to the
// model, so both exist and are attached before the first call, which comes last and fills the
// view.
WorkingCopyOutline::WorkingCopyOutline(std::shared_ptr<RepositoryStore> store, QWidget* parent)
    : KeyboardCurrentTreeView(parent), store_(std::move(store)) {
    setObjectName(QStringLiteral("vandrel.workingCopy.files"));
    setAccessibleName(QStringLiteral("Working copy files"));
    // The section headers' texts and buttons, and the no-matches row's button, are elements of their rows:
    // a screen reader reads a row that has elements by them, so the title comes first.
    addItemAccessibility(this, [this](const QModelIndex& index) {
        AccessibleItem item;
        QWidget* cell = indexWidget(index);
        std::vector<QPushButton*> buttons;
        if (auto* section = qobject_cast<WorkingCopySectionCell*>(cell)) {
            for (QLabel* label : {section->titleLabel(), section->countLabel()}) {
                if (!label->text().isEmpty()) {
                    item.children.push_back(labelElement(*label, *viewport()));
                }
            }
            buttons = {section->discardButton(), section->actionButton()};
        } else if (auto* noMatches = qobject_cast<WorkingCopyNoMatchesCell*>(cell)) {
            buttons = {noMatches->clearButton()};
        }
        for (QPushButton* button : buttons) {
            // isHidden looks at the button's own flag, not at whether its ancestors are on screen.
            // Buttons therefore stay listed while the whole outline is hidden, and an unused
            // discard button is left out.
            if (!button->isHidden()) {
                item.children.push_back(buttonElement(*button, *viewport()));
            }
        }
        return item;
    });
    setHeaderHidden(true);
    // The section rows are taller than the others.
    setUniformRowHeights(false);
    setRootIsDecorated(false);
    setIndentation(14);
    // The double-click handler below toggles folders itself to honour modifier keys. With Qt's own
    // expansion on as well, one double click would toggle a folder twice.
    setExpandsOnDoubleClick(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    model_ = new WorkingCopyFileModel(this);
    delegate_ = new WorkingCopyFileDelegate(this);
    setModel(model_);
    setItemDelegate(delegate_);
    // The rows' delegate draws the hover of the row under the pointer.
    NativeInteractiveRowView::trackHover(this);
    // A file row offers the copies of its own path, whatever else is selected.
    addItemAccessibleActions(this, [this](const QModelIndex& index) {
        const Item* item = WorkingCopyFileModel::itemOf(index);
        if (item == nullptr || !item->isFile()) {
            return AccessibleActionList{};
        }
        return FileCopyActions::accessibilityActions(
            FileCopyTarget::make(item->identity().path, store_->snapshot().repositoryURL.path()));
    });
    // The selection must move to the folder before the collapse is remembered. Saving it first
    // could bring followStore in while a file inside is still selected, and applyStoreSelection
    // would open the folder again to show that file.
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        collapsingFolder(index);
        rememberExpansion(index, false);
    });
    connect(this, &QTreeView::expanded, this,
            [this](const QModelIndex& index) { rememberExpansion(index, true); });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        const Item* item = WorkingCopyFileModel::itemOf(index);
        if (item != nullptr && item->isDirectory() &&
            (QApplication::keyboardModifiers() &
             (Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier)) == 0) {
            // The wanted state is read before anything changes, because the subtree call below
            // applies the same state to all folders underneath. Shift, Control and Meta are shut
            // out above as they belong to selecting.
            const bool expand = !isExpanded(index);
            if (QApplication::keyboardModifiers().testFlag(Qt::AltModifier)) {
                // Under the flag the signals of each folder in the subtree neither touch the
                // selection nor write to the store. setSubtreeExpanded keeps collapsed_ up to
                // date, and the whole set is saved once at the end.
                updating_ = true;
                setSubtreeExpanded(index, expand);
                updating_ = false;
                applyStoreSelection();
                store_->setCollapsedDirectories(collapsed_);
            } else {
                setExpanded(index, expand);
            }
        }
    });
    // One slot serves all four signals: followStore finds out what changed by comparing, so it may
    // be called at any time and more often than needed.
    for (auto signal : {&RepositoryStore::snapshotChanged, &RepositoryStore::selectionChanged,
                        &RepositoryStore::activityChanged, &RepositoryStore::settingsChanged}) {
        connect(store_.get(), signal, this, &WorkingCopyOutline::followStore);
    }
    // A change of the window's density reaches the rows at once, not with the next change of the store.
    if (const VandrelTheme* theme = VandrelTheme::of(this)) {
        connect(theme, &VandrelTheme::changed, this, [this, theme] {
            // The theme reports other changes too; those that leave the density alone need no pass
            // through the store. Without an input there are no rows yet to resize.
            if (input_ && input_->density != theme->density()) {
                followStore();
            }
        });
    }
    if (store_) {
        // Takes the request number as already served, so that opening the outline does not pull
        // the keyboard over for a request made earlier.
        servedFileFocusRequest_ = store_->conflictFileFocusRequest();
    }
    followStore();
}

WorkingCopyOutline::~WorkingCopyOutline() = default;

WorkingCopyOutline::Input WorkingCopyOutline::captureInput() const {
    // Gathers by value all that decides how the rows look, so that followStore can compare two
    // moments. Without a theme the density counts as comfortable, and showsChanges needs both a
    // loaded status and at least one change.
    const RepositoryStore& store = *store_;
    const WorkingCopyFileListState state = store.effectiveFileListState();
    const VandrelTheme* theme = VandrelTheme::of(this);
    return Input{.revision = store.workingCopyFilterRevision(),
                 .filesRevision = store.workingCopyFilesRevision(),
                 .queryRevision = store.filterQueryRevision(),
                 .isFiltering = !store.fileFilterQuery().empty(),
                 .mode = state.mode,
                 .collapsed = state.collapsedDirectories,
                 .showsChanges =
                     store.snapshot().isStatusLoaded() && !store.snapshot().status.changes.empty(),
                 .density = theme != nullptr ? theme->density() : VandrelDensity::comfortable,
                 .lead = store.selectedChange()};
}

bool WorkingCopyOutline::isCurrent() const {
    // True while the rows on screen belong to the store's present filter revision. Rows drawn at
    // revision 7 are out of date as soon as the store says 8, and stay so until followStore has
    // run; before the first run the answer is false.
    return input_ && input_->revision == store_->workingCopyFilterRevision();
}

bool WorkingCopyOutline::showsFiles(std::uint64_t filesRevision, std::uint64_t filterRevision) const {
    // Both numbers must equal those of the last pass, as the list of files and the filter are
    // counted separately.
    return input_ && input_->filesRevision == filesRevision && input_->revision == filterRevision;
}

int WorkingCopyOutline::rowHeightFor(const Input& input) const {
    // List rows hold two lines and are 38 high at either density; the density decides between 26
    // and 32 in tree mode alone.
    if (input.mode == WorkingCopyFileListMode::list) {
        return 38;
    }
    return input.density == VandrelDensity::compact ? 26 : 32;
}

QModelIndex WorkingCopyOutline::indexOf(const Identity& identity) const {
    // Identities outlast a rebuild while indexes and items do not, so what has to be remembered is
    // kept as an identity and looked up here when needed. Callers test the index, since the row
    // may no longer be listed.
    return model_->indexOf(model_->tree().item(identity));
}

bool WorkingCopyOutline::isShown(const QModelIndex& index) const {
    // Shown means that no folder or section above is collapsed; the row may still be scrolled out
    // of view or be collapsed itself. An invalid index has no parents and ends as false.
    for (QModelIndex above = index.parent(); above.isValid(); above = above.parent()) {
        if (!isExpanded(above)) {
            return false;
        }
    }
    return index.isValid();
}

void WorkingCopyOutline::followStore() {
    if (!store_) {
        return;
    }
    // input_ is replaced further down, so the previous one is copied first: every comparison in
    // this method is between old and input.
    const Input input = captureInput();
    const std::optional<Input> old = input_;
    const auto& receipt = store_->workingCopyDirectoryRevealReceipt();
    std::optional<WorkingCopyDirectoryRevealReceipt> actOn;
    // A receipt is acted on once, and not on the first pass, where it tells of something that
    // happened before the outline existed. It is marked as consumed below in either case, so it
    // cannot fire on a later pass.
    if (old && receipt && receipt != consumedReceipt_) {
        actOn = receipt;
    }
    consumedReceipt_ = receipt;

    // These four alter which rows there are or how they are arranged. Collapsed folders, density
    // and lead are left out on purpose: they are applied to the existing rows further down.
    const bool rebuild = !old || old->filesRevision != input.filesRevision ||
                         old->queryRevision != input.queryRevision || old->mode != input.mode ||
                         old->showsChanges != input.showsChanges;
    const bool densityChanged = !old || old->density != input.density;
    const WorkingCopyFiles& filtered = store_->filteredWorkingCopyFiles();
    const bool available = store_->isWorkingCopyActionAvailable();
    // Stage and unstage go by the filtered lists, so a header is disabled when the filter leaves
    // its side empty even though the side has files.
    const HeaderState header{.canStage = available && !filtered.unstaged.empty(),
                             .canUnstage = available && !filtered.staged.empty(),
                             .canDiscard = store_->canDiscardAllTrackedUnstagedChanges()};
    headerState_ = header;
    input_ = input;
    // The delegate needs its new sizes before the rebuild, which lays the rows out at once and
    // measures them through sizeHint.
    delegate_->setRowHeight(rowHeightFor(input));
    delegate_->setSectionHeight(input.density == VandrelDensity::compact ? 49 : 53);
    delegate_->setTreeMode(input.mode == WorkingCopyFileListMode::tree);
    delegate_->setCompact(input.density == VandrelDensity::compact);
    if (input.mode == WorkingCopyFileListMode::tree) {
        // The folders' rows draw the style's folder symbol.
        ImageFormatsAhead::request();
    }

    if (rebuild) {
        // Keep the row at the top where it was, unless a new query starts at the top or the filter ends.
        const std::optional<Anchor> anchor = captureAnchor();
        const bool filterEnded = !input.isFiltering && old && old->isFiltering;
        const bool newQuery = input.isFiltering && (!old || old->queryRevision != input.queryRevision);
        // Taken when filtering starts and not with later keystrokes: typing "a" and then "ab"
        // keeps the position the full list had before "a". It relies on the anchor being captured
        // above, before the tree is replaced.
        if (input.isFiltering && !(old && old->isFiltering)) {
            unfilteredAnchor_ = anchor;
            selectedDuringFilter_ = false;
        }
        updating_ = true;
        // The present tree is passed in so that the new one can tell whether its structure
        // differs. If it does not, the model is updated without a reset, and header cells,
        // expansion and selection stay in place.
        auto tree =
            std::make_unique<WorkingCopyFileTree>(filtered, input.mode == WorkingCopyFileListMode::tree,
                                                  input.showsChanges, input.isFiltering, &model_->tree());
        const bool reset = !model_->hasTree() || tree->structureChanged() || (old && old->mode != input.mode);
        const bool collapsedChanged = input.collapsed != collapsed_;
        collapsed_ = input.collapsed;
        const WorkingCopyFiles& whole = store_->workingCopyFiles();
        model_->setTree(std::move(tree), input.isFiltering,
                        {.staged = static_cast<std::int64_t>(whole.staged.size()),
                         .unstaged = static_cast<std::int64_t>(whole.unstaged.size())},
                        true, reset);
        // A model reset makes the view drop its index widgets and expanded rows, so both are put
        // back before the selection is applied. Without a reset, expansion needs work just when
        // the set of collapsed folders changed.
        if (reset) {
            installCells();
            applyExpansion();
        } else if (collapsedChanged) {
            applyExpansion();
        }
        applyStoreSelection();
        if (filterEnded) {
            // Back to the rows chosen while filtering, else to where the list stood before it.
            const QModelIndex active =
                selectedDuringFilter_ && activeIdentity_ ? indexOf(*activeIdentity_) : QModelIndex();
            if (active.isValid() && isShown(active)) {
                // scrollTo needs the positions of the new rows, so the pending layout is carried
                // out first.
                executeDelayedItemsLayout();
                scrollTo(active);
            } else {
                restoreAnchor(unfilteredAnchor_);
            }
            unfilteredAnchor_.reset();
            selectedDuringFilter_ = false;
        } else if (newQuery) {
            verticalScrollBar()->setValue(0);
        } else {
            restoreAnchor(anchor);
        }
        // Laid out now rather than when the view's own timer comes: the frame that first draws these rows
        // also draws the scroll bar they need, and the section rows at the width it leaves them.
        executeDelayedItemsLayout();
        updating_ = false;
    } else if (input.collapsed != collapsed_) {
        // The rows stay, and just their expansion is brought in line. The selection follows
        // because applyStoreSelection opens the folders above selected rows.
        updating_ = true;
        collapsed_ = input.collapsed;
        applyExpansion();
        applyStoreSelection();
        updating_ = false;
    } else {
        applyStoreSelection();
    }
    if (densityChanged) {
        scheduleDelayedItemsLayout();
    }
    // Runs on each pass, since the buttons can become enabled or disabled with the store's
    // activity while the rows stay the same.
    configureCells();

    // After a saved resolution the keyboard comes to the row the selection moved on to.
    if (store_->conflictFileFocusRequest() != servedFileFocusRequest_) {
        servedFileFocusRequest_ = store_->conflictFileFocusRequest();
        requestFileFocus();
    }

    // A lead chosen elsewhere is scrolled to while the outline has the keyboard.
    if (input.lead && !(old && old->lead == input.lead) && lastNativeLead_ != input.lead && hasFocus()) {
        // Not reached for the lead pushSelection noted last, so choosing a row by hand does not
        // make the list jump. If the lead is not listed, the pass goes on to the folder reveal
        // below.
        const QModelIndex lead = indexOf(Identity::file(*input.lead));
        if (lead.isValid()) {
            scrollTo(lead);
            return;
        }
    }
    // The folder is scrolled to just while the store still accepts the revision, folder and
    // selection the receipt was made for, and while the outline has the keyboard.
    if (actOn && hasFocus() &&
        store_->canApplyNativeSelection(actOn->revision, actOn->directory, actOn->selectionRevision)) {
        const QModelIndex folder = indexOf(Identity::directory(actOn->directory));
        if (folder.isValid() && isShown(folder)) {
            scrollTo(folder);
        }
    }
}

std::optional<WorkingCopyOutline::Anchor> WorkingCopyOutline::captureAnchor() const {
    // The row under the viewport's top left corner is the anchor, and offset tells how much of it
    // is scrolled away: a row whose top lies at -10 has offset 10. An empty list has no such row
    // and gives no anchor.
    const QModelIndex top = indexAt(QPoint(1, 1));
    const Item* item = WorkingCopyFileModel::itemOf(top);
    if (item == nullptr) {
        return std::nullopt;
    }
    Anchor anchor{.identity = item->identity(), .offset = -visualRect(top).top()};
    for (const Item* above = item->parent; above != nullptr; above = above->parent) {
        anchor.parents.push_back(above->identity());
    }
    // Searches depth first, so for a folder or section it finds the file nearest its top. That
    // file can stand in when the folder row itself vanishes, as on a change from tree to list.
    const std::function<const Item*(const Item&)> firstFile = [&](const Item& row) -> const Item* {
        if (row.isFile()) {
            return &row;
        }
        for (const auto& child : row.children) {
            if (const Item* found = firstFile(*child)) {
                return found;
            }
        }
        return nullptr;
    };
    if (const Item* file = firstFile(*item)) {
        anchor.firstFile = file->identity();
    }
    return anchor;
}

void WorkingCopyOutline::restoreAnchor(const std::optional<Anchor>& anchor) {
    if (!anchor) {
        return;
    }
    // The row itself, else the first file it held, else the nearest of its folders and sections that is
    // still listed: in the tree as it is now, then as it was.
    std::vector<Identity> candidates{anchor->identity};
    if (anchor->firstFile) {
        candidates.push_back(*anchor->firstFile);
    }
    // The file may now sit under other folders than before, so its present ancestors are tried
    // ahead of the remembered ones, nearest first in both cases.
    if (const Item* again = model_->tree().item(anchor->identity)) {
        for (const Item* above = again->parent; above != nullptr; above = above->parent) {
            candidates.push_back(above->identity());
        }
    }
    candidates.insert(candidates.end(), anchor->parents.begin(), anchor->parents.end());
    for (const Identity& candidate : candidates) {
        const QModelIndex index = indexOf(candidate);
        if (!index.isValid() || !isShown(index)) {
            continue;
        }
        // The rows' positions are those of the tree as it is now.
        executeDelayedItemsLayout();
        const int height = visualRect(index).height();
        // The offset was measured in the old row and may not fit the one found. An offset of 40
        // from a section 53 high becomes 31 in a row 32 high, so at least one pixel of the row
        // stays visible.
        const int offset = std::clamp(anchor->offset, 0, std::max(0, height - 1));
        // visualRect counts from the viewport, so the scroll value is added to get the place in
        // the whole list: a row at 120 with the bar at 300 and offset 10 gives 430. This holds
        // because the view scrolls by pixel.
        verticalScrollBar()->setValue(visualRect(index).top() + verticalScrollBar()->value() + offset);
        return;
    }
}

void WorkingCopyOutline::retireFileFocusLease() {
    // Raising the number makes a timer that is still pending stand down, since it carries the
    // number it was started with.
    ++fileFocusTask_;
    if (fileFocusLease_) {
        fileFocusLease_->retire();
        fileFocusLease_.reset();
    }
}

void WorkingCopyOutline::requestFileFocus() {
    // Served once the views have followed the store: a click or key press before then keeps the
    // keyboard where the user put it.
    retireFileFocusLease();
    fileFocusLease_ = std::make_unique<NativeDeferredFocusLease>(this);
    QTimer::singleShot(0, this, [this, task = fileFocusTask_] {
        // Equal numbers also prove that the lease exists: each retirement raises the number as it
        // drops the lease, so a timer that passes this test can use the pointer.
        if (task != fileFocusTask_) {
            return;
        }
        if (fileFocusLease_->isStillValid(this)) {
            setFocus(Qt::OtherFocusReason);
        }
        retireFileFocusLease();
    });
}

void WorkingCopyOutline::installCells() {
    // Called after a model reset, when the earlier cells are gone from the view. The pointers are
    // cleared first, so a side without a section in the new tree leaves null and configureCells
    // skips it.
    stagedCell_ = nullptr;
    unstagedCell_ = nullptr;
    for (const auto& root : model_->tree().roots()) {
        auto* cell = new WorkingCopySectionCell(root->staged(), viewport());
        const bool staged = root->staged();
        // A button pressed for rows of an earlier filter does nothing.
        connect(cell, &WorkingCopySectionCell::actionTriggered, this, [this, staged] {
            if (isCurrent()) {
                staged ? store_->unstageFilteredChanges() : store_->stageFilteredChanges();
            }
        });
        connect(cell, &WorkingCopySectionCell::discardTriggered, this, [this] {
            if (isCurrent()) {
                store_->discardAllTrackedUnstagedChanges();
            }
        });
        setIndexWidget(model_->indexOf(root.get()), cell);
        (staged ? stagedCell_ : unstagedCell_) = cell;
        for (const auto& child : root->children) {
            // The cell with the clear button is for a filter without matches. Placeholders outside
            // filtering get no widget, and the delegate draws their title.
            if (child->isPlaceholder() && model_->isFiltering()) {
                auto* noMatches = new WorkingCopyNoMatchesCell(viewport());
                connect(noMatches, &WorkingCopyNoMatchesCell::clearFilter, this,
                        [this] { store_->setWorkingCopyFilterText(""); });
                setIndexWidget(model_->indexOf(child.get()), noMatches);
            }
        }
    }
}

// Fills the headers from the model's count and the state followStore has just stored, so it has to
// run after both are up to date. The discard button is offered for the unstaged side when no
// filter is on.
void WorkingCopyOutline::configureCells() {
    if (!input_) {
        return;
    }
    for (const auto& root : model_->tree().roots()) {
        WorkingCopySectionCell* cell = root->staged() ? stagedCell_ : unstagedCell_;
        if (cell == nullptr) {
            continue;
        }
        const bool staged = root->staged();
        WorkingCopySectionCell::Configuration configuration{
            .count = model_->data(model_->indexOf(root.get()), WorkingCopyFileModel::countTextRole)
                         .toString()
                         .toStdString(),
            .actionTitle = input_->isFiltering ? workingCopyMatchingActionTitle(staged, root->count)
                           : staged            ? std::string("Unstage All")
                                               : std::string("Stage All"),
            .actionEnabled = headerState_ && (staged ? headerState_->canUnstage : headerState_->canStage),
            .discardVisible = !staged && !input_->isFiltering,
            .discardEnabled = headerState_ && headerState_->canDiscard,
            .isFiltering = input_->isFiltering};
        cell->configure(configuration);
    }
}

void WorkingCopyOutline::applyExpansion() {
    std::unordered_set<const Item*> collapsedRows;
    // Identities are turned into rows up front, so the walk below needs one set lookup per folder.
    // A folder that is not listed now, for instance filtered out, is passed over but stays in
    // collapsed_ for when it returns.
    for (const WorkingCopyDirectoryID& folder : collapsed_) {
        if (const Item* row = model_->tree().item(Identity::directory(folder))) {
            collapsedRows.insert(row);
        }
    }
    // The old value is put back instead of false, because followStore calls this with the flag
    // already set and still has work to do under it.
    const bool wasUpdating = updating_;
    updating_ = true;
    const std::function<void(const Item&)> visit = [&](const Item& row) {
        if (row.children.empty()) {
            return;
        }
        const QModelIndex index = model_->indexOf(&row);
        // The walk ends at a collapsed folder, so the folders inside it are not opened either.
        if (row.isDirectory() && collapsedRows.contains(&row)) {
            setExpanded(index, false);
            return;
        }
        setExpanded(index, true);
        for (const auto& child : row.children) {
            visit(*child);
        }
    };
    for (const auto& root : model_->tree().roots()) {
        visit(*root);
    }
    updating_ = wasUpdating;
}

QModelIndexList WorkingCopyOutline::selectedRowsInOrder() const {
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    if (selected.size() <= 1) {
        return selected;
    }
    // The rows in display order: one walk of the tree instead of a row lookup per selected row.
    std::unordered_set<const void*> chosen;
    for (const QModelIndex& index : selected) {
        // The model keeps the item's address as an index's internal pointer, so selected indexes
        // and tree items can be compared directly.
        chosen.insert(index.internalPointer());
    }
    QModelIndexList rows;
    const std::function<void(const Item&)> visit = [&](const Item& row) {
        if (chosen.contains(&row)) {
            rows.push_back(model_->indexOf(&row));
        }
        for (const auto& child : row.children) {
            visit(*child);
        }
    };
    for (const auto& root : model_->tree().roots()) {
        visit(*root);
    }
    return rows;
}

// Replaces the whole selection in one step, so Qt reports a single change, and an empty list
// clears it. The callers set updating_ around it and push to the store themselves where that is
// wanted.
void WorkingCopyOutline::selectRows(const QModelIndexList& rows) {
    QItemSelection selection;
    for (const QModelIndex& row : rows) {
        selection.select(row, row);
    }
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void WorkingCopyOutline::applyStoreSelection() {
    // The store's selection comes in three forms: one folder, a mix of files and folders, or, with
    // no browser context, files alone. Each becomes a list of identities that are then looked up
    // in the present tree; those not listed are skipped.
    std::vector<Identity> targets;
    const auto& context = store_->workingCopyBrowserContext();
    if (context) {
        if (const WorkingCopyDirectoryID* folder = context->directory()) {
            targets.push_back(Identity::directory(*folder));
        } else if (const auto* mixed = std::get_if<WorkingCopyBrowserContext::Mixed>(&context->value)) {
            for (const ChangeSelection& file : mixed->files) {
                targets.push_back(Identity::file(file));
            }
            for (const WorkingCopyDirectoryID& folder : mixed->directories) {
                targets.push_back(Identity::directory(folder));
            }
        }
    } else {
        for (const ChangeSelection& file : store_->workingCopySelections()) {
            targets.push_back(Identity::file(file));
        }
    }
    const bool wasUpdating = updating_;
    updating_ = true;
    QModelIndexList rows;
    std::unordered_set<const void*> wanted;
    for (const Identity& target : targets) {
        const Item* item = model_->tree().item(target);
        if (item == nullptr) {
            continue;
        }
        std::vector<const Item*> ancestors;
        for (const Item* above = item->parent; above != nullptr; above = above->parent) {
            ancestors.push_back(above);
        }
        // Ancestors are opened from the section inwards, so a selected row is revealed even inside
        // a remembered collapsed folder. collapsed_ does not change, because rememberExpansion
        // returns while updating_ is set.
        for (auto above = ancestors.rbegin(); above != ancestors.rend(); ++above) {
            const QModelIndex index = model_->indexOf(*above);
            if (!isExpanded(index)) {
                setExpanded(index, true);
            }
        }
        const QModelIndex index = model_->indexOf(item);
        // The set drops a second target that leads to the same row, and is compared below with
        // what the view has selected.
        if (wanted.insert(item).second) {
            rows.push_back(index);
        }
    }
    std::unordered_set<const void*> current;
    for (const QModelIndex& index : selectionModel()->selectedIndexes()) {
        current.insert(index.internalPointer());
    }
    // The order of the rows does not matter here. If the same rows are selected already the view
    // is left alone, which spares a clear and reselect on every signal of the store.
    if (current != wanted) {
        selectRows(rows);
    }
    const auto& lead = store_->selectedChange();
    if (lead) {
        const QModelIndex index = indexOf(Identity::file(*lead));
        if (index.isValid()) {
            // NoUpdate moves the keyboard's row to the lead without touching the selection that
            // was just applied.
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        }
        activeIdentity_ = Identity::file(*lead);
    } else if (context && context->directory() != nullptr) {
        activeIdentity_ = Identity::directory(*context->directory());
    } else if (activeIdentity_ &&
               std::find(targets.begin(), targets.end(), *activeIdentity_) == targets.end()) {
        // Reached without a lead or a single folder, when the remembered row is not among the
        // targets. The first target takes its place, or nothing if there is none.
        activeIdentity_ = targets.empty() ? std::nullopt : std::optional(targets.front());
    }
    updating_ = wasUpdating;
}

void WorkingCopyOutline::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QTreeView::selectionChanged(selected, deselected);
    // Changes made under the flag come from the store or are pushed by their caller, so sending
    // them from here would echo or double them.
    if (updating_) {
        return;
    }
    // Tells the mouse and key handlers that this change has been pushed already, so that they do
    // not push it again.
    selectionChangedDuringInput_ = true;
    pushSelection(isHandlingInput_, std::nullopt);
}

void WorkingCopyOutline::pushSelection(bool userInitiated, const std::optional<ChangeSelection>& givenLead) {
    // Rows of an older revision may name files the store no longer lists, so nothing is sent until
    // followStore has caught up; its reading of the store then wins.
    if (updating_ || !isCurrent()) {
        return;
    }
    if (userInitiated && input_->isFiltering) {
        // Remembered for the end of the filter: followStore then scrolls to the chosen row instead
        // of back to the position from before filtering.
        selectedDuringFilter_ = true;
    }
    const QModelIndexList rows = selectedRowsInOrder();
    std::unordered_set<ChangeSelection> files;
    std::unordered_set<WorkingCopyDirectoryID> folders;
    std::unordered_set<const void*> selected;
    for (const QModelIndex& row : rows) {
        const Item* item = WorkingCopyFileModel::itemOf(row);
        selected.insert(item);
        if (item->isFile()) {
            files.insert(item->identity().changeSelection());
        } else if (item->isDirectory()) {
            folders.insert(item->identity().directoryID());
        }
    }
    // During a mouse press the active row is the one at the pointer's height, looked up at x = 1
    // so that indentation does not matter; otherwise it is the current row. It counts just while
    // selected, so a Control click that deselects a row leaves none active.
    const QModelIndex active = mouseRow_ ? indexAt(QPoint(1, *mouseRow_)) : currentIndex();
    const Item* activeItem = selected.contains(WorkingCopyFileModel::itemOf(active))
                                 ? WorkingCopyFileModel::itemOf(active)
                                 : nullptr;
    activeIdentity_ = activeItem != nullptr ? std::optional(activeItem->identity()) : std::nullopt;
    // One folder alone is sent as a directory context, several folders or folders with files as a
    // mixed one, and files alone as a plain selection with a lead. A folder "src" with the file
    // "README" is thus mixed.
    if (folders.size() == 1 && files.empty()) {
        store_->setWorkingCopyBrowserContext(
            WorkingCopyBrowserContext{WorkingCopyBrowserContext::Directory{*folders.begin()}}, userInitiated);
    } else if (!folders.empty()) {
        store_->setWorkingCopyBrowserContext(WorkingCopyBrowserContext{WorkingCopyBrowserContext::Mixed{
                                                 .files = files, .directories = folders}},
                                             userInitiated);
    } else {
        std::optional<ChangeSelection> lead;
        // A lead handed in, as selectAll does, wins if it is among the selected files. Next comes
        // the active row if it is a file; otherwise none is passed.
        if (givenLead && files.contains(*givenLead)) {
            lead = givenLead;
        } else if (activeItem != nullptr && activeItem->isFile()) {
            lead = activeItem->identity().changeSelection();
        }
        const bool unchanged = store_->workingCopySelections() == files && store_->selectedChange() == lead;
        store_->setWorkingCopySelection(files, lead);
        // A click or key that ends on the same files and lead would otherwise leave the store with
        // nothing new, so the lead is chosen once more explicitly.
        if (userInitiated && unchanged && store_->selectedChange()) {
            store_->setChangeSelection(*store_->selectedChange());
        }
        // Read back from the store after the call, so that the outline's active row agrees with
        // the lead the store holds now and not with the one that was passed.
        activeIdentity_ = store_->selectedChange() ? std::optional(Identity::file(*store_->selectedChange()))
                                                   : std::nullopt;
    }
    lastNativeLead_ = store_->selectedChange();
}

void WorkingCopyOutline::rememberExpansion(const QModelIndex& index, bool expanded) {
    const Item* item = WorkingCopyFileModel::itemOf(index);
    if (item == nullptr) {
        return;
    }
    if (item->isSection() && !expanded) {
        // Sections always show their rows.
        const bool wasUpdating = updating_;
        // The section is opened again from inside its own collapse signal. With the flag set, the
        // expand signal this causes ends at the next test, and the earlier value is put back for a
        // caller that was already updating.
        updating_ = true;
        setExpanded(index, true);
        updating_ = wasUpdating;
        return;
    }
    if (updating_ || !item->isDirectory() || !input_) {
        return;
    }
    if (expanded) {
        // Expanding removes every id directoryIDs gives for the row, while collapsing adds the
        // row's own id alone. One id left behind could make applyExpansion close the row again.
        for (const WorkingCopyDirectoryID& folder : model_->tree().directoryIDs(*item)) {
            collapsed_.erase(folder);
        }
    } else {
        collapsed_.insert(item->identity().directoryID());
    }
    store_->setCollapsedDirectories(collapsed_);
}

// Moves the selection out of a folder that the user closes. With "src/a.cpp" and "README"
// selected, closing "src" leaves "README" and "src" selected; if nothing below the folder is
// selected, the selection is not touched.
void WorkingCopyOutline::collapsingFolder(const QModelIndex& index) {
    const Item* folder = WorkingCopyFileModel::itemOf(index);
    if (updating_ || folder == nullptr || !folder->isDirectory()) {
        return;
    }
    QModelIndexList keep;
    bool holdsSelection = false;
    for (const QModelIndex& row : selectedRowsInOrder()) {
        if (isBelow(WorkingCopyFileModel::itemOf(row), folder)) {
            holdsSelection = true;
        } else {
            keep.push_back(row);
        }
    }
    if (!holdsSelection) {
        return;
    }
    keep.push_back(index);
    if (activeIdentity_) {
        // If the active row is disappearing with the folder, the folder takes over. A remembered
        // row that is not in the tree gives a null item, which isBelow answers with false.
        if (const Item* active = model_->tree().item(*activeIdentity_); isBelow(active, folder)) {
            activeIdentity_ = folder->identity();
        }
    }
    updating_ = true;
    selectRows(keep);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    updating_ = false;
    // While mouseRow_ is set, pushSelection would take the active row from the pointer's height.
    // It is cleared for this one call, so that the folder just made current counts, and then
    // restored for the press still being handled.
    const std::optional<int> mouse = mouseRow_;
    mouseRow_.reset();
    pushSelection(true, std::nullopt);
    mouseRow_ = mouse;
}

// Changes the rows and collapsed_ but does not save. Callers set updating_ first and write the set
// to the store once afterwards. Opening goes from the outside in, closing from the inside out,
// with the folder itself last.
void WorkingCopyOutline::setSubtreeExpanded(const QModelIndex& index, bool expanded) {
    const Item* item = WorkingCopyFileModel::itemOf(index);
    if (item == nullptr || !item->isDirectory()) {
        return;
    }
    if (expanded) {
        for (const WorkingCopyDirectoryID& folder : model_->tree().directoryIDs(*item)) {
            collapsed_.erase(folder);
        }
        setExpanded(index, true);
    } else {
        collapsed_.insert(item->identity().directoryID());
    }
    for (const auto& child : item->children) {
        setSubtreeExpanded(model_->indexOf(child.get()), expanded);
    }
    if (!expanded) {
        setExpanded(index, false);
    }
}

void WorkingCopyOutline::selectAll() {
    if (!isCurrent()) {
        return;
    }
    // The store's lead is kept if it has one; otherwise the first file met becomes the lead. A
    // lead outside the collected rows is dropped by pushSelection.
    std::optional<ChangeSelection> lead = store_->selectedChange();
    QModelIndexList rows;
    const std::function<void(const Item&)> visit = [&](const Item& row) {
        if (row.isFile()) {
            rows.push_back(model_->indexOf(&row));
            if (!lead) {
                lead = row.identity().changeSelection();
            }
            return;
        }
        // Files in collapsed folders are not selected, as the user cannot see them. Folder rows
        // are not selected either, so the store receives a plain file selection that file actions
        // accept.
        if (!row.isSection() && !isExpanded(model_->indexOf(&row))) {
            return;
        }
        for (const auto& child : row.children) {
            visit(*child);
        }
    };
    for (const auto& root : model_->tree().roots()) {
        visit(*root);
    }
    // The flag holds back the automatic push from selectionChanged, which knows no lead; the
    // single push below passes it along.
    updating_ = true;
    selectRows(rows);
    updating_ = false;
    pushSelection(true, lead);
}

// ---- input ----

void WorkingCopyOutline::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    // The fill comes before the base class draws, so that text and symbols land on top of it. It
    // starts at 0 and not at the cell, covering the indentation, and takes the inactive colour in
    // a window that is not active.
    if (selectionModel() != nullptr && selectionModel()->isSelected(index)) {
        const QPalette::ColorGroup group =
            option.state.testFlag(QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
        painter->fillRect(QRect(0, option.rect.top(), viewport()->width(), option.rect.height()),
                          option.palette.brush(group, QPalette::Highlight));
    }
    QTreeView::drawRow(painter, option, index);
    const Item* item = WorkingCopyFileModel::itemOf(index);
    // The row is matched by identity, which still finds it after a rebuild while the menu is open.
    // A row that has become selected in the meantime needs no ring.
    if (contextIdentity_ && item != nullptr && item->identity() == *contextIdentity_ &&
        !(selectionModel() != nullptr && selectionModel()->isSelected(index))) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        QColor ring = option.palette.color(QPalette::Highlight);
        ring.setAlphaF(0.55F);
        painter->setPen(QPen(ring, 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(0, option.rect.top(), viewport()->width(), option.rect.height())
                                     .adjusted(1.5, 1.5, -1.5, -1.5),
                                 3, 3);
        painter->restore();
    }
    if (hasFocus() && index == currentIndex()) {
        paintKeyboardFrame(*painter, QRect(0, option.rect.top(), viewport()->width(), option.rect.height()),
                           option.palette,
                           selectionModel() != nullptr && selectionModel()->isSelected(index));
    }
}

void WorkingCopyOutline::focusInEvent(QFocusEvent* event) {
    KeyboardCurrentTreeView::focusInEvent(event);
    // The keyboard's ring spans the row, past the cell Qt repaints.
    viewport()->update();
}

void WorkingCopyOutline::focusOutEvent(QFocusEvent* event) {
    KeyboardCurrentTreeView::focusOutEvent(event);
    viewport()->update();
}

void WorkingCopyOutline::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        // The context menu acts on the clicked row without changing the selection.
        event->accept();
        return;
    }
    const QModelIndex clicked = indexAt(event->position().toPoint());
    // Set before the base class handles the press, because Qt reports the selection change from
    // inside that call and pushSelection reads the height then.
    mouseRow_ = event->position().toPoint().y();
    isHandlingInput_ = true;
    selectionChangedDuringInput_ = false;
    QTreeView::mousePressEvent(event);
    const Item* item = WorkingCopyFileModel::itemOf(clicked);
    // Pressing the row that is already the whole selection raises no selection change, so it is
    // pushed here to reach the store as a choice. Sections and placeholders are left out.
    if (!selectionChangedDuringInput_ && item != nullptr && (item->isFile() || item->isDirectory()) &&
        selectionModel()->isSelected(clicked)) {
        pushSelection(true, std::nullopt);
    }
    isHandlingInput_ = false;
    mouseRow_.reset();
}

void WorkingCopyOutline::keyPressEvent(QKeyEvent* event) {
    // The keypad modifier is left out of the count, so the keypad's Delete works like the main
    // one.
    const Qt::KeyboardModifiers counted =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (event->key() == Qt::Key_Space && counted == Qt::NoModifier) {
        handleSpace(event);
        return;
    }
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && counted == Qt::NoModifier) {
        event->accept();
        // The repeats of a held key are swallowed too, so that one press asks about moving to the
        // trash once.
        if (!event->isAutoRepeat()) {
            deleteFiles();
        }
        return;
    }
    isHandlingInput_ = true;
    selectionChangedDuringInput_ = false;
    mouseRow_.reset();
    QTreeView::keyPressEvent(event);
    static constexpr int navigation[] = {Qt::Key_Home,     Qt::Key_End, Qt::Key_PageUp,
                                         Qt::Key_PageDown, Qt::Key_Up,  Qt::Key_Down};
    // At the end of the list an arrow key changes nothing and Qt stays silent. The push makes the
    // key count as a choice all the same, like a click on a selected row.
    if (!selectionChangedDuringInput_ &&
        std::find(std::begin(navigation), std::end(navigation), event->key()) != std::end(navigation)) {
        pushSelection(true, std::nullopt);
    }
    isHandlingInput_ = false;
}

// Focus alone is not enough: an open menu or dialog, or a window in the background, also rules the
// outline out. handleSpace asks before it starts and again just before it acts.
bool WorkingCopyOutline::ownsKeyboard() const {
    const QWidget* top = window();
    return isVisible() && top != nullptr && top->isActiveWindow() && hasFocus() &&
           QApplication::activeModalWidget() == nullptr && QApplication::activePopupWidget() == nullptr;
}

std::optional<std::vector<ChangeSelection>>
WorkingCopyOutline::filteredNavigationOrder(const std::optional<WorkingCopyDirectoryID>& folder) const {
    // An order exists just for a current, filtered tree; elsewhere nothing is returned. It covers
    // the files the user can reach by moving down, so the contents of collapsed folders are left
    // out while sections are always entered.
    if (!input_ || !input_->isFiltering || input_->mode != WorkingCopyFileListMode::tree || !isCurrent()) {
        return std::nullopt;
    }
    return model_->tree().navigationOrder(
        folder, [this](const Item& row) { return row.isSection() || isExpanded(model_->indexOf(&row)); });
}

// Proves that the rows selected on screen are exactly the files the store's stamp describes, and
// returns them. With a and b selected but a, b and c in the stamp, nothing is returned, so an
// action cannot reach a file that is not visibly chosen. The reason for a refusal stays in
// lastProjectionFailure_.
std::optional<std::unordered_set<ChangeSelection>>
WorkingCopyOutline::projectNativeSelection(const WorkingCopyNativeSelectionStamp& stamp) {
    lastProjectionFailure_.reset();
    const auto fail = [this](WorkingCopyProjectionFailure failure) {
        lastProjectionFailure_ = failure;
        return std::nullopt;
    };
    if (isProjecting_ || !stamp.isActive || !stamp.allowsFileActions || !isCurrent()) {
        return fail(WorkingCopyProjectionFailure::outsideOwnedTable);
    }
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    if (rows.isEmpty()) {
        return fail(WorkingCopyProjectionFailure::emptySelection);
    }
    isProjecting_ = true;
    std::unordered_set<ChangeSelection> collected;
    for (const QModelIndex& row : rows) {
        const Item* item = WorkingCopyFileModel::itemOf(row);
        // Rows are keyed by their raw-byte path and side, the same object the tree holds for them.
        if (item == nullptr || !item->isFile() || model_->tree().item(item->identity()) != item ||
            !collected.insert(item->identity().changeSelection()).second) {
            isProjecting_ = false;
            return fail(WorkingCopyProjectionFailure::invalidIdentity);
        }
    }
    isProjecting_ = false;
    // The stamp was taken before the rows were read; comparing it with a fresh one shows whether
    // the store moved on in between.
    if (store_->workingCopySelectionStamp() != stamp) {
        return fail(WorkingCopyProjectionFailure::changedModel);
    }
    const bool matches = collected == stamp.selections && stamp.lead && collected.contains(*stamp.lead) &&
                         std::all_of(collected.begin(), collected.end(), [&](const ChangeSelection& change) {
                             return stamp.available.contains(change);
                         });
    if (!matches) {
        return fail(WorkingCopyProjectionFailure::differentSelections);
    }
    return collected;
}

// The counterpart of projectNativeSelection for a folder. It asks for the opposite stamp, with a
// directory but no files, lead or file actions, and for tree mode.
std::optional<WorkingCopyDirectoryID>
WorkingCopyOutline::projectNativeDirectory(const WorkingCopyNativeSelectionStamp& stamp) {
    lastProjectionFailure_.reset();
    const auto fail = [this](WorkingCopyProjectionFailure failure) {
        lastProjectionFailure_ = failure;
        return std::nullopt;
    };
    if (isProjecting_ || !stamp.isActive || stamp.allowsFileActions || !stamp.directory ||
        !stamp.selections.empty() || stamp.lead || !isCurrent() ||
        input_->mode != WorkingCopyFileListMode::tree) {
        return fail(WorkingCopyProjectionFailure::outsideOwnedTable);
    }
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    // Exactly one row must be selected; two rows are refused with the same reason as none.
    if (rows.size() != 1) {
        return fail(WorkingCopyProjectionFailure::emptySelection);
    }
    const Item* item = WorkingCopyFileModel::itemOf(rows.front());
    if (item == nullptr || !item->isDirectory() || model_->tree().item(item->identity()) != item ||
        !model_->tree().directoryIDs(*item).contains(*stamp.directory)) {
        // The row need not carry the stamp's folder as its main identity: it is enough that the
        // folder is among the ids directoryIDs gives for it.
        return fail(WorkingCopyProjectionFailure::invalidIdentity);
    }
    if (store_->workingCopySelectionStamp() != stamp) {
        return fail(WorkingCopyProjectionFailure::changedModel);
    }
    return stamp.directory;
}

void WorkingCopyOutline::handleSpace(QKeyEvent* event) {
    // The event is accepted whatever follows, so Space never reaches the view's own handling. The
    // early returns leave this first value in place, and later exits replace it with their own
    // outcome.
    lastSpaceDisposition_ = WorkingCopySpaceDisposition::outsideScope;
    event->accept();
    if (!ownsKeyboard()) {
        return;
    }
    const WorkingCopyNativeSelectionStamp stamp = store_->workingCopySelectionStamp();
    if (!stamp.isActive || (!stamp.allowsFileActions && !stamp.directory)) {
        return;
    }
    // Holding Space acts once.
    if (event->isAutoRepeat()) {
        lastSpaceDisposition_ = WorkingCopySpaceDisposition::repeatConsumed;
        return;
    }
    if (!stamp.directory) {
        const auto proven = projectNativeSelection(stamp);
        if (!proven) {
            lastSpaceDisposition_ = WorkingCopySpaceDisposition::rejectedProjection;
            return;
        }
        // Projecting takes several steps, so keyboard and stamp are checked once more right before
        // staging changes. The stamp goes along with the call as well.
        if (!ownsKeyboard() || store_->workingCopySelectionStamp() != stamp) {
            lastSpaceDisposition_ = WorkingCopySpaceDisposition::changedOwnership;
            return;
        }
        store_->toggleStagingForStamp(*proven, stamp, filteredNavigationOrder(std::nullopt));
        lastSpaceDisposition_ = WorkingCopySpaceDisposition::delivered;
        return;
    }
    const auto folder = projectNativeDirectory(stamp);
    if (!folder) {
        lastSpaceDisposition_ = WorkingCopySpaceDisposition::rejectedProjection;
        return;
    }
    if (!ownsKeyboard() || store_->workingCopySelectionStamp() != stamp) {
        lastSpaceDisposition_ = WorkingCopySpaceDisposition::changedOwnership;
        return;
    }
    // The order is limited to this folder, whereas the file case above passes the order of the
    // whole filtered tree.
    store_->changeStagingForStamp(*folder, stamp, filteredNavigationOrder(*folder));
    lastSpaceDisposition_ = WorkingCopySpaceDisposition::deliveredDirectory;
}

// Goes through the same proof as Space, so a selection that holds a folder or differs from the
// store's is refused. The store is then asked whether these files can be trashed before the
// request is made.
void WorkingCopyOutline::deleteFiles() {
    if (!isCurrent()) {
        return;
    }
    const auto proven = projectNativeSelection(store_->workingCopySelectionStamp());
    if (proven && store_->fileActionAvailability(*proven).canMoveToTrash) {
        store_->requestDestructiveFileAction(WorkingCopyFileAction::moveToTrash, *proven);
    }
}

bool WorkingCopyOutline::focusFilteredResults() {
    if (!input_ || !input_->isFiltering || window() == nullptr || !isCurrent()) {
        return false;
    }
    QModelIndex target;
    // The lead is preferred if its row is listed and not inside a collapsed folder; otherwise the
    // first reachable file is used. Without either the method returns false and the keyboard stays
    // where it is.
    if (store_->selectedChange()) {
        const QModelIndex lead = indexOf(Identity::file(*store_->selectedChange()));
        if (lead.isValid() && isShown(lead)) {
            target = lead;
        }
    }
    if (!target.isValid()) {
        const auto order = model_->tree().navigationOrder(std::nullopt, [this](const Item& row) {
            return row.isSection() || isExpanded(model_->indexOf(&row));
        });
        if (!order.empty()) {
            target = indexOf(Identity::file(order.front()));
        }
    }
    if (!target.isValid()) {
        return false;
    }
    setFocus(Qt::OtherFocusReason);
    // Selection and current row are set together under the flag and pushed once. The push counts
    // as the user's, so the row is remembered when the filter ends.
    updating_ = true;
    selectRows({target});
    selectionModel()->setCurrentIndex(target, QItemSelectionModel::NoUpdate);
    updating_ = false;
    pushSelection(true, std::nullopt);
    scrollTo(target);
    return true;
}

// ---- context menu ----

void WorkingCopyOutline::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = contextMenuForRow(indexAt(event->pos()), this);
    if (menu == nullptr) {
        return;
    }
    // The popup does not block, so nothing here can delete the menu afterwards; it goes away by
    // itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    if (event->reason() == QContextMenuEvent::Keyboard) {
        chooseFirstItemWhenShown(*menu);
    }
}

QMenu* WorkingCopyOutline::contextMenuForRow(const QModelIndex& index, QWidget* parent) {
    const Item* item = WorkingCopyFileModel::itemOf(index);
    // Sections, placeholders, empty space and rows of an older revision have no menu, and the
    // caller has to expect null.
    if (!isCurrent() || item == nullptr || !(item->isFile() || item->isDirectory())) {
        return nullptr;
    }
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("vandrel.workingCopy.contextMenu"));
    // The menu of a row outside the selection acts on that row alone: it is ringed while the menu is open,
    // so that the selected rows are not taken for the menu's.
    setContextIdentity(selectionModel()->isSelected(index) ? std::nullopt : std::optional(item->identity()));
    connect(menu, &QMenu::aboutToHide, this, [this] { setContextIdentity(std::nullopt); });
    if (item->isDirectory()) {
        fillFolderMenu(*menu, *item);
    } else {
        fillFileMenu(*menu, *item, selectionModel()->isSelected(index));
    }
    return menu;
}

void WorkingCopyOutline::setContextIdentity(std::optional<Identity> identity) {
    if (contextIdentity_ != identity) {
        contextIdentity_ = std::move(identity);
        viewport()->update();
    }
}

void WorkingCopyOutline::fillFileMenu(QMenu& menu, const Item& clicked, bool inside) {
    const std::uint64_t revision = input_->revision;
    std::shared_ptr<RepositoryStore> store = store_;
    // Wraps a menu entry so that it does nothing once the list has changed. A menu opened at
    // revision 12 is spent when the store reaches 13, as the clicked row may stand for something
    // else by then. The closure holds the store, not the outline.
    const auto guarded = [store, revision](std::function<void()> work) {
        return [store, revision, work = std::move(work)] {
            if (store->workingCopyFilterRevision() == revision) {
                work();
            }
        };
    };
    std::unordered_set<ChangeSelection> files;
    // A browser context means that the store's selection is a folder or a mix, even if no folder
    // row happens to be selected on screen.
    bool holdsFolders = store_->workingCopyBrowserContext().has_value();
    for (const QModelIndex& row : selectedRowsInOrder()) {
        const Item* selected = WorkingCopyFileModel::itemOf(row);
        holdsFolders = holdsFolders || selected->isDirectory();
        if (selected->isFile()) {
            files.insert(selected->identity().changeSelection());
        }
    }
    // A file may stay selected in the store while the filter hides its row. Acting on the visible
    // part alone would surprise, so that case blocks the file actions and takes precedence in the
    // reason shown.
    const auto& visible = store_->filteredWorkingCopyFiles().available;
    const bool filterHides =
        inside && std::any_of(store_->workingCopySelections().begin(), store_->workingCopySelections().end(),
                              [&](const ChangeSelection& change) { return !visible.contains(change); });
    const bool blocked = inside && (holdsFolders || filterHides);
    WorkingCopyFileActionAvailability availability;
    if (!inside) {
        // A click outside the selection acts on the clicked file alone, and the files gathered
        // above are dropped. Hidden or folder rows elsewhere in the selection then do not block
        // it.
        files = {clicked.identity().changeSelection()};
    }
    if (blocked) {
        availability.selectionCount = static_cast<std::int64_t>(files.size());
        availability.disabledReason = filterHides ? "The filter hides part of the selection."
                                                  : "Select only files to use file actions.";
    } else {
        availability = store_->fileActionAvailability(files);
    }
    const bool single = files.size() == 1 && !blocked;
    if (files.size() >= 2) {
        menu.addAction(qtText(std::to_string(files.size()) + " selected files"))->setEnabled(false);
    }
    const auto add = [&menu](const QString& title, bool enabled, std::function<void()> work) {
        QAction* action = menu.addAction(title);
        action->setEnabled(enabled);
        QObject::connect(action, &QAction::triggered, &menu, std::move(work));
        return action;
    };
    // The store is asked once more when the entry is chosen: what is allowed can change while the
    // menu is open without the filter revision changing.
    add(QStringLiteral("Stage"), availability.canStage, guarded([store, files] {
            if (store->fileActionAvailability(files).canStage) {
                store->applyFileAction(WorkingCopyFileAction::stage, files, true, std::nullopt, std::nullopt,
                                       std::nullopt);
            }
        }));
    add(QStringLiteral("Unstage"), availability.canUnstage, guarded([store, files] {
            if (store->fileActionAvailability(files).canUnstage) {
                store->applyFileAction(WorkingCopyFileAction::unstage, files, true, std::nullopt,
                                       std::nullopt, std::nullopt);
            }
        }));
    add(QStringLiteral("Stash Selected Files\u2026"), !blocked && store_->canBeginStash() && !files.empty(),
        guarded([store, files] { store->stashSelectedFiles(files); }));
    // Ignoring is offered for an untracked file on the unstaged side that is not in conflict, and
    // for one file at a time.
    const bool untracked = clicked.change && !clicked.staged() &&
                           clicked.change->worktreeStatus == GitDeltaStatus::untracked &&
                           !clicked.change->isConflict;
    // Copied out of the item because the entries run later, when a refresh may have replaced the
    // tree that owns it.
    const RepositoryPath clickedPath = clicked.identity().path;
    add(QStringLiteral("Ignore\u2026"),
        single && untracked && availability.canStage && !store_->subStores().ignore->isSaving(),
        guarded([store, clickedPath] { store->subStores().ignore->present(clickedPath); }));
    menu.addSeparator();
    add(QStringLiteral("Discard Changes\u2026"), availability.canDiscard, guarded([store, files] {
            store->requestDestructiveFileAction(WorkingCopyFileAction::discard, files);
        }));
    add(QStringLiteral("Move to Trash\u2026"), availability.canMoveToTrash, guarded([store, files] {
            store->requestDestructiveFileAction(WorkingCopyFileAction::moveToTrash, files);
        }));
    if (availability.disabledReason) {
        menu.addAction(literalTitle(*availability.disabledReason))->setEnabled(false);
    }
    menu.addSeparator();
    const std::string root = store_->snapshot().repositoryURL.path();
    // Joins the repository's folder and the file's relative path: "/work/app" and "src/a.cpp" give
    // "/work/app/src/a.cpp".
    const QString file = qtText(root) + QLatin1Char('/') + qtText(clicked.identity().path.text());
    add(QStringLiteral("Open"), single,
        guarded([file] { QDesktopServices::openUrl(QUrl::fromLocalFile(file)); }));
    if (!store_->externalTools().empty()) {
        QMenu* tools = menu.addMenu(QStringLiteral("Open with CLI Tool"));
        tools->setEnabled(single);
        // The path may not convert to a file address; the tool entries are then disabled, and the
        // action tests for it again before using it.
        const std::optional<FileURL> target = FileURL::fromPath(file.toStdString());
        for (const ExternalToolTemplate& tool : store_->externalTools()) {
            QAction* entry = tools->addAction(literalTitle(tool.name));
            entry->setEnabled(single && target.has_value());
            connect(entry, &QAction::triggered, &menu, [store, revision, target, tool] {
                if (store->workingCopyFilterRevision() == revision && target) {
                    store->openInExternalTool(*target, tool);
                }
            });
        }
    }
    // Opens the folder that holds the file by cutting the path at its last slash:
    // "/work/app/src/a.cpp" becomes "/work/app/src".
    add(QStringLiteral("Show in Files"), single, guarded([file] {
            QDesktopServices::openUrl(QUrl::fromLocalFile(file.left(file.lastIndexOf(QLatin1Char('/')))));
        }));
    menu.addSeparator();
    QMenu* copies = FileCopyActions::menu(FileCopyTarget::make(clicked.identity().path, root), &menu);
    for (QAction* copy : copies->actions()) {
        // The copy entries are placed directly in this menu. One that was already disabled stays
        // so, and the rest need a single, unblocked file.
        copy->setEnabled(copy->isEnabled() && single);
        menu.addAction(copy);
    }
}

void WorkingCopyOutline::fillFolderMenu(QMenu& menu, const Item& folder) {
    const std::uint64_t revision = input_->revision;
    std::shared_ptr<RepositoryStore> store = store_;
    // The files are read from the tree on display, so with a filter on they are the matching files
    // and not all of the folder's.
    const std::unordered_set<ChangeSelection> files = model_->tree().fileSelections(folder);
    const WorkingCopyFileActionAvailability availability = store_->fileActionAvailability(files);
    const auto count = static_cast<std::int64_t>(files.size());
    const bool staged = folder.staged();
    const std::string title = input_->isFiltering ? workingCopyMatchingActionTitle(staged, count)
                                                  : filesTitle(staged ? "Unstage" : "Stage", count);
    const WorkingCopyDirectoryID directory = folder.identity().directoryID();
    QAction* move = menu.addAction(qtText(title));
    move->setEnabled(staged ? availability.canUnstage : availability.canStage);
    connect(move, &QAction::triggered, &menu, [store, revision, files, directory, staged] {
        // Even at the same revision the folder must still hold exactly the files counted in the
        // entry's title; otherwise nothing is done. An empty folder has nothing to move either.
        if (store->workingCopyFilterRevision() != revision || files.empty() ||
            store->filteredChangeSelections(directory) != files) {
            return;
        }
        const WorkingCopyFileActionAvailability now = store->fileActionAvailability(files);
        if (!(staged ? now.canUnstage : now.canStage)) {
            return;
        }
        // The folder becomes the store's selection before the files move, and it is also passed to
        // the action, so the change is made on behalf of the folder and not of single files.
        store->setWorkingCopyBrowserContext(
            WorkingCopyBrowserContext{WorkingCopyBrowserContext::Directory{directory}}, true);
        store->applyFileAction(staged ? WorkingCopyFileAction::unstage : WorkingCopyFileAction::stage, files,
                               false, std::nullopt, directory, std::nullopt);
    });
    if (availability.disabledReason) {
        menu.addAction(literalTitle(*availability.disabledReason))->setEnabled(false);
    }
    menu.addSeparator();
    // Unlike the entries above, these change the outline itself, so it is held weakly. The folder
    // is captured by id and looked up when chosen, since its item may have been replaced.
    const auto subtree = [this, revision, directory](bool expand) {
        return [outline = QPointer<WorkingCopyOutline>(this), revision, directory, expand] {
            if (!outline || outline->store_->workingCopyFilterRevision() != revision) {
                return;
            }
            const QModelIndex index = outline->indexOf(Identity::directory(directory));
            if (!index.isValid()) {
                return;
            }
            // Called before updating_ is set, because collapsingFolder returns at once under the
            // flag. Without it a selected file inside would make applyStoreSelection below open
            // the folder again.
            if (!expand) {
                outline->collapsingFolder(index);
            }
            outline->updating_ = true;
            outline->setSubtreeExpanded(index, expand);
            outline->applyStoreSelection();
            outline->updating_ = false;
            outline->store_->setCollapsedDirectories(outline->collapsed_);
        };
    };
    connect(menu.addAction(QStringLiteral("Expand All")), &QAction::triggered, &menu, subtree(true));
    connect(menu.addAction(QStringLiteral("Collapse All")), &QAction::triggered, &menu, subtree(false));
}

} // namespace vandrel

#include "moc_WorkingCopyOutline.cpp"
