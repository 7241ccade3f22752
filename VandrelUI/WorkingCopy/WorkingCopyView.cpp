/*
 * Builds the working copy column (filter header, file outline with an empty-state overlay, commit
 * composer) and the summary pane for folder and mixed selections, and hands both out as factories.
 * Control and data run in a circle through the shared RepositoryStore: the header's controls write
 * the filter text and list mode to it, and its signals call refresh(), which reads the store again
 * and repaints the header and overlay. The same refresh() opens or closes the two sheets and arms
 * the observers that end a pending measurement once the rows are drawn. Widgets keep no state of
 * their own that the store also holds, so a change made elsewhere shows up here by the same route.
 */
#include "VandrelUI/WorkingCopy/WorkingCopyView.hpp"

#include "VandrelUI/Foundation/DrawnSymbols.hpp"
#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/NativePresentationMeasurement.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Foundation/RepositoryNativePresentationState.hpp"
#include "VandrelUI/Foundation/StandardSymbolView.hpp"
#include "VandrelUI/Repository/RepositoryFileOperationStore.hpp"
#include "VandrelUI/Repository/RepositoryIgnoreStore.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"
#include "VandrelUI/WorkingCopy/IgnoreFilesSheet.hpp"
#include "VandrelUI/WorkingCopy/WorkingCopyCommitComposer.hpp"
#include "VandrelUI/WorkingCopy/WorkingCopyFileActionSheet.hpp"
#include "VandrelUI/WorkingCopy/WorkingCopyOutline.hpp"
#include "VandrelUI/Workspace/RepositoryWorkspaceViews.hpp"

#include <QButtonGroup>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace vandrel {
namespace {

// The two widths take effect separately: at 500 the stash button shows only its icon but the
// header stays on one line, while at 430 the filter also moves above the controls.
constexpr int narrowWidth = 440;
constexpr int iconOnlyStashWidth = 560;
constexpr int overlaySymbolSize = 36;

// An unloaded status has two readings: generation 0 counts as still loading, any later generation
// as unavailable. An empty change list means clean only after the loaded check, so a status that
// never arrived is not shown as clean.
WorkingCopyStatusState statusState(const RepositorySnapshot& snapshot) {
    const bool loaded = snapshot.isStatusLoaded();
    if (!loaded) {
        return snapshot.generation == 0 ? WorkingCopyStatusState::loading
                                        : WorkingCopyStatusState::unavailable;
    }
    return snapshot.status.changes.empty() ? WorkingCopyStatusState::clean
                                           : WorkingCopyStatusState::hasChanges;
}

// Loading and unavailable share the second symbol. hasChanges would get it too, but
// paintOverlaySymbol() returns before asking for that state.
std::string_view emptyStateSymbol(WorkingCopyStatusState state) {
    return state == WorkingCopyStatusState::clean ? "checkmark.circle" : "doc.text.magnifyingglass";
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    return line;
}

// Only exactly 1 takes the singular, so 0 gives "0 files" and 1 gives "1 file".
std::string fileCount(std::int64_t count, std::string_view one, std::string_view many) {
    return count == 1 ? "1 " + std::string(one) : std::to_string(count) + " " + std::string(many);
}

} // namespace

// The height left for the composer once the header, the dividers and the outline's minimum have
// theirs. The numbers repeat sizes set in the constructor and in resizeEvent(), so a change there
// has to be made here too.
double WorkingCopyView::composerMaximumHeight(double height, bool narrow) {
    const double available = height - (narrow ? 30 : 0);
    // Infinity would pass through the subtraction below and come out as an unlimited height, so it
    // is answered with 0, as NaN is.
    if (!std::isfinite(available)) {
        return 0;
    }
    // 36 is the controls row, 2 the two one-pixel dividers and 160 the outline's minimum height;
    // the 30 taken off above is the filter's own line when narrow. A height of 600 leaves 402 when
    // wide and 372 when narrow, and 198 or less leaves 0 when wide.
    return std::max(0.0, available - 36 - 2 - 160);
}

// All widgets are created before the signals are connected, and the closing refresh() fills them
// from the store as it stands, so the view is right even if no signal follows.
WorkingCopyView::WorkingCopyView(std::shared_ptr<RepositoryStore> store, QWidget* parent)
    : QWidget(parent), store_(std::move(store)) {
    setObjectName(QStringLiteral("vandrel.workingCopy"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("vandrel.workingCopy.header"));
    headerBox_ = new QBoxLayout(QBoxLayout::LeftToRight, header);
    headerBox_->setContentsMargins(12, 0, 12, 0);
    headerBox_->setSpacing(12);
    auto* controls = new QWidget(header);
    controls->setFixedHeight(36);
    auto* controlsRow = new QHBoxLayout(controls);
    controlsRow->setContentsMargins(0, 0, 0, 0);
    controlsRow->setSpacing(8);
    filter_ = new QLineEdit(header);
    filter_->setObjectName(QStringLiteral("vandrel.workingCopy.filter"));
    filter_->setPlaceholderText(QStringLiteral("Filter files"));
    filter_->setAccessibleName(QStringLiteral("Filter files"));
    filter_->setMinimumWidth(70);
    // Lets eventFilter() see Escape, Return and Down before the line edit handles them.
    filter_->installEventFilter(this);
    stash_ = new QPushButton(QStringLiteral("Stash Changes\u2026"), controls);
    stash_->setObjectName(QStringLiteral("vandrel.workingCopy.stash"));
    stash_->setAutoDefault(false);
    // Named also while it shows only its icon.
    stash_->setAccessibleName(QStringLiteral("Stash Changes\u2026"));
    setStandardIconAfterFirstPaint(*stash_, QStyle::SP_DirClosedIcon);
    selectionCount_ = new QLabel(controls);
    selectionCount_->setObjectName(QStringLiteral("vandrel.workingCopy.selectionCount"));
    // The fixed width keeps the file view picker from shifting when the count appears or goes
    // away.
    selectionCount_->setFixedWidth(64);
    selectionCount_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    selectionCount_->setForegroundRole(QPalette::PlaceholderText);
    setHiddenFromAccessibility(*selectionCount_, true);
    auto* picker = new QWidget(controls);
    picker->setObjectName(QStringLiteral("vandrel.workingCopy.fileView"));
    picker->setToolTip(QStringLiteral("Show files as a list or a folder tree"));
    // Read as a named group of its two options, as a segmented picker is.
    picker->setAccessibleName(QStringLiteral("File view"));
    setAccessibleRole(picker, QAccessible::Grouping);
    auto* pickerRow = new QHBoxLayout(picker);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    pickerRow->setSpacing(0);
    // The group is exclusive by default, so one option stays checked and a click on the checked
    // option does not uncheck it.
    auto* group = new QButtonGroup(picker);
    list_ = new QToolButton(picker);
    list_->setObjectName(QStringLiteral("vandrel.workingCopy.fileView.list"));
    list_->setText(QStringLiteral("List"));
    tree_ = new QToolButton(picker);
    tree_->setObjectName(QStringLiteral("vandrel.workingCopy.fileView.tree"));
    tree_->setText(QStringLiteral("Tree"));
    for (QToolButton* option : {list_, tree_}) {
        option->setCheckable(true);
        option->setAutoRaise(true);
        group->addButton(option);
        pickerRow->addWidget(option);
    }
    // Shown only in the narrow layout, where it takes up the spare width between the stash button
    // and the count with the picker. In the wide layout it is hidden and the filter takes the
    // spare width instead.
    headerSpacer_ = new QWidget(controls);
    headerSpacer_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    controlsRow->addWidget(stash_);
    controlsRow->addWidget(headerSpacer_, 1);
    controlsRow->addWidget(selectionCount_);
    controlsRow->addWidget(picker);
    headerBox_->addWidget(filter_, 1);
    headerBox_->addWidget(controls);
    column->addWidget(header);
    column->addWidget(divider(this));

    outline_ = new WorkingCopyOutline(store_, this);
    outline_->setMinimumHeight(160);
    column->addWidget(outline_, 1);
    // A child of the outline but in no layout, so its geometry is set by hand whenever the outline
    // or this view is resized.
    overlay_ = new QWidget(outline_);
    overlay_->setObjectName(QStringLiteral("vandrel.workingCopy.emptyState"));
    // Clicks and scrolling pass through to the outline below.
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Installed only after overlay_ exists, because the filter resizes the overlay on the
    // outline's first resize event.
    outline_->installEventFilter(this);
    auto* overlayColumn = new QVBoxLayout(overlay_);
    overlayColumn->setContentsMargins(12, 12, 12, 12);
    overlayColumn->setSpacing(10);
    overlayColumn->addStretch(1);
    overlaySymbol_ = new QLabel(overlay_);
    overlaySymbol_->setObjectName(QStringLiteral("vandrel.workingCopy.emptyState.symbol"));
    overlaySymbol_->setFixedSize(overlaySymbolSize, overlaySymbolSize);
    setHiddenFromAccessibility(*overlaySymbol_, true);
    overlayColumn->addWidget(overlaySymbol_, 0, Qt::AlignHCenter);
    overlayHeadline_ = plainTextLabel({}, overlay_);
    overlayHeadline_->setAlignment(Qt::AlignCenter);
    QFont headline = overlayHeadline_->font();
    headline.setWeight(QFont::DemiBold);
    overlayHeadline_->setFont(headline);
    overlayDetail_ = plainTextLabel({}, overlay_);
    overlayDetail_->setAlignment(Qt::AlignCenter);
    overlayDetail_->setWordWrap(true);
    overlayDetail_->setForegroundRole(QPalette::PlaceholderText);
    overlayColumn->addWidget(overlayHeadline_);
    overlayColumn->addWidget(overlayDetail_);
    overlayColumn->addStretch(1);
    column->addWidget(divider(this));

    composer_ = new WorkingCopyCommitComposer(store_, this);
    // The fixed policy holds the composer to its size hint, so the outline, the one stretching
    // item in the column, gets the remaining height.
    composer_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    column->addWidget(composer_);

    // textEdited fires for the user's typing but not for setText(), so the text that refresh()
    // writes into the field is not sent back to the store.
    connect(filter_, &QLineEdit::textEdited, this,
            [this](const QString& text) { store_->setWorkingCopyFilterText(text.toStdString()); });
    connect(stash_, &QPushButton::clicked, this, [this] {
        // Asked again at the click, since the button's enabled state dates from the last
        // refresh().
        if (store_->canBeginStash()) {
            store_->subStores().stashes->presentCreateReview(StashCreateScope::workingCopy());
        }
    });
    connect(list_, &QToolButton::clicked, this,
            [this] { store_->setWorkingCopyFileListMode(WorkingCopyFileListMode::list); });
    connect(tree_, &QToolButton::clicked, this,
            [this] { store_->setWorkingCopyFileListMode(WorkingCopyFileListMode::tree); });
    // The loop variable takes one type from the braced list, so a signal can be added here only if
    // its signature matches the others.
    for (auto signal : {&RepositoryStore::snapshotChanged, &RepositoryStore::selectionChanged,
                        &RepositoryStore::activityChanged, &RepositoryStore::settingsChanged}) {
        connect(store_.get(), signal, this, &WorkingCopyView::refresh);
    }
    // The sheet is followed only when the sub-store is this concrete type; with any other the cast
    // gives null and no connection is made. refreshSheet() repeats the same test.
    if (auto* operations =
            dynamic_cast<RepositoryFileOperationStore*>(store_->subStores().fileOperations.get())) {
        connect(operations, &RepositoryFileOperationStore::changed, this, &WorkingCopyView::refreshSheet);
    }
    if (auto* ignore = dynamic_cast<RepositoryIgnoreStore*>(store_->subStores().ignore.get())) {
        connect(ignore, &RepositoryIgnoreStore::changed, this, &WorkingCopyView::refreshIgnoreSheet);
    }
    refresh();
}

WorkingCopyView::~WorkingCopyView() = default;

WorkingCopyFileActionSheet* WorkingCopyView::fileActionSheet() const {
    return sheet_.data();
}

IgnoreFilesSheet* WorkingCopyView::ignoreSheet() const {
    return ignoreSheet_.data();
}

void WorkingCopyView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Asked for at most once per view and only when the store has no entries yet. The flag is set
    // before the call, so showing the view again does not repeat the read even if it yielded
    // nothing.
    if (!readConfiguration_ && store_->configurationEntries().empty()) {
        readConfiguration_ = true;
        store_->readConfiguration(false);
    }
}

void WorkingCopyView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A list that leaves the screen is never drawn for what its measurement waits for.
    if (const auto& presentation = store_->nativePresentation(); presentation && presentation->status) {
        presentation->status->finish(PerformanceOutcome::hidden);
    }
}

// Keeps one observer over the outline for each measurement that still waits for a draw. It runs at
// the end of each refresh(), so a newly accepted revision is picked up with the store change that
// reports it.
void WorkingCopyView::followPresentation() {
    const std::shared_ptr<RepositoryNativePresentationState>& presentation = store_->nativePresentation();
    // Laid over the list (not its viewport, whose children move as it scrolls), so a draw of the rows is a
    // draw of the observer too.
    const auto place = [this](QPointer<NativePresentationObserverView>& observer,
                              const std::shared_ptr<NativePresentationMeasurement>& measurement,
                              void (WorkingCopyView::*drawn)(const UUID&)) {
        // There is nothing to wait for without a measurement, after it has finished, or before it
        // has accepted a revision; an observer left from earlier is dismantled.
        if (!measurement || measurement->isFinished() || !measurement->acceptedRevision()) {
            if (observer) {
                observer->dismantle();
            }
            return;
        }
        // Created at the first need and then reused for later revisions. show() is required
        // because a child added to a widget that is already visible starts out hidden.
        if (!observer) {
            observer = new NativePresentationObserverView(outline_);
            observer->show();
        }
        // Set only when the revision differs, so the many refreshes that leave it unchanged do not
        // arm the observer again. The callback may hold this because the observer is a descendant
        // of the view.
        if (observer->revision() != measurement->acceptedRevision()) {
            observer->setRevision(*measurement->acceptedRevision(),
                                  [this, drawn](const UUID& revision) { (this->*drawn)(revision); });
        }
    };
    place(statusObserver_, presentation ? presentation->status : nullptr, &WorkingCopyView::statusDrawn);
    place(filterObserver_, presentation ? presentation->filter : nullptr, &WorkingCopyView::filterDrawn);
}

// Called when the status observer is drawn. The draw counts only while the working copy is the
// selected section, no review has the focus and the status is loaded; otherwise the measurement
// stays open.
void WorkingCopyView::statusDrawn(const UUID& revision) {
    const std::shared_ptr<RepositoryNativePresentationState>& presentation = store_->nativePresentation();
    const RepositorySnapshot& snapshot = store_->snapshot();
    if (!presentation || !presentation->status ||
        store_->selectedSection() != RepositorySection::workingCopy || store_->isReviewFocused() ||
        !snapshot.isStatusLoaded()) {
        return;
    }
    NativePresentationMeasurement& status = *presentation->status;
    // The identity is built from the snapshot as it is now, not as it was when the revision was
    // set, so a snapshot that moved on in between can be told apart. The accepted items are handed
    // back unchanged.
    status.finishIfCurrent(revision,
                           NativePresentationIdentity{.generation = snapshot.generation,
                                                      .publication = snapshot.publicationRevision,
                                                      .scope = std::nullopt},
                           status.acceptedItems());
}

// The counterpart of statusDrawn() for the filter. It also asks the outline whether its rows
// belong to the store's current file list and filter, since a draw of earlier rows must not end
// the measurement of the new ones.
void WorkingCopyView::filterDrawn(const UUID& revision) {
    const std::shared_ptr<RepositoryNativePresentationState>& presentation = store_->nativePresentation();
    if (!presentation || !presentation->filter ||
        store_->selectedSection() != RepositorySection::workingCopy || store_->isReviewFocused() ||
        !outline_->showsFiles(store_->workingCopyFilesRevision(), store_->workingCopyFilterRevision())) {
        return;
    }
    NativePresentationMeasurement& filter = *presentation->filter;
    // Here the generation field carries the files revision and the publication field the filter
    // revision, unlike the snapshot numbers used for the status.
    filter.finishIfCurrent(revision,
                           NativePresentationIdentity{.generation = store_->workingCopyFilesRevision(),
                                                      .publication = store_->workingCopyFilterRevision(),
                                                      .scope = std::nullopt},
                           filter.acceptedItems());
}

bool WorkingCopyView::eventFilter(QObject* watched, QEvent* event) {
    // The resize event arrives after the outline has its new size, so rect() is already the new
    // one. The event itself is passed on.
    if (watched == outline_ && event->type() == QEvent::Resize) {
        overlay_->setGeometry(outline_->rect());
    }
    if (watched == filter_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            // Clears the store's text rather than the field's; refresh() then copies the empty
            // text into the field. Returning true keeps the key from going further.
            store_->setWorkingCopyFilterText("");
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Down) &&
            key->modifiers() == Qt::NoModifier) {
            // The key is consumed only if the focus did move to a row. When nothing is being
            // filtered the outline answers false and the line edit handles the key as usual.
            return outline_->focusFilteredResults();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void WorkingCopyView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    overlay_->setGeometry(outline_->rect());
    // With the text gone, the tooltip and the accessible name set in the constructor still name
    // the button.
    stash_->setText(width() < iconOnlyStashWidth ? QString() : QStringLiteral("Stash Changes\u2026"));
    stash_->setToolTip(QStringLiteral("Stash Changes\u2026"));
    // Narrow: the filter above the controls, which keep to the trailing edge.
    const bool narrow = width() < narrowWidth;
    headerBox_->setDirection(narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    headerBox_->setSpacing(narrow ? 0 : 12);
    // The spacer, the spacing and the filter's height change together with the direction. The 30
    // used here is the same 30 that composerMaximumHeight() takes off for a narrow view.
    headerSpacer_->setVisible(narrow);
    filter_->setFixedHeight(narrow ? 30 : 26);
    composer_->setMaximumComposerHeight(composerMaximumHeight(height(), narrow));
}

// Brings the whole view in line with the store. It can run at any time and any number of times, so
// each step either sets a value outright or first checks whether there is something to change.
void WorkingCopyView::refresh() {
    const QString filter = qtText(store_->workingCopyFilterText());
    // setText() moves the cursor to the end and drops the selection, so rewriting equal text would
    // disturb someone typing in the middle of the filter.
    if (filter_->text() != filter) {
        filter_->setText(filter);
    }
    stash_->setEnabled(store_->canBeginStash());
    const std::size_t selected = store_->workingCopySelections().size();
    // The count appears from two files on; with none or one it is blank and, below, hidden from
    // accessibility as well.
    selectionCount_->setText(selected >= 2 ? qtText(std::to_string(selected) + " selected") : QString());
    selectionCount_->setAccessibleName(qtText(std::to_string(selected) + " selected files"));
    setHiddenFromAccessibility(*selectionCount_, selected < 2);
    const bool tree = store_->workingCopyFileListState().mode == WorkingCopyFileListMode::tree;
    // The checked button of an exclusive group ignores setChecked(false). Going from list to tree,
    // this call therefore does nothing and the next one, by checking the tree, unchecks the list.
    list_->setChecked(!tree);
    tree_->setChecked(tree);
    const WorkingCopyStatusState state = statusState(store_->snapshot());
    overlay_->setVisible(state != WorkingCopyStatusState::hasChanges);
    switch (state) {
    case WorkingCopyStatusState::loading:
        overlayHeadline_->setText(QStringLiteral("Loading working copy\u2026"));
        overlayDetail_->clear();
        break;
    case WorkingCopyStatusState::unavailable:
        overlayHeadline_->setText(QStringLiteral("Working copy is unavailable"));
        overlayDetail_->setText(QStringLiteral("Refresh to try again."));
        break;
    case WorkingCopyStatusState::clean:
        overlayHeadline_->setText(QStringLiteral("Working copy is clean"));
        overlayDetail_->setText(QStringLiteral("There are no staged or unstaged changes."));
        break;
    // The texts are left as they were, since the overlay is hidden in this state.
    case WorkingCopyStatusState::hasChanges:
        break;
    }
    // A hidden label takes no room in the layout, so while loading the symbol and headline are
    // centred without a gap for the empty detail line.
    overlayDetail_->setVisible(!overlayDetail_->text().isEmpty());
    paintOverlaySymbol();
    // Called here as well as on the sub-stores' own signals, so a sheet that is already due when
    // the view is created opens with it.
    refreshSheet();
    refreshIgnoreSheet();
    followPresentation();
}

void WorkingCopyView::paintOverlaySymbol() {
    const WorkingCopyStatusState state = statusState(store_->snapshot());
    if (state == WorkingCopyStatusState::hasChanges) {
        return;
    }
    // Tertiary: the secondary text colour, fainter.
    QColor faint = palette().color(QPalette::PlaceholderText);
    // The pixmap has its colour baked in, which is why changeEvent() draws it again when the
    // palette changes.
    faint.setAlphaF(0.7F);
    overlaySymbol_->setPixmap(
        drawnSymbol(emptyStateSymbol(state), overlaySymbolSize, faint, overlaySymbol_->devicePixelRatioF()));
}

void WorkingCopyView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The null check covers a palette change that arrives before the constructor has made the
    // label.
    if (event->type() == QEvent::PaletteChange && overlaySymbol_ != nullptr) {
        paintOverlaySymbol();
    }
}

// Matches the sheet to the store's presented flag. When the two already agree neither branch runs,
// so repeated calls do not open a second sheet.
void WorkingCopyView::refreshSheet() {
    auto* operations = dynamic_cast<RepositoryFileOperationStore*>(store_->subStores().fileOperations.get());
    if (operations == nullptr) {
        return;
    }
    if (operations->isPresented() && !sheet_) {
        sheet_ = new WorkingCopyFileActionSheet(*operations, this);
        sheet_->setAttribute(Qt::WA_DeleteOnClose);
        sheet_->show();
    } else if (!operations->isPresented() && sheet_) {
        // hide() does not set off delete-on-close, so the deletion is requested explicitly. It
        // happens later, from the event loop; clearing the pointer at once lets a new presentation
        // before then get a sheet of its own.
        sheet_->hide();
        sheet_->deleteLater();
        sheet_.clear();
    }
}

// Works as refreshSheet() does, for the ignore store. The two sheets have separate pointers and
// flags, so neither waits for the other.
void WorkingCopyView::refreshIgnoreSheet() {
    auto* ignore = dynamic_cast<RepositoryIgnoreStore*>(store_->subStores().ignore.get());
    if (ignore == nullptr) {
        return;
    }
    if (ignore->isPresented() && !ignoreSheet_) {
        ignoreSheet_ = new IgnoreFilesSheet(*ignore, this);
        ignoreSheet_->setAttribute(Qt::WA_DeleteOnClose);
        ignoreSheet_->show();
    } else if (!ignore->isPresented() && ignoreSheet_) {
        ignoreSheet_->hide();
        ignoreSheet_->deleteLater();
        ignoreSheet_.clear();
    }
}

// ---- folder summary ----

WorkingCopyBrowserDetail::WorkingCopyBrowserDetail(std::shared_ptr<RepositoryStore> store, QWidget* parent)
    : QWidget(parent), store_(std::move(store)) {
    setObjectName(QStringLiteral("vandrel.workingCopy.browserSummary"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    // Makes a label and appends it to the column at once, so the order of the calls below is the
    // order on screen.
    const auto label = [content, column](const char* name) {
        auto* text = new QLabel(content);
        text->setObjectName(QString::fromLatin1(name));
        // File and folder names may contain characters that look like markup; plain text shows
        // them literally.
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        column->addWidget(text);
        return text;
    };
    title_ = label("vandrel.workingCopy.browserSummary.title");
    QFont bold = title_->font();
    bold.setWeight(QFont::DemiBold);
    bold.setPointSizeF(bold.pointSizeF() * 1.25);
    title_->setFont(bold);
    // A folder's name follows the style's folder symbol, drawn rather than taken from a font.
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    // The symbol is as high as a line of the enlarged title font, so that font has to be settled
    // first.
    folderSymbol_ = new StandardSymbolView(QStyle::SP_DirIcon, QFontMetrics(bold).height(), content);
    folderSymbol_->setObjectName(QStringLiteral("vandrel.workingCopy.browserSummary.folderSymbol"));
    // label() has already put the title into the column; it is taken out so that it sits only in
    // the row beside the symbol. The column is then empty, so the row becomes its first entry.
    column->removeWidget(title_);
    titleRow->addWidget(folderSymbol_, 0, Qt::AlignVCenter);
    titleRow->addWidget(title_, 1);
    column->addLayout(titleRow);
    path_ = label("vandrel.workingCopy.browserSummary.path");
    path_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    counts_ = label("vandrel.workingCopy.browserSummary.counts");
    counts_->setForegroundRole(QPalette::PlaceholderText);
    hint_ = label("vandrel.workingCopy.browserSummary.hint");
    keyboard_ = label("vandrel.workingCopy.browserSummary.keyboard");
    keyboard_->setForegroundRole(QPalette::PlaceholderText);
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    connect(store_.get(), &RepositoryStore::selectionChanged, this, &WorkingCopyBrowserDetail::refresh);
    connect(store_.get(), &RepositoryStore::snapshotChanged, this, &WorkingCopyBrowserDetail::refresh);
    refresh();
}

void WorkingCopyBrowserDetail::refresh() {
    const auto& context = store_->workingCopyBrowserContext();
    // Without a context the labels keep their last text.
    if (!context) {
        return;
    }
    const bool filtering = !store_->fileFilterQuery().empty();
    if (const WorkingCopyDirectoryID* folder = context->directory()) {
        // The counts come from the filtered files, so while filtering the number is that of the
        // matching files in the folder. A folder missing from the map counts as 0 and reads, for
        // instance, "Unstaged · 0 files".
        const auto& counts = store_->filteredWorkingCopyFiles().directoryCounts;
        const auto found = counts.find(*folder);
        const std::int64_t count = found == counts.end() ? 0 : found->second;
        folderSymbol_->setVisible(true);
        title_->setText(visibleName(folder->path.lastComponent()));
        path_->setText(visibleName(folder->path.text()));
        path_->setVisible(true);
        counts_->setText(qtText(std::string(folder->staged ? "Staged" : "Unstaged") + " \u00B7 " +
                                fileCount(count, "file", "files")));
        hint_->setText(QStringLiteral("Select a file to review its changes."));
        keyboard_->setVisible(true);
        keyboard_->setText(
            filtering ? QStringLiteral("Space applies to matching files in this folder, including "
                                       "collapsed subfolders.")
                      : QStringLiteral("Press Space with this folder selected to stage or unstage all "
                                       "its files, including collapsed subfolders. You can also use the "
                                       "folder\u2019s context menu."));
        return;
    }
    // Relies on the context holding Mixed whenever directory() gives null; std::get would throw
    // for any other alternative.
    const auto& mixed = std::get<WorkingCopyBrowserContext::Mixed>(context->value);
    folderSymbol_->setVisible(false);
    title_->setText(mixed.files.empty() ? QStringLiteral("Folders selected")
                                        : QStringLiteral("Files and folders selected"));
    path_->setVisible(false);
    // Both numbers are always given: one file with two folders reads "1 file · 2 folders", and two
    // folders alone read "0 files · 2 folders" under the title "Folders selected".
    counts_->setText(
        qtText(fileCount(static_cast<std::int64_t>(mixed.files.size()), "file", "files") + " \u00B7 " +
               fileCount(static_cast<std::int64_t>(mixed.directories.size()), "folder", "folders")));
    hint_->setText(
        QStringLiteral("Select only files for file actions, or use a folder\u2019s context menu for a "
                       "folder action."));
    keyboard_->setVisible(false);
}

// Stores factories only; no widget is made until one of them is called. The widget belongs to the
// parent passed in, by Qt's parent ownership, and shares the store. An entry already present under
// either key is replaced.
void registerWorkingCopyViews(RepositoryWorkspaceViews& views) {
    views.sections[RepositorySection::workingCopy] = [](const std::shared_ptr<RepositoryStore>& store,
                                                        QWidget* parent) -> QWidget* {
        return new WorkingCopyView(store, parent);
    };
    views.details[RepositoryDetailRoute::folderBrowser] = [](const std::shared_ptr<RepositoryStore>& store,
                                                             QWidget* parent) -> QWidget* {
        return new WorkingCopyBrowserDetail(store, parent);
    };
}

} // namespace vandrel

#include "moc_WorkingCopyView.cpp"
