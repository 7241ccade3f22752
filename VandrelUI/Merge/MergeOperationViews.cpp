/*
 * Builds the merge dialog and the receipt shown after a merge, as Qt widgets that hold little
 * state of their own. What they show comes from RepositoryMergeStore: a user action calls a store
 * method, the store signals a change, and the widgets render again from its getters. As setting a
 * widget can fire the same signals as a user edit, the panes raise a flag or block signals while
 * rendering. The sheet shows the source and impact panes until a completed merge exists, then the
 * push result. MergeFlowSheets opens and closes the sheets to match the store's flags, with
 * repeated changes folded into one queued update.
 */
#include "VandrelUI/Merge/MergeOperationViews.hpp"

#include "VandrelDomain/Remotes/RemoteAddressDisplay.hpp"
#include "VandrelUI/Foundation/DrawnSymbols.hpp"
#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/ItemViewChoice.hpp"
#include "VandrelUI/Foundation/NativeInteractiveRowView.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Foundation/ScaledFonts.hpp"
#include "VandrelUI/Merge/MergeWorkspaceViews.hpp"
#include "VandrelUI/Merge/RepositoryMergeStore.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"
#include "VandrelUI/Sync/RepositoryReviewFetchGuard.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>

namespace vandrel {

namespace {

using MergeColorRole = VandrelDesign::ColorRole;
namespace MergeTexts = MergeViewText;

// The colour is looked up once, at the call. A widget with no VandrelTheme gets the shared design
// colour for the appearance read from its own palette, so a caller does not have to check for a
// theme.
QColor mergeThemeColour(const QWidget* widget, MergeColorRole role) {
    if (const VandrelTheme* theme = VandrelTheme::of(widget)) {
        return theme->color(role);
    }
    return VandrelDesign::color(role, VandrelAppearance::fromPalette(widget->palette()));
}

// Text is held to the plain format because a QLabel otherwise guesses, and a branch name or error
// message that looks like markup would be drawn as rich text. Callers that need a single line turn
// the word wrap off again.
QLabel* mergePlainLabel(std::string_view text, QWidget* parent, const QString& objectName = {}) {
    auto* label = new QLabel(qtText(text), parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (!objectName.isEmpty()) {
        label->setObjectName(objectName);
    }
    return label;
}

void mergeSetSecondary(QLabel* label) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, mergeThemeColour(label, MergeColorRole::textSecondary));
    label->setPalette(palette);
}

// Both roles are set, so the colour reaches widgets that draw their text with WindowText, such as
// labels, and those that draw it with Text.
void mergeSetColour(QWidget* widget, MergeColorRole role) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, mergeThemeColour(widget, role));
    palette.setColor(QPalette::Text, mergeThemeColour(widget, role));
    widget->setPalette(palette);
}

// A one-pixel line in the divider colour, whichever way its geometry runs.
QWidget* mergeMakeRule(QWidget* parent, Qt::Orientation orientation) {
    auto* rule = new QWidget(parent);
    // A plain child QWidget paints no background unless this is set, and the divider colour below
    // is that background.
    rule->setAutoFillBackground(true);
    QPalette palette = rule->palette();
    palette.setColor(QPalette::Window, mergeThemeColour(parent, MergeColorRole::divider));
    rule->setPalette(palette);
    if (orientation == Qt::Horizontal) {
        rule->setFixedHeight(1);
    } else {
        rule->setFixedWidth(1);
    }
    return rule;
}

void mergeFillSurface(QWidget* widget) {
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, mergeThemeColour(widget, MergeColorRole::surface));
    widget->setPalette(palette);
}

// Only exactly one takes the singular: 1 gives "1 incoming commit", while 0 gives "0 incoming
// commits".
QString mergeCountedCommits(std::int64_t count) {
    return QString::number(count) + QStringLiteral(" incoming ") +
           (count == 1 ? QStringLiteral("commit") : QStringLiteral("commits"));
}

// Cuts the first matching prefix and leaves other names whole: refs/heads/main becomes main,
// refs/remotes/origin/main becomes origin/main with the remote kept, and refs/notes/x stays as it
// is.
std::string mergeWithoutBranchPrefix(const std::string& name) {
    for (const std::string_view prefix : {"refs/heads/", "refs/remotes/", "refs/tags/"}) {
        if (name.starts_with(prefix)) {
            return name.substr(prefix.size());
        }
    }
    return name;
}

// A name that is not a local branch is shown in full, so that it cannot be mistaken for a branch
// of the same short name.
std::string mergeLocalOrFullName(const GitReferenceName& name) {
    const std::optional<std::string> local = name.localBranchName();
    return local ? *local : name.text();
}

} // namespace

// ---- sizes and titles ----

std::optional<QSize> mergeSheetTestSize(const std::map<std::string, std::string>& environment) {
    // The size counts only when the test mode is exactly "1" and a size is given; in every other
    // case the caller falls back to its normal sizing. Taking the environment as a map lets this
    // be called with made-up values, without touching the process.
    const auto mode = environment.find("VANDREL_UI_TEST_MODE");
    const auto value = environment.find("VANDREL_UI_TEST_MERGE_SIZE");
    if (mode == environment.end() || mode->second != "1" || value == environment.end()) {
        return std::nullopt;
    }
    std::vector<double> numbers;
    // The value reads as width, an x, then height: "1200x800" gives 1200 and 800. Empty pieces are
    // skipped and pieces that are not numbers are dropped, so "1200x" leaves one number and is
    // refused below.
    for (const QString& piece : QString::fromStdString(value->second).split(u'x', Qt::SkipEmptyParts)) {
        bool parsed = false;
        const double number = piece.toDouble(&parsed);
        // Qt parses "inf" and "nan" as valid doubles, so a successful parse alone is not enough;
        // neither could be rounded to a pixel size.
        if (parsed && std::isfinite(number)) {
            numbers.push_back(number);
        }
    }
    if (numbers.size() != 2) {
        return std::nullopt;
    }
    // Each side is first raised to the sheet's minimum, then held to the largest widget size, and
    // only then rounded. The upper limit has to come before the cast, as a huge number would not
    // fit an int.
    const double width =
        std::max(numbers[0], static_cast<double>(MergePreviewSheet::minimumSheetSize.width()));
    const double height =
        std::max(numbers[1], static_cast<double>(MergePreviewSheet::minimumSheetSize.height()));
    // A size beyond any screen is held to what a widget can be.
    constexpr double largest = 16777215;
    return QSize(static_cast<int>(std::lround(std::min(width, largest))),
                 static_cast<int>(std::lround(std::min(height, largest))));
}

// Copies over only the variables that are really set, so that the other overload can tell an
// absent variable from an empty one.
std::optional<QSize> mergeSheetTestSize() {
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    std::map<std::string, std::string> environment;
    for (const char* name : {"VANDREL_UI_TEST_MODE", "VANDREL_UI_TEST_MERGE_SIZE"}) {
        if (system.contains(QString::fromLatin1(name))) {
            environment[name] = system.value(QString::fromLatin1(name)).toStdString();
        }
    }
    return mergeSheetTestSize(environment);
}

std::string mergePrimaryActionTitle(const RepositoryMergeStore& merge) {
    const std::optional<MergePreview>& preview = merge.preview();
    // False while there is no preview. The title then falls to the fast-forward wording when a
    // push is asked for, and to the merge-and-commit wording when it is not.
    const bool createsCommit = preview && preview->createsMergeCommit(merge.mode());
    if (merge.pushAfterMerge()) {
        return std::string(createsCommit ? MergeTexts::mergeCommitAndPush : MergeTexts::fastForwardAndPush);
    }
    // The plain fast-forward title needs both a fast-forward disposition and a mode that adds no
    // commit. A fast-forward that is made to create a commit reads as merge and commit.
    if (preview && preview->disposition == MergeDisposition::fastForward && !createsCommit) {
        return std::string(MergeTexts::fastForward);
    }
    return std::string(MergeTexts::mergeAndCommit);
}

// ---- source rows ----

std::string_view MergeSourceModel::kindLabel(GitReferenceKind kind) {
    // Kinds other than tag and remote branch are treated as local branches, here and in
    // kindSymbol; a new kind has to be added to both to get its own label and symbol.
    switch (kind) {
    case GitReferenceKind::tag:
        return "Tag";
    case GitReferenceKind::remoteBranch:
        return "Remote branch";
    default:
        return "Local branch";
    }
}

std::string_view MergeSourceModel::kindSymbol(GitReferenceKind kind) {
    switch (kind) {
    case GitReferenceKind::tag:
        return "tag";
    case GitReferenceKind::remoteBranch:
        return "globe";
    default:
        return "arrow.triangle.branch";
    }
}

// Returns whether the rows changed. An equal list is dropped before the reset, because a model
// reset makes the view lose its selection, current row and scroll position, and the pane calls
// this on every render.
bool MergeSourceModel::setSources(const std::vector<GitReference>& sources) {
    if (sources == sources_) {
        return false;
    }
    // The rows may only change between these two calls; a view that asked for data in between
    // would mix old and new row counts.
    beginResetModel();
    sources_ = sources;
    ++resetCount_;
    endResetModel();
    return true;
}

int MergeSourceModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: rows exist under the invalid root index only, and a valid parent has none.
    return parent.isValid() ? 0 : static_cast<int>(sources_.size());
}

QVariant MergeSourceModel::data(const QModelIndex& index, int role) const {
    // An index kept from before a reset can point past the shorter new list, so the row is checked
    // against the current sources before it is used.
    if (!index.isValid() || index.row() < 0 || index.row() >= static_cast<int>(sources_.size())) {
        return {};
    }
    const GitReference& source = sources_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return visibleName(source.shortName);
    case Qt::ToolTipRole:
        return plainToolTip(visibleName(source.fullName));
    case Qt::DecorationRole: {
        // The icon is drawn afresh for each request in the application's current text colour, so a
        // palette change shows at the next repaint with nothing to invalidate.
        const QColor colour = QApplication::palette().color(QPalette::Text);
        const qreal ratio = qApp != nullptr ? qApp->devicePixelRatio() : 1;
        return QIcon(drawnSymbol(kindSymbol(source.kind), 14, colour, ratio));
    }
    case Qt::AccessibleTextRole:
        return qtText(kindLabel(source.kind)) + QStringLiteral(", ") + isolatedName(source.shortName);
    // Falls through on purpose: assistive tools and code that reads fullNameRole get the same full
    // reference name, while the display role carries the short one.
    case Qt::AccessibleDescriptionRole:
    case fullNameRole:
        return QString::fromStdString(source.fullName);
    case identifierRole:
        return QStringLiteral("vandrel.merge.source.") + QString::fromStdString(source.fullName);
    default:
        return {};
    }
}

MergeSourceList::MergeSourceList(QWidget* parent) : QListView(parent) {
    setObjectName(QStringLiteral("vandrel.merge.sources"));
    setAccessibleName(qtText(MergeTexts::sourcesLabel));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setTextElideMode(Qt::ElideMiddle);
    setIconSize(QSize(14, 14));
    // Lets the view measure one row and use its height for all, which holds because every row has
    // one line of text and a symbol of the same size.
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
}

// Turns a bare Return or Enter into confirmSelection and accepts the event, so it does not travel
// on to the dialog. With Ctrl, Shift or another modifier the key keeps its QListView handling.
void MergeSourceList::keyPressEvent(QKeyEvent* event) {
    const bool confirmKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The Enter key of the number pad arrives with KeypadModifier set; without masking it out,
    // that key would never count as unmodified.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (confirmKey && modifiers == Qt::NoModifier) {
        emit confirmSelection();
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

// Remembers the row and tries at once. A later call replaces an earlier row still waiting, so only
// the newest request is carried out.
void MergeSourceList::revealRow(int row) {
    pendingRevealRow_ = row;
    revealPending();
}

// Scrolls to the waiting row once that is possible, and otherwise leaves it waiting. It is tried
// again from resizeEvent, which covers a list that was asked to reveal a row before its first
// layout.
void MergeSourceList::revealPending() {
    if (!pendingRevealRow_ || model() == nullptr) {
        return;
    }
    const int row = *pendingRevealRow_;
    // A viewport at most one pixel high has not been laid out yet, and scrolling in it would
    // settle on a position that means nothing at the real size.
    if (row < 0 || row >= model()->rowCount() || viewport()->height() <= 1) {
        return;
    }
    // Cleared before the scroll, so that a resize raised by the scrolling finds nothing waiting,
    // and later resizes do not pull the user back to this row.
    pendingRevealRow_.reset();
    scrollTo(model()->index(row, 0));
}

void MergeSourceList::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    revealPending();
}

// The empty-state label is created inside list_'s viewport, so list_ has to be initialised before
// empty_. Members are initialised in the order the class declares them, not in the order written
// here.
MergeSourcesPane::MergeSourcesPane(RepositoryMergeStore& merge, VandrelDensity density, QWidget* parent)
    : QWidget(parent), merge_(merge), density_(density), search_(new QLineEdit(this)),
      list_(new MergeSourceList(this)), model_(new MergeSourceModel(this)),
      empty_(mergePlainLabel(MergeTexts::noMatchingSources, list_->viewport(),
                             QStringLiteral("vandrel.merge.noSources"))) {
    setObjectName(QStringLiteral("vandrel.merge.sourcesPane"));
    mergeFillSurface(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(10, 10, 10, 10);
    search_->setObjectName(QStringLiteral("vandrel.merge.search"));
    search_->setPlaceholderText(qtText(MergeTexts::searchPlaceholder));
    search_->setAccessibleName(qtText(MergeTexts::searchPlaceholder));
    search_->setClearButtonEnabled(true);
    searchRow->addWidget(search_);
    layout->addLayout(searchRow);
    // setModel gives the view a new selection model. The connections below and render() work
    // through list_->selectionModel(), so the model has to be in place first.
    list_->setModel(model_);
    tellCurrentRowOnFocus(list_);
    rows_ = new NativeInteractiveRowView(list_, VandrelTheme::of(parent));
    layout->addWidget(list_, 1);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setFont(scaledWidgetFont(this, 0.9));
    mergeSetSecondary(empty_);
    // The label lies over the list's viewport; mouse events pass through it to the list
    // underneath.
    empty_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* overlay = new QVBoxLayout(list_->viewport());
    overlay->addWidget(empty_, 0, Qt::AlignCenter);

    // textEdited fires for the user's typing only, not for setText, so a query written back by
    // render() is not sent to the store as a new one.
    connect(search_, &QLineEdit::textEdited, this,
            [this](const QString& text) { merge_.setQuery(text.toStdString()); });
    // A model reset or a selection applied by render() must not be taken for a choice by the user;
    // applying_ is true during both.
    chooseThroughSelection(list_, [this](const QModelIndex& chosen) {
        if (!applying_) {
            chooseRow(chosen.row());
        }
    });
    // Return on a row that is already selected changes no selection, so it needs its own way to
    // chooseRow.
    connect(list_, &MergeSourceList::confirmSelection, this, [this] {
        const QModelIndexList selected = list_->selectionModel()->selectedRows();
        if (!selected.isEmpty()) {
            chooseRow(selected.front().row());
        }
    });
    connect(&merge_, &RepositoryMergeStore::changed, this, &MergeSourcesPane::render);
    connect(&merge_.presentation(), &RepositoryOperationPresentation::changed, this,
            &MergeSourcesPane::render);
    render();
    // The search field takes the keyboard as soon as the pane is shown.
    QTimer::singleShot(0, this, [this] { search_->setFocus(Qt::OtherFocusReason); });
}

// Both ways of choosing, by selection and by Return, end here. Rows outside the list are ignored,
// and the pane's own selection is settled by the next render from what the store then holds.
void MergeSourcesPane::chooseRow(int row) {
    const std::vector<GitReference>& sources = model_->sources();
    if (row < 0 || row >= static_cast<int>(sources.size())) {
        return;
    }
    merge_.selectSource(sources[static_cast<std::size_t>(row)]);
}

// Brings the search field, rows, selection and empty label in line with the store. It runs on
// every store or presentation change, so each step avoids touching what is already right and must
// not cause a new store call.
void MergeSourcesPane::render() {
    const bool enabled = !merge_.presentation().isPerforming();
    // The row helper is told only when the state flips; hoverEnabled_ remembers what it was last
    // told.
    if (enabled != hoverEnabled_) {
        hoverEnabled_ = enabled;
        rows_->setEnvironmentEnabled(enabled);
    }
    search_->setEnabled(enabled);
    list_->setEnabled(enabled);
    const QString query = QString::fromStdString(merge_.query());
    // While the user types, the store's query equals the field's text and setText is skipped.
    // Calling it regardless would move the caret to the end and drop the undo history at each
    // letter typed in the middle of a word.
    if (search_->text() != query) {
        const QSignalBlocker blocker(search_);
        search_->setText(query);
    }
    // Compared before appliedSelection_ is overwritten on the next line; in the other order no
    // change would ever be seen and the list would never scroll to a new selection.
    const bool selectionChanged = appliedSelection_ != merge_.selectedReference();
    appliedSelection_ = merge_.selectedReference();
    applying_ = true;
    const std::vector<GitReference> sources = merge_.filteredSources();
    model_->setSources(sources);
    std::optional<int> row;
    // The row is found again by full reference name, as its number shifts when the query filters
    // the list. A selected source that the filter hides leaves row empty.
    for (std::size_t index = 0; index < sources.size(); ++index) {
        if (appliedSelection_ && sources[index].fullName == appliedSelection_->rawValue()) {
            row = static_cast<int>(index);
            break;
        }
    }
    QItemSelectionModel* selection = list_->selectionModel();
    {
        const QSignalBlocker blocker(selection);
        if (row) {
            const QModelIndex index = model_->index(*row, 0);
            // Being selected and being current are separate in Qt: a row can be one without the
            // other. Both are checked, so that the highlight and the keyboard's starting point end
            // on the same row.
            if (!selection->isRowSelected(*row, QModelIndex()) || selection->currentIndex() != index) {
                selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
            }
        } else if (selection->hasSelection() || selection->currentIndex().isValid()) {
            // Clears the selection and the current index together, so no hidden source stays
            // marked.
            selection->clear();
        }
    }
    // The selection model's signals were blocked above, so the view was not told of the change and
    // has to be repainted by hand.
    list_->viewport()->update();
    // Scrolling happens only when the selection itself changed. Renders for other reasons, such as
    // progress, leave the list where the user scrolled it.
    if (row && selectionChanged) {
        list_->revealRow(*row);
    }
    applying_ = false;
    empty_->setVisible(sources.empty());
}

// ---- notes ----

MergeNote::MergeNote(std::string_view symbol, MergeColorRole colour, QWidget* parent)
    : QWidget(parent), symbol_(symbol), colour_(colour), icon_(new QLabel(this)), text_(new QLabel(this)) {
    // A symbol beside wrapped text, both in one colour. The symbol is hidden from accessibility
    // because the text already says what it stands for.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    icon_->setAlignment(Qt::AlignTop);
    setHiddenFromAccessibility(*icon_, true);
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    makeLabelSelectable(text_);
    row->addWidget(icon_, 0, Qt::AlignTop);
    row->addWidget(text_, 1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    refreshColour();
}

void MergeNote::setText(const QString& text) {
    if (text_->text() != text) {
        text_->setText(text);
    }
}

QString MergeNote::text() const {
    return text_->text();
}

void MergeNote::setColour(MergeColorRole colour) {
    if (colour_ != colour) {
        colour_ = colour;
        refreshColour();
    }
}

// The pixmap holds the colour it was drawn in, so a new colour needs a new pixmap as well as a new
// text palette. The constructor and setColour both come through here to keep the two alike.
void MergeNote::refreshColour() {
    const QColor colour = mergeThemeColour(this, colour_);
    icon_->setPixmap(drawnSymbol(symbol_, 14, colour, devicePixelRatioF()));
    QPalette palette = text_->palette();
    palette.setColor(QPalette::WindowText, colour);
    text_->setPalette(palette);
}

// ---- push destination ----

MergePushDestinationView::MergePushDestinationView(QWidget* parent)
    : QWidget(parent), remote_(new QLabel(this)), address_(new QLabel(this)) {
    setObjectName(QStringLiteral("vandrel.merge.pushDestination"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // Both lines can hold long names, so both wrap, and both can be selected to be copied.
    for (QLabel* label : {remote_, address_}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        makeLabelSelectable(label);
        column->addWidget(label);
    }
    remote_->setFont(monospacedWidgetFont(this, 0.95));
    address_->setFont(monospacedWidgetFont(this, 0.85));
    mergeSetSecondary(address_);
}

void MergePushDestinationView::setPlan(const MergePushPlan& plan) {
    // The first line names the remote and the branch on it, the second the remote's address. The
    // address goes through RemoteAddressDisplay and is not shown as the plan stores it.
    remote_->setText(QStringLiteral("Push to ") + isolatedName(plan.destination.remote.text()) +
                     QStringLiteral(" \u00B7 ") +
                     visibleName(plan.pushTarget.remoteBranch.localReferenceName()));
    address_->setText(visibleName(RemoteAddressDisplay::displayText(plan.destination.url)));
}

QString MergePushDestinationView::firstLine() const {
    return remote_->text();
}

QString MergePushDestinationView::secondLine() const {
    return address_->text();
}

// ---- impact ----

QLabel* MergeImpactPane::addCaption(QVBoxLayout* layout, std::string_view text, const QString& objectName) {
    // The label is made a child of widget(), so setWidget must have run before the first caption
    // is added. Adding it to the layout then moves it to the widget that owns that layout.
    QLabel* label = mergePlainLabel(text, widget(), objectName);
    label->setFont(scaledWidgetFont(this, 0.9));
    mergeSetSecondary(label);
    layout->addWidget(label);
    return label;
}

MergeImpactPane::MergeImpactPane(RepositoryMergeStore& merge, QWidget* parent)
    : QScrollArea(parent), merge_(merge) {
    setObjectName(QStringLiteral("vandrel.merge.impact"));
    setAccessibleName(qtText(MergeTexts::impactLabel));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar always takes its space, so the text width does not depend on the content's height.
    // With a bar that came and went, text could wrap differently each time it appeared.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* content = new QWidget(this);
    mergeFillSurface(content);
    setWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);

    // Header.
    auto* header = new QVBoxLayout;
    header->setSpacing(10);
    // Builds one title with its value below and hands the value label back through the reference.
    // A badge is built only when a place to store it is passed; the source block passes null and
    // gets none.
    const auto block = [&](std::string_view title, QLabel*& value, const QString& name, QWidget** badge) {
        auto* stack = new QVBoxLayout;
        stack->setSpacing(3);
        auto* titleRow = new QHBoxLayout;
        titleRow->setSpacing(8);
        QLabel* caption = mergePlainLabel(title, content);
        caption->setWordWrap(false);
        caption->setFont(scaledWidgetFont(this, 0.9));
        mergeSetSecondary(caption);
        titleRow->addWidget(caption);
        if (badge != nullptr) {
            auto* mark = new QLabel(content);
            mark->setPixmap(drawnSymbol("checkmark.circle.fill", 12,
                                        mergeThemeColour(this, MergeColorRole::accent), devicePixelRatioF()));
            setHiddenFromAccessibility(*mark, true);
            QLabel* text =
                mergePlainLabel(MergeTexts::checkedOut, content, QStringLiteral("vandrel.merge.checkedOut"));
            text->setWordWrap(false);
            text->setFont(scaledWidgetFont(this, 0.9));
            mergeSetColour(text, MergeColorRole::accent);
            auto* holder = new QWidget(content);
            auto* holderRow = new QHBoxLayout(holder);
            holderRow->setContentsMargins(0, 0, 0, 0);
            holderRow->setSpacing(3);
            holderRow->addWidget(mark);
            holderRow->addWidget(text);
            titleRow->addWidget(holder);
            *badge = holder;
        }
        titleRow->addStretch(1);
        stack->addLayout(titleRow);
        value = mergePlainLabel({}, content, name);
        value->setFont(monospacedWidgetFont(this, 1.0, QFont::Medium));
        makeLabelSelectable(value);
        stack->addWidget(value);
        header->addLayout(stack);
    };
    block(MergeTexts::mergeFrom, source_, QStringLiteral("vandrel.merge.header.source"), nullptr);
    QWidget* badge = nullptr;
    block(MergeTexts::into, destination_, QStringLiteral("vandrel.merge.header.destination"), &badge);
    checkedOut_ = badge;
    column->addLayout(header);

    blocker_ = new MergeNote("exclamationmark.triangle", MergeColorRole::warning, content);
    blocker_->setObjectName(QStringLiteral("vandrel.merge.blocker"));
    column->addWidget(blocker_);
    error_ = new MergeNote("exclamationmark.circle", MergeColorRole::error, content);
    error_->setObjectName(QStringLiteral("vandrel.merge.previewError"));
    column->addWidget(error_);
    retry_ = new QPushButton(qtText(MergeTexts::retry), content);
    retry_->setObjectName(QStringLiteral("vandrel.merge.retry"));
    // A push button inside a QDialog is auto-default unless told otherwise, and Return pressed in
    // a field could then click it. The other push buttons of this pane are set the same way.
    retry_->setAutoDefault(false);
    column->addWidget(retry_, 0, Qt::AlignLeft);
    stale_ = new MergeNote("arrow.clockwise", MergeColorRole::warning, content);
    stale_->setObjectName(QStringLiteral("vandrel.merge.stale"));
    stale_->setText(qtText(MergeTexts::staleNote));
    column->addWidget(stale_);
    refresh_ = new QPushButton(qtText(MergeTexts::refreshPreview), content);
    refresh_->setObjectName(QStringLiteral("vandrel.merge.refreshPreview"));
    refresh_->setAutoDefault(false);
    column->addWidget(refresh_, 0, Qt::AlignLeft);
    choose_ =
        mergePlainLabel(MergeTexts::chooseExplanation, content, QStringLiteral("vandrel.merge.chooseSource"));
    mergeSetSecondary(choose_);
    column->addWidget(choose_);

    // The preview's details: every item a direct child, 16 pixels apart.
    details_ = new QWidget(content);
    details_->setObjectName(QStringLiteral("vandrel.merge.details"));
    auto* items = new QVBoxLayout(details_);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(16);
    column->addWidget(details_);
    count_ = mergePlainLabel({}, details_, QStringLiteral("vandrel.merge.count"));
    count_->setFont(scaledWidgetFont(this, 0.95, QFont::DemiBold));
    items->addWidget(count_);
    remoteNote_ = addCaption(items, MergeTexts::remoteNote, QStringLiteral("vandrel.merge.remoteNote"));
    tagNote_ = addCaption(items, MergeTexts::tagNote, QStringLiteral("vandrel.merge.tagNote"));
    auto* modeRow = new QHBoxLayout;
    modeRow->setSpacing(8);
    modeRow->addWidget(mergePlainLabel(MergeTexts::method, details_));
    mode_ = new QComboBox(details_);
    mode_->setObjectName(QStringLiteral("vandrel.merge.mode"));
    // The order matters: the index handler and render() both take 0 for fast-forward when possible
    // and 1 for always creating a commit.
    mode_->addItem(qtText(MergeTexts::fastForwardWhenPossible));
    mode_->addItem(qtText(MergeTexts::alwaysCreateCommit));
    // Read by the label beside it, with the method chosen as its value.
    mode_->setAccessibleName(qtText(MergeTexts::method));
    nameComboBoxByItsAccessibleName(*mode_);
    modeRow->addWidget(mode_);
    modeRow->addStretch(1);
    items->addLayout(modeRow);
    disposition_ = mergePlainLabel({}, details_, QStringLiteral("vandrel.merge.disposition"));
    disposition_->setFont(scaledWidgetFont(this, 0.95, QFont::Medium));
    items->addWidget(disposition_);
    conflicts_ = addCaption(items, MergeTexts::conflictsNote, QStringLiteral("vandrel.merge.conflictsNote"));

    messageSection_ = new QWidget(details_);
    auto* messageColumn = new QVBoxLayout(messageSection_);
    messageColumn->setContentsMargins(0, 0, 0, 0);
    messageColumn->setSpacing(6);
    QLabel* messageTitle = mergePlainLabel(MergeTexts::messageTitle, messageSection_);
    messageTitle->setFont(scaledWidgetFont(this, 0.9, QFont::DemiBold));
    messageColumn->addWidget(messageTitle);
    message_ = new QPlainTextEdit(messageSection_);
    message_->setObjectName(QStringLiteral("vandrel.merge.message"));
    message_->setAccessibleName(qtText(MergeTexts::messageTitle));
    message_->setMinimumHeight(76);
    message_->setMaximumHeight(100);
    // Tab leaves the field for the next control; without this it would be typed into the commit
    // message.
    message_->setTabChangesFocus(true);
    messageColumn->addWidget(message_);
    QLabel* messageNote = mergePlainLabel(MergeTexts::messageNote, messageSection_);
    messageNote->setFont(scaledWidgetFont(this, 0.9));
    mergeSetSecondary(messageNote);
    messageColumn->addWidget(messageNote);
    items->addWidget(messageSection_);

    pushSection_ = new QWidget(details_);
    auto* pushColumn = new QVBoxLayout(pushSection_);
    pushColumn->setContentsMargins(0, 0, 0, 0);
    pushColumn->setSpacing(8);
    push_ = new QCheckBox(qtText(MergeTexts::pushAfterMerge), pushSection_);
    push_->setObjectName(QStringLiteral("vandrel.merge.pushAfterMerge"));
    pushColumn->addWidget(push_);
    checking_ =
        mergePlainLabel(MergeTexts::checkingPush, pushSection_, QStringLiteral("vandrel.merge.checkingPush"));
    checking_->setFont(scaledWidgetFont(this, 0.9));
    pushColumn->addWidget(checking_);
    destinationLines_ = new MergePushDestinationView(pushSection_);
    pushColumn->addWidget(destinationLines_);
    pushError_ = new MergeNote("exclamationmark.triangle", MergeColorRole::error, pushSection_);
    pushError_->setObjectName(QStringLiteral("vandrel.merge.pushError"));
    pushColumn->addWidget(pushError_);
    checkAgain_ = new QPushButton(qtText(MergeTexts::checkAgain), pushSection_);
    checkAgain_->setObjectName(QStringLiteral("vandrel.merge.checkAgain"));
    checkAgain_->setAutoDefault(false);
    pushColumn->addWidget(checkAgain_, 0, Qt::AlignLeft);
    pushNote_ = mergePlainLabel(MergeTexts::pushNote, pushSection_, QStringLiteral("vandrel.merge.pushNote"));
    pushNote_->setFont(scaledWidgetFont(this, 0.9));
    mergeSetSecondary(pushNote_);
    pushColumn->addWidget(pushNote_);
    items->addWidget(pushSection_);

    auto* exactColumn = new QVBoxLayout;
    exactColumn->setSpacing(0);
    exactToggle_ = new QToolButton(details_);
    exactToggle_->setObjectName(QStringLiteral("vandrel.merge.exactRefs"));
    exactToggle_->setText(qtText(MergeTexts::exactRefs));
    exactToggle_->setAutoRaise(true);
    exactToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    exactToggle_->setArrowType(Qt::RightArrow);
    exactColumn->addWidget(exactToggle_, 0, Qt::AlignLeft);
    exact_ = new QWidget(details_);
    exactRows_ = new QVBoxLayout(exact_);
    exactRows_->setContentsMargins(0, 8, 0, 0);
    exactRows_->setSpacing(8);
    // Starts closed, matching the right-pointing arrow set above. From here on only the toggle's
    // click handler changes either, and it changes both together.
    exact_->hide();
    exactColumn->addWidget(exact_);
    items->addLayout(exactColumn);

    commitsTitle_ = mergePlainLabel({}, details_, QStringLiteral("vandrel.merge.commitsTitle"));
    commitsTitle_->setFont(scaledWidgetFont(this, 0.95, QFont::DemiBold));
    auto* commitsColumn = new QVBoxLayout;
    commitsColumn->setSpacing(8);
    commitsColumn->addWidget(commitsTitle_);
    commitList_ = new MergeCommitList(details_);
    commitsColumn->addWidget(commitList_);
    loadMoreRow_ = new QWidget(details_);
    auto* loadMoreLayout = new QHBoxLayout(loadMoreRow_);
    loadMoreLayout->setContentsMargins(0, 0, 0, 0);
    loadMore_ = new QPushButton(qtText(MergeTexts::loadMore), loadMoreRow_);
    loadMore_->setObjectName(QStringLiteral("vandrel.merge.loadMore"));
    loadMore_->setAutoDefault(false);
    loadMoreLayout->addWidget(loadMore_);
    loadingMore_ = mergePlainLabel("\u2026", loadMoreRow_, QStringLiteral("vandrel.merge.loadingMore"));
    loadMoreLayout->addWidget(loadingMore_);
    loadMoreLayout->addStretch(1);
    commitsColumn->addWidget(loadMoreRow_);
    items->addLayout(commitsColumn);
    column->addStretch(1);

    // loadPreview takes false for reading the preview anew, which suits both a failed and a stale
    // one, and true for adding commits to the preview already shown.
    connect(retry_, &QPushButton::clicked, this, [this] { merge_.loadPreview(false); });
    connect(refresh_, &QPushButton::clicked, this, [this] { merge_.loadPreview(false); });
    connect(loadMore_, &QPushButton::clicked, this, [this] {
        if (merge_.canLoadMoreCommits()) {
            merge_.loadPreview(true);
        }
    });
    // Setting the index in render() fires this signal too. The rendering_ check here and in the
    // two handlers below keeps the store's own values from being written back to it as user edits.
    connect(mode_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!rendering_) {
            merge_.setMode(index == 1 ? MergeMode::alwaysCreateCommit : MergeMode::fastForwardWhenPossible);
        }
    });
    connect(message_, &QPlainTextEdit::textChanged, this, [this] {
        if (!rendering_) {
            merge_.setMessage(typedPlainText(*message_).toStdString());
        }
    });
    // Renders straight after the store call, so the push rows below the box follow the click at
    // once.
    connect(push_, &QCheckBox::toggled, this, [this](bool on) {
        if (!rendering_) {
            merge_.setPushAfterMerge(on);
            render();
        }
    });
    connect(checkAgain_, &QPushButton::clicked, this, [this] { merge_.preparePushPlan(); });
    // A disclosure, not a toggle button: it keeps its flat look whether open or closed.
    connect(exactToggle_, &QToolButton::clicked, this, [this] {
        // isVisible is false as well when a parent is hidden, but a click can only come while the
        // toggle, which shares its parent with exact_, is on screen. It therefore tells open from
        // closed here.
        const bool expanded = !exact_->isVisible();
        exactToggle_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
        exact_->setVisible(expanded);
    });
    connect(&merge_, &RepositoryMergeStore::changed, this, &MergeImpactPane::render);
    connect(&merge_.presentation(), &RepositoryOperationPresentation::changed, this,
            &MergeImpactPane::render);
    render();
}

// Writes the store's state into the widgets, with details filled in only when a preview exists.
// rendering_ has to be reset on every way out: an early return added in between would leave the
// handlers ignoring the user's edits.
void MergeImpactPane::render() {
    rendering_ = true;
    const bool performing = merge_.presentation().isPerforming();
    const std::optional<GitReference> selected = merge_.selectedSource();
    const std::optional<std::string> branch = merge_.currentBranchName();
    source_->setText(selected ? visibleName(selected->shortName) : qtText(MergeTexts::chooseSource));
    destination_->setText(branch ? visibleName(*branch) : qtText(MergeTexts::noCheckedOutBranch));
    checkedOut_->setVisible(branch.has_value());

    const std::optional<std::string> blocker = merge_.startBlocker();
    // The text is set only when there is one; without a blocker the note keeps its last text while
    // hidden. The error note below works the same way.
    if (blocker) {
        blocker_->setText(QString::fromStdString(*blocker));
    }
    blocker_->setVisible(blocker.has_value());
    const std::optional<std::string>& error = merge_.previewError();
    if (error) {
        error_->setText(QString::fromStdString(*error));
    }
    error_->setVisible(error.has_value());
    retry_->setVisible(error.has_value());
    retry_->setEnabled(!performing);
    const bool stale = merge_.isPreviewStale();
    stale_->setVisible(stale);
    refresh_->setVisible(stale);
    refresh_->setEnabled(!performing);

    const std::optional<MergePreview>& preview = merge_.preview();
    // The hint asks for a source only when none is chosen. With a source chosen but no preview, as
    // after a failed read, it stays hidden and the error note speaks instead.
    choose_->setVisible(!preview && !merge_.selectedReference());
    details_->setVisible(preview.has_value());
    if (preview) {
        const MergeMode mode = merge_.mode();
        count_->setText(mergeCountedCommits(preview->incomingCommitCount));
        // The remote and tag notes depend on the chosen source, and neither shows for a local
        // branch or when no source is found.
        remoteNote_->setVisible(selected && selected->kind == GitReferenceKind::remoteBranch);
        tagNote_->setVisible(selected && selected->kind == GitReferenceKind::tag);
        mode_->setCurrentIndex(mode == MergeMode::alwaysCreateCommit ? 1 : 0);
        mode_->setEnabled(!performing);
        // Stays empty if no case matches. Only the fast-forward case depends on the mode: the same
        // preview reads as a plain fast-forward, or as a forced commit when the mode asks for one.
        std::string_view sentence;
        switch (preview->disposition) {
        case MergeDisposition::alreadyIncluded:
            sentence = MergeTexts::alreadyIncluded;
            break;
        case MergeDisposition::fastForward:
            sentence =
                preview->createsMergeCommit(mode) ? MergeTexts::forcedCommit : MergeTexts::fastForwards;
            break;
        case MergeDisposition::diverged:
            sentence = MergeTexts::diverged;
            break;
        case MergeDisposition::unrelatedHistories:
            sentence = MergeTexts::unrelated;
            break;
        }
        disposition_->setText(qtText(sentence));
        const bool mergeable = preview->canStart();
        conflicts_->setVisible(mergeable);
        // A fast-forward writes no commit, so there is no message to edit. Switching the mode
        // brings the field back with the store's message.
        messageSection_->setVisible(preview->createsMergeCommit(mode));
        const QString message = QString::fromStdString(merge_.message());
        // setPlainText puts the caret at the start and clears the undo history, so it is used only
        // when the store's message differs from the typed one. Otherwise every letter typed would
        // throw the caret back.
        if (typedPlainText(*message_) != message) {
            message_->setPlainText(message);
        }
        message_->setEnabled(!performing);
        pushSection_->setVisible(mergeable);
        push_->setChecked(merge_.pushAfterMerge());
        push_->setEnabled(!performing);
        // Everything below the box depends on it: progress while the plan is prepared, the
        // destination once there is a plan, and the error with its button. A plan or error left in
        // the store is not shown while the box is off.
        const bool on = merge_.pushAfterMerge();
        checking_->setVisible(on && merge_.isPreparingPush());
        destinationLines_->setVisible(on && merge_.pushPlan().has_value());
        if (merge_.pushPlan()) {
            destinationLines_->setPlan(*merge_.pushPlan());
        }
        const bool pushFailed = on && merge_.pushError().has_value();
        pushError_->setVisible(pushFailed);
        if (pushFailed) {
            pushError_->setText(QString::fromStdString(*merge_.pushError()));
        }
        checkAgain_->setVisible(pushFailed);
        checkAgain_->setEnabled(!performing);
        pushNote_->setVisible(on);

        // The rows are rebuilt only for a new target, so text selected in them survives other
        // renders. The count is zero only before the first fill, since each fill adds at least the
        // five rows for the target.
        if (exactShownFor_ != preview->target || exactRows_->count() == 0) {
            exactShownFor_ = preview->target;
            // takeAt hands over the layout item, and a layout item does not own its widget, so
            // both are deleted. Leaving out the first delete would keep old rows alive as children
            // of exact_.
            while (QLayoutItem* item = exactRows_->takeAt(0)) {
                delete item->widget();
                delete item;
            }
            const auto row = [&](std::string_view label, const std::string& value) {
                auto* holder = new QWidget(exact_);
                auto* stack = new QVBoxLayout(holder);
                stack->setContentsMargins(0, 0, 0, 0);
                stack->setSpacing(2);
                QLabel* caption = mergePlainLabel(label, holder);
                caption->setFont(scaledWidgetFont(this, 0.85));
                mergeSetSecondary(caption);
                QLabel* text = mergePlainLabel({}, holder);
                text->setText(QString::fromStdString(value));
                text->setFont(monospacedWidgetFont(this, 0.85));
                makeLabelSelectable(text);
                stack->addWidget(caption);
                stack->addWidget(text);
                exactRows_->addWidget(holder);
            };
            const MergeTarget& target = preview->target;
            row(MergeTexts::incomingRef, visibleNameText(target.incomingReference.text()));
            row(MergeTexts::refObject, target.incomingReferenceObjectID.text().str());
            row(MergeTexts::incomingCommit, target.incomingCommitObjectID.text().str());
            row(MergeTexts::destinationRef, visibleNameText(target.destinationReference.text()));
            row(MergeTexts::currentHEAD, target.expectedHEADObjectID.text().str());
            // A merge can have several bases, each with its own row. With none, as for unrelated
            // histories, a sentence takes their place so that the gap is explained.
            for (const GitObjectID& base : preview->mergeBaseObjectIDs) {
                row(MergeTexts::mergeBase, base.text().str());
            }
            if (preview->mergeBaseObjectIDs.empty()) {
                QLabel* none = mergePlainLabel(MergeTexts::noCommonAncestor, exact_);
                none->setFont(scaledWidgetFont(this, 0.85));
                exactRows_->addWidget(none);
            }
        }
        commitsTitle_->setText(qtText(MergeTexts::incomingCommits) +
                               QString::number(preview->incomingCommitCount));
        // Reuses the title with its count, so assistive tools name the list with the same words as
        // the screen.
        commitList_->setAccessibleName(commitsTitle_->text());
        renderCommits();
        const bool canLoadMore = merge_.canLoadMoreCommits();
        // The row stays while more commits are being read, even if the store does not accept
        // another request then; hiding it would take the progress mark away with it.
        loadMoreRow_->setVisible(canLoadMore || merge_.isLoadingMore());
        loadMore_->setEnabled(canLoadMore);
        loadingMore_->setVisible(merge_.isLoadingMore());
    }
    rendering_ = false;
}

void MergeImpactPane::renderCommits() {
    commitList_->setCommits(merge_.commits());
}

int MergeImpactPane::commitRowCount() const {
    return commitList_->rowCount();
}

int MergeImpactPane::commitListRebuildCount() const {
    return commitList_->rebuildCount();
}

// ---- incoming commits ----

MergeCommitList::MergeCommitList(QWidget* parent)
    : QTextEdit(parent), probe_(std::make_unique<QTextDocument>()) {
    // Shows the commits as one text document, one block per commit, so text can be selected across
    // rows. Its own scroll bars are off: the list takes its full height and the pane around it
    // scrolls.
    setObjectName(QStringLiteral("vandrel.merge.commits"));
    setReadOnly(true);
    setAcceptRichText(false);
    setUndoRedoEnabled(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // Both documents need the same margin, or a height measured on the probe would not fit the
    // rows on show.
    document()->setDocumentMargin(0);
    probe_->setDocumentMargin(0);
    setFont(scaledWidgetFont(this, 0.95));
    // The first column is eight monospaced digits wide plus a gap of 10 pixels: at 7 pixels a
    // digit, 8 x 7 + 10 = 66. objectIDAt uses the same width to tell the ID from the subject.
    idColumn_ =
        QFontMetrics(monospacedWidgetFont(this, 0.85)).horizontalAdvance(QStringLiteral("00000000")) + 10;
}

void MergeCommitList::setCommits(const std::vector<MergeCommit>& commits) {
    // The new list continues the old one if it starts with the same IDs. With A and B shown, a
    // list of A, B, C only appends C, while X, B or A alone starts over. The size is tested first
    // because std::equal would otherwise read past the end of the shorter list. Comparing IDs is
    // enough, as a Git commit's ID fixes its subject.
    const bool continues = commits.size() >= shown_.size() &&
                           std::equal(shown_.begin(), shown_.end(), commits.begin(),
                                      [](const GitObjectID& shown, const MergeCommit& commit) {
                                          return shown == commit.objectID;
                                      });
    if (!continues) {
        clear();
        probe_->clear();
        shown_.clear();
        // Counts full rewrites only, not appends, and is read through commitListRebuildCount.
        ++rebuilds_;
    }
    if (commits.size() == shown_.size()) {
        return;
    }
    appendRows(shown_.size(), commits);
    refreshHeight();
}

// Writes the same rows to the visible document and the probe, then records their IDs. All three
// must stay in step: block n of either document belongs to shown_[n].
void MergeCommitList::appendRows(std::size_t from, const std::vector<MergeCommit>& commits) {
    writeRows(*document(), from, commits);
    writeRows(*probe_, from, commits);
    for (std::size_t index = from; index < commits.size(); ++index) {
        shown_.push_back(commits[index].objectID);
    }
}

void MergeCommitList::writeRows(QTextDocument& target, std::size_t from,
                                const std::vector<MergeCommit>& commits) {
    QTextCursor cursor(&target);
    cursor.movePosition(QTextCursor::End);
    // Groups the insertions into one edit, so that the document is laid out once for the whole
    // batch and not after each row.
    cursor.beginEditBlock();
    QTextCharFormat idFormat;
    idFormat.setFont(monospacedWidgetFont(this, 0.85));
    idFormat.setForeground(mergeThemeColour(this, MergeColorRole::textSecondary));
    QTextCharFormat subjectFormat;
    subjectFormat.setFont(font());
    subjectFormat.setForeground(palette().color(QPalette::Text));
    // A hanging indent: the short ID sits in the first column, and the subject's wrapped lines line up
    // under its first one.
    QTextBlockFormat row;
    row.setLeftMargin(idColumn_);
    row.setTextIndent(-idColumn_);
    row.setBottomMargin(8);
    row.setTabPositions({QTextOption::Tab(idColumn_, QTextOption::LeftTab)});
    for (std::size_t index = from; index < commits.size(); ++index) {
        const MergeCommit& commit = commits[index];
        // An empty QTextDocument already has one block, and the first commit takes it. Inserting a
        // block for it as well would leave a blank row on top and shift every row number by one.
        if (index > 0) {
            cursor.insertBlock(row);
        } else {
            cursor.setBlockFormat(row);
        }
        // Plain text only: a subject's markup is shown as written.
        cursor.insertText(QString::fromStdString(commit.objectID.abbreviated()), idFormat);
        cursor.insertText(QStringLiteral("\t"), subjectFormat);
        QString subject = QString::fromStdString(commit.subject);
        // insertText starts a new block at a line break, so a subject with one would take up two
        // rows and the block number would no longer match the commit's index. "Fix" and "bug" on
        // two lines become "Fix bug".
        subject.replace(u'\n', u' ').replace(u'\r', u' ').replace(QChar::ParagraphSeparator, u' ');
        cursor.insertText(subject, subjectFormat);
    }
    cursor.endEditBlock();
}

// Tells the surrounding layout that the size hint is out of date; the layout then asks for it
// again and gives the list its new height.
void MergeCommitList::refreshHeight() {
    updateGeometry();
}

// Although const, this can lay out a document anew. The width can be compared with the document's
// text width because the list has neither frame nor scroll bars to take a share of it.
int MergeCommitList::heightForWidth(int width) const {
    if (shown_.empty()) {
        return 0;
    }
    QTextDocument* text = document();
    // The rows are laid out at the width they are shown at. A layout also asks for other widths (the
    // sheet's size hints); those are measured on a copy kept at the last such width, so that neither
    // document is laid out anew, row by row, each time the two widths alternate: each only lays out the
    // rows appended to it.
    if (static_cast<int>(text->textWidth()) != width && text->textWidth() > 0) {
        // The probe gives the right height only with the same font and wrap mode. They are set
        // only when they differ, since setting them makes it lay out its rows again.
        if (probe_->defaultFont() != text->defaultFont()) {
            probe_->setDefaultFont(text->defaultFont());
        }
        if (probe_->defaultTextOption().wrapMode() != text->defaultTextOption().wrapMode()) {
            probe_->setDefaultTextOption(text->defaultTextOption());
        }
        if (static_cast<int>(probe_->textWidth()) != width) {
            probe_->setTextWidth(width);
        }
        text = probe_.get();
    } else if (static_cast<int>(text->textWidth()) != width) {
        text->setTextWidth(width);
    }
    // Rounded up, so that a fraction of a pixel does not cut off the last line.
    return static_cast<int>(std::ceil(text->size().height()));
}

QSize MergeCommitList::sizeHint() const {
    // The height fits the current width only, so the hint goes out of date when the width changes;
    // resizeEvent takes care of that.
    return QSize(QTextEdit::sizeHint().width(), heightForWidth(width()));
}

QSize MergeCommitList::minimumSizeHint() const {
    // Replaces the minimum QTextEdit would ask for, so the list itself does not hold the pane to a
    // least width.
    return QSize(0, 0);
}

void MergeCommitList::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    // A new width can wrap the subjects into more or fewer lines. Asking for a new layout only
    // when the height is off is what ends the exchange: once the height fits, the next resize asks
    // for nothing.
    if (heightForWidth(width()) != height()) {
        updateGeometry();
    }
}

// Takes a point in viewport coordinates and gives the full ID of the row there, where the row
// itself shows the short one. Points at or beyond the ID column give nothing.
std::optional<std::string> MergeCommitList::objectIDAt(const QPoint& point) const {
    const QTextCursor cursor = cursorForPosition(point);
    // One block per commit makes the block number an index into shown_. An empty document still
    // has block 0, which the check against the size turns away.
    const int row = cursor.blockNumber();
    if (row < 0 || row >= static_cast<int>(shown_.size()) || point.x() >= idColumn_) {
        return std::nullopt;
    }
    return shown_[static_cast<std::size_t>(row)].text().str();
}

// Tool tips of a scroll area arrive as viewport events, so the position is already in the
// coordinates objectIDAt expects. The event is always consumed, and away from an ID a tip still on
// screen is hidden.
bool MergeCommitList::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (const std::optional<std::string> id = objectIDAt(help->pos())) {
            QToolTip::showText(help->globalPos(), plainToolTip(*id), viewport());
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QTextEdit::viewportEvent(event);
}

// ---- push completion ----

MergePushCompletion::MergePushCompletion(RepositoryMergeStore& merge, QWidget* parent)
    : QScrollArea(parent), merge_(merge) {
    // Creates every row once and leaves it to render() to show the ones that apply. Nothing here
    // listens to the store: the sheet's render() calls render() whenever there is a completed
    // merge.
    setObjectName(QStringLiteral("vandrel.merge.pushCompletion"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    auto* content = new QWidget(this);
    mergeFillSurface(content);
    setWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    // The holder carries the object name and is returned, so hiding it hides symbol and text
    // together. It starts out under content and moves to another parent if added to that parent's
    // layout, as happens for the confirmed row.
    const auto symbolRow = [&](std::string_view symbol, std::string_view text, MergeColorRole colour,
                               const QString& name, qreal scale, QFont::Weight weight) {
        auto* holder = new QWidget(content);
        holder->setObjectName(name);
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        auto* icon = new QLabel(holder);
        icon->setPixmap(drawnSymbol(symbol, 16, mergeThemeColour(this, colour), devicePixelRatioF()));
        setHiddenFromAccessibility(*icon, true);
        QLabel* label = mergePlainLabel(text, holder);
        label->setFont(scaledWidgetFont(this, scale, weight));
        mergeSetColour(label, colour);
        row->addWidget(icon);
        row->addWidget(label, 1);
        return holder;
    };
    column->addWidget(symbolRow("checkmark.circle.fill", MergeTexts::completedLocally,
                                MergeColorRole::success, QStringLiteral("vandrel.merge.completedLocally"),
                                1.25, QFont::DemiBold));
    branch_ = mergePlainLabel({}, content, QStringLiteral("vandrel.merge.completedBranch"));
    branch_->setFont(monospacedWidgetFont(this, 1.0));
    makeLabelSelectable(branch_);
    column->addWidget(branch_);
    commit_ = mergePlainLabel({}, content, QStringLiteral("vandrel.merge.completedCommit"));
    commit_->setFont(monospacedWidgetFont(this, 0.85));
    makeLabelSelectable(commit_);
    column->addWidget(commit_);
    destination_ = new MergePushDestinationView(content);
    column->addWidget(destination_);
    pushing_ = symbolRow("arrow.up", MergeTexts::pushingExact, MergeColorRole::textPrimary,
                         QStringLiteral("vandrel.merge.pushingExact"), 1.0, QFont::Normal);
    column->addWidget(pushing_);
    confirmed_ = new QWidget(content);
    auto* confirmedColumn = new QVBoxLayout(confirmed_);
    confirmedColumn->setContentsMargins(0, 0, 0, 0);
    confirmedColumn->setSpacing(16);
    confirmedColumn->addWidget(symbolRow("checkmark.circle.fill", MergeTexts::pushConfirmed,
                                         MergeColorRole::success,
                                         QStringLiteral("vandrel.merge.pushConfirmed"), 1.0, QFont::Normal));
    QLabel* confirmedNote = mergePlainLabel(MergeTexts::pushConfirmedNote, confirmed_,
                                            QStringLiteral("vandrel.merge.pushConfirmedNote"));
    mergeSetSecondary(confirmedNote);
    confirmedColumn->addWidget(confirmedNote);
    column->addWidget(confirmed_);
    attention_ = new MergeNote("exclamationmark.triangle", MergeColorRole::warning, content);
    attention_->setObjectName(QStringLiteral("vandrel.merge.pushAttention"));
    column->addWidget(attention_);
    retryNote_ = mergePlainLabel(MergeTexts::retryNote, content, QStringLiteral("vandrel.merge.retryNote"));
    mergeSetSecondary(retryNote_);
    column->addWidget(retryNote_);
    column->addStretch(1);
    render();
}

void MergePushCompletion::render() {
    // Without a receipt the branch and commit lines are hidden. The constructor already renders,
    // at a time when no merge need have completed.
    const std::optional<MergeReceipt>& receipt = merge_.completedMerge();
    branch_->setVisible(receipt.has_value());
    commit_->setVisible(receipt.has_value());
    if (receipt) {
        branch_->setText(QString::fromStdString(mergeLocalOrFullName(receipt->destinationReference)));
        commit_->setText(QStringLiteral("Commit ") +
                         QString::fromStdString(receipt->resultingHEAD.text().str()));
    }
    destination_->setVisible(merge_.pushPlan().has_value());
    if (merge_.pushPlan()) {
        destination_->setPlan(*merge_.pushPlan());
    }
    // Exactly one of three states shows: pushing, confirmed, or needing attention. Pushing wins
    // over the other two, so a result from before is not shown while a new push runs.
    pushing_->setVisible(merge_.isPushing());
    confirmed_->setVisible(!merge_.isPushing() && merge_.wasPushed());
    const bool attention = !merge_.isPushing() && !merge_.wasPushed();
    attention_->setVisible(attention);
    retryNote_->setVisible(attention);
    if (attention) {
        const std::optional<std::string>& error = merge_.pushError();
        // A known error is shown in its own words and in the error colour. A push that is neither
        // running, confirmed nor failed with a message gets the general sentence as a warning.
        attention_->setText(error ? QString::fromStdString(*error) : qtText(MergeTexts::pushNeedsAttention));
        attention_->setColour(error ? MergeColorRole::error : MergeColorRole::warning);
    }
}

// ---- body ----

MergeBody::MergeBody(RepositoryMergeStore& merge, VandrelDensity density, QWidget* parent)
    : QWidget(parent), merge_(merge), density_(density), sources_(new MergeSourcesPane(merge, density, this)),
      separator_(mergeMakeRule(this, Qt::Vertical)), impact_(new MergeImpactPane(merge, this)) {
    setObjectName(QStringLiteral("vandrel.merge.body"));
    separator_->setObjectName(QStringLiteral("vandrel.merge.separator"));
    // mergeMakeRule fixed the width at one pixel, and setGeometry respects such limits. They are
    // lifted here because the stacked arrangement needs the same line as wide as the body and one
    // pixel high.
    separator_->setMinimumSize(1, 1);
    separator_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

// The pane takes its density when it is built, so a new density means a new pane. The query and
// the selected source live in the store, and the new pane's constructor renders them back.
void MergeBody::updateDensity(VandrelDensity density) {
    if (density == density_) {
        return;
    }
    density_ = density;
    // Read before the delete, because afterwards the focused widget is gone. With no focused
    // widget isAncestorOf gets null and answers false.
    const bool focused = sources_->isAncestorOf(QApplication::focusWidget());
    delete sources_;
    sources_ = new MergeSourcesPane(merge_, density, this);
    // A child added to a parent that is already visible stays hidden until it is shown.
    sources_->show();
    if (focused) {
        impact_->setFocus();
    }
    // The body has no layout and its own size has not changed, so no resize event would place the
    // new pane.
    layoutPanes();
}

void MergeBody::render() {
    sources_->render();
    impact_->render();
}

void MergeBody::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutPanes();
}

// Qt's y grows downwards, so the stacked strip on top starts at y = 0.
void MergeBody::layoutPanes() {
    const int w = width();
    const int h = height();
    // Side by side, the line takes the one pixel between the panes: a width of 900 with
    // sourcesWidth at 300 gives the impact pane 900 - 300 - 1 = 599 pixels from x = 301. Below
    // sideBySideWidth the sources form a strip on top.
    if (w >= sideBySideWidth) {
        sources_->setGeometry(0, 0, sourcesWidth, h);
        separator_->setGeometry(sourcesWidth, 0, 1, h);
        impact_->setGeometry(sourcesWidth + 1, 0, std::max(w - sourcesWidth - 1, 0), h);
    } else {
        sources_->setGeometry(0, 0, w, sourcesHeight);
        separator_->setGeometry(0, std::min(sourcesHeight, h), w, 1);
        // The position is held to the body's bottom edge and the height to zero, as a body lower
        // than the strip would otherwise give a negative height.
        impact_->setGeometry(0, std::min(sourcesHeight + 1, h), w, std::max(h - sourcesHeight - 1, 0));
    }
}

// ---- activity ----

MergeActivityIndicator::MergeActivityIndicator(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("vandrel.merge.activity"));
    setFixedSize(14, 14);
    setHiddenFromAccessibility(*this, true, QAccessible::ProgressBar);
}

// Starts or stops the turning arc and keeps its accessibility state alike, so that it is announced
// only while active.
void MergeActivityIndicator::setActive(bool active) {
    // Needed for more than speed: a second start would overwrite timer_, and the first timer could
    // then no longer be stopped.
    if (active == active_) {
        return;
    }
    active_ = active;
    setHiddenFromAccessibility(*this, !active_, QAccessible::ProgressBar);
    if (active_) {
        timer_ = startTimer(80);
    } else if (timer_ != 0) {
        killTimer(timer_);
        timer_ = 0;
    }
    update();
}

void MergeActivityIndicator::timerEvent(QTimerEvent*) {
    // Twelve steps of 30 degrees make a turn, and at 80 milliseconds each a turn takes 960
    // milliseconds. The remainder keeps the angle between 0 and 330.
    angle_ = (angle_ + 30) % 360;
    update();
}

void MergeActivityIndicator::paintEvent(QPaintEvent*) {
    if (!active_) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::WindowText), 2, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    // QPainter counts angles in sixteenths of a degree, counterclockwise, so the minus sign makes
    // the arc turn clockwise. At an angle of 30 it starts at -480 and spans 270 degrees, leaving a
    // quarter open to make the motion visible.
    painter.drawArc(QRectF(2, 2, 10, 10), -angle_ * 16, 270 * 16);
}

// ---- sheet ----

MergePreviewSheet::MergePreviewSheet(std::shared_ptr<RepositoryStore> store, RepositoryMergeStore& merge,
                                     QWidget* parent)
    : QDialog(parent), store_(std::move(store)), merge_(merge) {
    setObjectName(QStringLiteral("vandrel.merge.preview"));
    setWindowTitle(qtText(MergeTexts::sheetTitle));
    setWindowModality(Qt::WindowModal);
    setSizeGripEnabled(true);
    VandrelTheme* theme = VandrelTheme::of(parent);
    // Without a theme on the parent the sheet makes and owns one. After this theme is never null,
    // which the density, the button styles and the connection below rely on.
    if (theme == nullptr) {
        theme = new VandrelTheme(this);
        theme->attach(this);
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("vandrel.merge.header"));
    header->setFixedHeight(44);
    header->setAutoFillBackground(true);
    header->setBackgroundRole(QPalette::Button);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 0, 16, 0);
    headerRow->setSpacing(8);
    auto* symbol = new QLabel(header);
    symbol->setPixmap(drawnSymbol("arrow.trianglehead.merge", 18,
                                  mergeThemeColour(this, MergeColorRole::accent), devicePixelRatioF()));
    setHiddenFromAccessibility(*symbol, true);
    headerRow->addWidget(symbol);
    QLabel* title = mergePlainLabel(MergeTexts::sheetTitle, header);
    title->setWordWrap(false);
    title->setFont(scaledWidgetFont(this, 1.0, QFont::Bold));
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    column->addWidget(header);
    column->addWidget(mergeMakeRule(this, Qt::Horizontal));

    // Both fill the same place between header and footer; render() keeps one of them visible at a
    // time.
    body_ = new MergeBody(merge_, theme->density(), this);
    completion_ = new MergePushCompletion(merge_, this);
    column->addWidget(body_, 1);
    column->addWidget(completion_, 1);
    column->addWidget(mergeMakeRule(this, Qt::Horizontal));

    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("vandrel.merge.footer"));
    footer->setFixedHeight(56);
    footer->setAutoFillBackground(true);
    footer->setBackgroundRole(QPalette::Button);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(16, 0, 16, 0);
    footerRow->setSpacing(10);
    activity_ = new MergeActivityIndicator(footer);
    footerRow->addWidget(activity_);
    status_ = mergePlainLabel({}, footer, QStringLiteral("vandrel.merge.status"));
    status_->setFont(scaledWidgetFont(this, 0.9));
    // Room for two lines and 2 pixels more: with a line spacing of 15 that is 32, which fits the
    // footer's 56. A long branch name cannot push the row taller, and the tool tip carries the
    // full name.
    status_->setMaximumHeight(status_->fontMetrics().lineSpacing() * 2 + 2);
    mergeSetSecondary(status_);
    footerRow->addWidget(status_, 1);
    footerRow->addSpacing(8);
    close_ = new QPushButton(qtText(MergeTexts::cancel), footer);
    close_->setObjectName(QStringLiteral("vandrel.merge.cancel"));
    close_->setAutoDefault(false);
    footerRow->addWidget(close_);
    start_ = new QPushButton(footer);
    start_->setObjectName(QStringLiteral("vandrel.merge.start"));
    start_->setAutoDefault(false);
    start_->setToolTip(QStringLiteral("Ctrl+Return"));
    primaryActionButtonStyle(start_, theme);
    // Return in the search field or on a setting must not start the merge: only Ctrl+Return does.
    start_->setDefault(false);
    footerRow->addWidget(start_);
    retryPush_ = new QPushButton(literalTitle(MergeTexts::checkAndRetryPush), footer);
    retryPush_->setObjectName(QStringLiteral("vandrel.merge.retryPush"));
    retryPush_->setAutoDefault(false);
    primaryActionButtonStyle(retryPush_, theme);
    retryPush_->setDefault(false);
    footerRow->addWidget(retryPush_);
    column->addWidget(footer);

    connect(close_, &QPushButton::clicked, this, &MergePreviewSheet::reject);
    connect(start_, &QPushButton::clicked, this, [this] { merge_.startMerge(); });
    connect(retryPush_, &QPushButton::clicked, this, [this] { merge_.retryPush(); });
    // Return and the number pad's Enter are different keys to Qt, so each gets its own shortcut.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // The shortcut belongs to the sheet and not to the button, so a hidden or disabled
            // button does not stop it. Both conditions are therefore checked here, and after a
            // completed merge the keys do nothing.
            if (start_->isVisible() && merge_.canStartMerge()) {
                merge_.startMerge();
            }
        });
    }
    connect(theme, &VandrelTheme::changed, this, [this, theme] { body_->updateDensity(theme->density()); });
    const auto queue = [this] {
        // exchange returns the old value, so only the first of several changes in a row queues a
        // render; the rest are covered by it, as it reads the store when it runs.
        if (std::exchange(renderQueued_, true)) {
            return;
        }
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before rendering, so a change signalled during the render queues another
                // one and is not lost.
                renderQueued_ = false;
                render();
            },
            Qt::QueuedConnection);
    };
    connect(&merge_, &RepositoryMergeStore::changed, this, queue);
    connect(&merge_.presentation(), &RepositoryOperationPresentation::changed, this, queue);

    setMinimumSize(minimumSheetSize);
    QSize maximum = maximumSheetSize;
    QSize size = idealSheetSize;
    const QScreen* screen = parent != nullptr && parent->screen() != nullptr
                                ? parent->screen()
                                : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        const QSize available = screen->availableGeometry().size();
        // The limit shrinks to the free area of the screen but never below the minimum, so on a
        // very small screen the minimum wins. The starting size is then held to that limit.
        maximum = maximum.boundedTo(available).expandedTo(minimumSheetSize);
        size = size.boundedTo(maximum);
    }
    setMaximumSize(maximum);
    if (const std::optional<QSize> fixed = mergeSheetTestSize()) {
        // Sets minimum and maximum alike and so replaces the limits above: a test size is kept
        // even where the screen is smaller.
        setFixedSize(*fixed);
    } else {
        resize(size);
    }
    // The guard is a child of the sheet and goes with it. Its callback holds the store weakly, so
    // it does not keep the store alive and does nothing once the store is gone.
    new RepositoryReviewFetchGuard(this, [weak = std::weak_ptr(store_)](const UUID& owner, bool presented) {
        if (const auto held = weak.lock()) {
            held->setReviewGate(owner, presented);
        }
    });
    render();
}

MergePreviewSheet::~MergePreviewSheet() = default;

// Chooses between body and completion and updates the footer. The body's panes are left out
// because they follow the store by themselves, while the completion view has to be rendered from
// here.
void MergePreviewSheet::render() {
    const bool performing = merge_.presentation().isPerforming();
    const std::optional<MergeReceipt>& completed = merge_.completedMerge();
    body_->setVisible(!completed);
    completion_->setVisible(completed.has_value());
    if (completed) {
        completion_->render();
    }
    activity_->setActive(performing || merge_.isPreviewLoading());
    const std::optional<std::string> branch = merge_.currentBranchName();
    QString status;
    // The order decides: a push comes before the general running state, so that it is not reported
    // as a merge, and reading a preview is named only when neither is going on.
    if (merge_.isPushing()) {
        status = qtText(MergeTexts::pushingStatus);
    } else if (performing) {
        status = QStringLiteral("Merging into ") +
                 (branch ? QString::fromStdString(*branch) : qtText(MergeTexts::currentBranch)) +
                 QStringLiteral("\u2026");
    } else if (merge_.isPreviewLoading()) {
        status = qtText(MergeTexts::readingStatus);
    } else {
        status = QStringLiteral("Into: ") +
                 (branch ? QString::fromStdString(*branch) : qtText(MergeTexts::noCheckedOutBranch));
    }
    status_->setText(status);
    status_->setToolTip(branch ? plainToolTip(*branch) : qtText(MergeTexts::checkOutBranchHelp));
    close_->setText(qtText(completed ? MergeTexts::done : MergeTexts::cancel));
    close_->setEnabled(!performing);
    start_->setVisible(!completed);
    start_->setText(literalTitle(mergePrimaryActionTitle(merge_)));
    start_->setEnabled(merge_.canStartMerge());
    // Offered as long as a merge is completed and its push is not confirmed; whether it can be
    // pressed at the moment is up to canRetryPush.
    retryPush_->setVisible(completed && !merge_.wasPushed());
    retryPush_->setEnabled(merge_.canRetryPush());
    // An enabled action is a solid fill, so that it cannot be taken for a disabled one.
    for (QPushButton* button : {start_, retryPush_}) {
        const QString style =
            button->isEnabled()
                ? QStringLiteral(
                      "QPushButton { background-color: %1; color: %2; border: none; border-radius: 5px; "
                      "padding: 5px 14px; }")
                      .arg(mergeThemeColour(this, MergeColorRole::actionFill).name(),
                           mergeThemeColour(this, MergeColorRole::onAction).name())
                : QString();
        // Setting a style sheet makes Qt style the button anew, so it is done only when the text
        // differs. A button that becomes disabled gets an empty sheet and loses the fill.
        if (button->styleSheet() != style) {
            button->setStyleSheet(style);
        }
    }
}

// Cancel, Escape and closing the window all lead here. The store is asked first: only if it no
// longer wants the sheet presented does the sheet close, so the store has the last word.
void MergePreviewSheet::reject() {
    if (closing_) {
        return;
    }
    // While a merge or push runs the sheet stays, whatever asked to close it.
    if (merge_.presentation().isPerforming()) {
        return;
    }
    merge_.dismiss();
    if (!merge_.isPresented()) {
        closeQuietly();
    }
}

// Closes without asking the store or checking for running work. The flag makes it a one-time step,
// since both reject() and MergeFlowSheets can call it for the same dismissal.
void MergePreviewSheet::closeQuietly() {
    if (std::exchange(closing_, true)) {
        return;
    }
    // Names the base class, because the override above would ask the store again.
    QDialog::reject();
}

// ---- receipt ----

std::string MergeReceiptView::title(MergeReceiptOutcome outcome) {
    // With no default case a new outcome can draw a compiler warning. A value outside the three
    // gives an empty title.
    switch (outcome) {
    case MergeReceiptOutcome::fastForward:
        return std::string(MergeTexts::fastForwardCompleted);
    case MergeReceiptOutcome::merged:
        return std::string(MergeTexts::mergeCommitted);
    case MergeReceiptOutcome::aborted:
        return std::string(MergeTexts::mergeAborted);
    }
    return {};
}

// Prefers a name over an ID: the incoming reference without its prefix, then the full commit ID,
// then a fixed text. A receipt may hold either, both or neither.
std::string MergeReceiptView::sourceLabel(const MergeReceipt& receipt) {
    if (receipt.incomingReference) {
        return mergeWithoutBranchPrefix(receipt.incomingReference->text());
    }
    if (receipt.incomingCommitObjectID) {
        return receipt.incomingCommitObjectID->text().str();
    }
    return std::string(MergeTexts::incomingUnavailable);
}

std::string MergeReceiptView::destinationLabel(const MergeReceipt& receipt) {
    return mergeLocalOrFullName(receipt.destinationReference);
}

std::string MergeReceiptView::detailsText(const MergeReceipt& receipt) {
    // Unlike the labels in the view, the details keep full reference names and full IDs, so that
    // copied text stays exact. A source known only by its commit shows the same ID on the From and
    // Incoming commit lines.
    const std::string from = receipt.incomingReference        ? receipt.incomingReference->text()
                             : receipt.incomingCommitObjectID ? receipt.incomingCommitObjectID->text().str()
                                                              : std::string(MergeTexts::incomingUnavailable);
    const std::string incoming = receipt.incomingCommitObjectID ? receipt.incomingCommitObjectID->text().str()
                                                                : std::string(MergeTexts::unavailable);
    return title(receipt.outcome) + "\nFrom: " + from + "\nIncoming commit: " + incoming +
           "\nInto: " + receipt.destinationReference.text() +
           "\nOriginal HEAD: " + receipt.originalHEAD.text().str() +
           "\nResulting HEAD: " + receipt.resultingHEAD.text().str();
}

void MergeReceiptView::copyDetails() const {
    QGuiApplication::clipboard()->setText(QString::fromStdString(detailsText(receipt_)));
}

MergeReceiptView::MergeReceiptView(const MergeReceipt& receipt, const std::optional<std::string>& pushFailure,
                                   std::function<void()> showInHistory, std::function<void()> dismiss,
                                   QWidget* parent)
    : QWidget(parent), receipt_(receipt) {
    setObjectName(QStringLiteral("vandrel.merge.receipt"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(8);
    auto* mark = new QLabel(this);
    mark->setObjectName(QStringLiteral("vandrel.merge.receipt.mark"));
    // The merge itself may have succeeded with only the push failing; the mark then warns, while
    // the title still tells the merge's outcome.
    mark->setPixmap(pushFailure
                        ? drawnSymbol("exclamationmark.triangle", 18,
                                      mergeThemeColour(this, MergeColorRole::error), devicePixelRatioF())
                        : drawnSymbol("checkmark.circle", 18, mergeThemeColour(this, MergeColorRole::success),
                                      devicePixelRatioF()));
    row->addWidget(mark, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    QLabel* heading =
        mergePlainLabel(title(receipt.outcome), this, QStringLiteral("vandrel.merge.receipt.title"));
    heading->setFont(scaledWidgetFont(this, 0.95, QFont::Medium));
    column->addWidget(heading);
    if (pushFailure) {
        QLabel* failure =
            mergePlainLabel(*pushFailure, this, QStringLiteral("vandrel.merge.receipt.pushFailure"));
        failure->setFont(scaledWidgetFont(this, 0.9));
        mergeSetColour(failure, MergeColorRole::error);
        makeLabelSelectable(failure);
        column->addWidget(failure);
    }
    const QString source = QString::fromStdString(sourceLabel(receipt));
    const QString destination = QString::fromStdString(destinationLabel(receipt));
    QLabel* route = mergePlainLabel({}, this, QStringLiteral("vandrel.merge.receipt.route"));
    route->setText(source + QStringLiteral(" \u2192 ") + destination);
    route->setFont(monospacedWidgetFont(this, 0.85));
    // The route shows short names, and hovering over it gives the same text that copyDetails puts
    // on the clipboard.
    route->setToolTip(plainToolTip(detailsText(receipt)));
    route->setAccessibleName(QStringLiteral("From ") + source + QStringLiteral(" into ") + destination);
    // Told as one notification: what happened, where, and a push that failed after it.
    setAccessibleName(heading->text() + QStringLiteral(", ") + route->accessibleName() +
                      (pushFailure ? QStringLiteral(". ") + qtText(*pushFailure) : QString()));
    mergeSetSecondary(route);
    column->addWidget(route);
    QLabel* head = mergePlainLabel({}, this, QStringLiteral("vandrel.merge.receipt.head"));
    head->setText(QStringLiteral("HEAD ") + QString::fromStdString(receipt.resultingHEAD.abbreviated()));
    head->setToolTip(QString::fromStdString(receipt.resultingHEAD.text().str()));
    head->setFont(monospacedWidgetFont(this, 0.85));
    mergeSetSecondary(head);
    column->addWidget(head);
    auto* history = new QPushButton(qtText(MergeTexts::showInHistory), this);
    history->setObjectName(QStringLiteral("vandrel.merge.receipt.showInHistory"));
    history->setFlat(true);
    history->setCursor(Qt::PointingHandCursor);
    history->setFont(scaledWidgetFont(this, 0.9));
    mergeSetColour(history, MergeColorRole::accent);
    history->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; }"));
    column->addWidget(history, 0, Qt::AlignLeft);
    row->addLayout(column, 1);
    row->addSpacing(4);
    // Each call also appends the button to the row, so the buttons appear in the order in which
    // they are created.
    const auto iconButton = [&](std::string_view symbol, std::string_view label, const QString& name) {
        auto* button = new QToolButton(this);
        button->setObjectName(name);
        button->setAutoRaise(true);
        button->setIcon(
            QIcon(drawnSymbol(symbol, 16, palette().color(QPalette::WindowText), devicePixelRatioF())));
        button->setAccessibleName(qtText(label));
        button->setToolTip(qtText(label));
        row->addWidget(button, 0, Qt::AlignTop);
        return button;
    };
    QToolButton* copy = iconButton("doc.on.doc", MergeTexts::copyDetails,
                                   QStringLiteral("vandrel.merge.receipt.copyDetails"));
    QToolButton* close =
        iconButton("xmark", MergeTexts::dismiss, QStringLiteral("vandrel.merge.receipt.dismiss"));
    connect(history, &QPushButton::clicked, this, [showInHistory = std::move(showInHistory)] {
        // Calling an empty std::function throws, so a caller may leave out this callback, or the
        // dismissal below, and the button then does nothing.
        if (showInHistory) {
            showInHistory();
        }
    });
    connect(copy, &QToolButton::clicked, this, [this] { copyDetails(); });
    connect(close, &QToolButton::clicked, this, [dismiss = std::move(dismiss)] {
        if (dismiss) {
            dismiss();
        }
    });
}

// ---- presentation ----

MergeFlowSheets::MergeFlowSheets(std::shared_ptr<RepositoryStore> store, QWidget* window)
    : QObject(window), store_(std::move(store)), window_(window) {
    RepositoryMergeStore* merge = store_->merge();
    // Without a merge store nothing is connected, so no update is ever queued and no sheet is
    // opened.
    if (merge == nullptr) {
        return;
    }
    // Sheets open and close from the event loop and not from within the store's signal, and
    // several changes in a row lead to one update.
    const auto queue = [this] {
        if (std::exchange(updateQueued_, true)) {
            return;
        }
        QMetaObject::invokeMethod(
            this,
            [this] {
                updateQueued_ = false;
                update();
            },
            Qt::QueuedConnection);
    };
    connect(merge, &RepositoryMergeStore::changed, this, queue);
    // The store may already ask for a sheet at this point, and no signal would come for that.
    update();
}

MergeAbortSheet* MergeFlowSheets::abortConfirmation() const {
    return abort_;
}

// Compares what the store wants presented with what is open, for each of the two sheets. Calling
// it again without a change does nothing, so it can follow any store signal.
void MergeFlowSheets::update() {
    RepositoryMergeStore* merge = store_->merge();
    if (merge == nullptr || !window_) {
        return;
    }
    if (merge->isPresented() && !sheet_) {
        sheet_ = new MergePreviewSheet(store_, *merge, window_);
        sheet_->setAttribute(Qt::WA_DeleteOnClose);
        // open() shows the sheet as window-modal and returns at once, so the rest of the update
        // and the event loop carry on. The sheet deletes itself when closed.
        sheet_->open();
    } else if (!merge->isPresented() && sheet_) {
        // reject() would refuse while work is running and would call the store's dismiss() again;
        // here the store has already decided, so the sheet just closes.
        sheet_->closeQuietly();
        // Forgotten at once, as a closed sheet is deleted only later. A new request that came
        // before then would otherwise find the old sheet and open none.
        sheet_ = nullptr;
    }
    if (merge->isMergeAbortConfirmationPresented() && !abort_) {
        abort_ = new MergeAbortSheet(*merge, window_);
        abort_->setAttribute(Qt::WA_DeleteOnClose);
        // The merge sheet creates such a guard in its own constructor; the confirmation gets its
        // guard here, with the same weak hold on the store, before it is opened.
        new RepositoryReviewFetchGuard(abort_,
                                       [weak = std::weak_ptr(store_)](const UUID& owner, bool presented) {
                                           if (const auto held = weak.lock()) {
                                               held->setReviewGate(owner, presented);
                                           }
                                       });
        abort_->open();
    } else if (!merge->isMergeAbortConfirmationPresented() && abort_) {
        abort_->closeQuietly();
        abort_ = nullptr;
    }
}

} // namespace vandrel

#include "moc_MergeOperationViews.cpp"
