/*
 * Shows one conflicted file of a repository and lets the user work out its Result, from whole
 * versions or by hand, and then save and stage it. Signals from the store and the marker
 * navigation queue a render. That render first copies the store's document and Result into the
 * view, then redraws the header and either the text editors or the binary panel from those copies.
 * Typing goes the other way: an edit is written to the store and given to the marker scan, whose
 * outcome decides whether saving is allowed. The width chooses how the editors are arranged, and
 * crossing a limit builds them anew. Searches run on worker threads, and a generation number drops
 * results that come too late.
 */
#include "VandrelUI/Conflict/ConflictResolverView.hpp"

#include "VandrelPlatform/Text.hpp"
#include "VandrelPlatform/WorkerPool.hpp"
#include "VandrelUI/Diff/FileCopyTarget.hpp"
#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/PoolWork.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Foundation/WindowPlacement.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"
#include "VandrelUI/Sync/RepositoryReviewFetchGuard.hpp"
#include "VandrelUI/Workspace/RepositoryWorkspaceViews.hpp"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cstring>

namespace vandrel {

namespace {

namespace Text {
constexpr std::string_view showBase = "Show Base Pane";
constexpr std::string_view reloadWorkingFile = "Reload Working File\u2026";
constexpr std::string_view menuHelp = "Conflict options and reload working file";
constexpr std::string_view unsavedDraft =
    "Unsaved Result draft \u2014 kept while switching files in this window.";
constexpr std::string_view startsWithWorkingFile =
    "Result starts with the working file, including Git\u2019s automatic merges.";
constexpr std::string_view unmergedIndex =
    "Unmerged index \u2014 resolve and stage each conflict. No active merge or rebase is recorded.";
// Begins with a space and a dash because renderHeader appends it straight after "Stash " and the
// abbreviated commit id.
constexpr std::string_view stashOriginTail = " \u2014 resolve and stage each conflict. The stash is kept.";
constexpr std::string_view aligning = "Whole-file sources \u2014 locating matching conflict text\u2026";
constexpr std::string_view aligned =
    "Whole-file sources \u2014 matching conflict text revealed; scrolling is independent.";
constexpr std::string_view notAligned =
    "Whole-file sources \u2014 some conflict locations unavailable; scroll to compare.";
constexpr std::string_view sourceUnavailable = "This source version is unavailable. Reload the working file.";
// Shown when the document has a resolution token but the index holds no entry for the version's
// stage. A document without a token gets the text above instead.
constexpr std::string_view sourceDeleted =
    "This version was deleted, not empty. Resolve deletion externally, then refresh; choosing an empty "
    "replacement here would recreate the file.";
constexpr std::string_view resultLabel = "Editable Result, unsaved until Save and Stage Resolution";
constexpr std::string_view markerHelp =
    "Navigation finds marker lines in Result, not independently resolvable conflict blocks.";
constexpr std::string_view saving = "Saving and staging this file\u2026";
constexpr std::string_view changedOnDisk = "File changed on disk \u2014 Result draft kept.";
constexpr std::string_view checkingMarkers = "Checking Result for remaining conflict markers\u2026";
constexpr std::string_view scanLimited =
    "Marker scan is limited. Resolve and stage with external tools, then Refresh.";
constexpr std::string_view markersRemain =
    "Remove the remaining conflict markers from Result before staging.";
constexpr std::string_view updatedFromDisk =
    "Updated from disk. Review Result, then save and stage explicitly.";
constexpr std::string_view savesMerge = "Saves Result to this file and stages it. The merge remains open.";
constexpr std::string_view savesWithoutOperation =
    "Saves Result to this file and stages it. Resolve the remaining conflicts separately; HEAD is unchanged.";
constexpr std::string_view savesOperation =
    "Saves Result to this file and stages it. The active Git operation remains open.";
constexpr std::string_view reloadHelp =
    "Reload the working file from disk, confirming before discarding your Result draft.";
constexpr std::string_view saveHelp = "Write the whole Result to the working file and stage only this file. "
                                      "This does not create a commit or complete a Git operation.";
constexpr std::string_view binaryTitle = "Binary or non-UTF-8 conflict";
constexpr std::string_view binaryDescription =
    "Choose the complete file version to write and stage. This replaces the working file; it does not "
    "create a commit or complete a Git operation.";
constexpr std::string_view deletionNote = "One version was deleted. Choosing deletion is not supported here; "
                                          "resolve that outcome externally, then refresh.";
} // namespace Text

// These heights are fixed, so they must leave room for the status row plus the buttons: side by
// side at 80, stacked at 108. Adding a row or raising the margins in buildFooter means raising
// both.
constexpr int footerHeight = 80;
constexpr int narrowFooterHeight = 108;
constexpr int narrowFooterWidth = 400;

// Strips the first prefix that matches: "refs/heads/main" gives "main" and
// "refs/remotes/origin/main" gives "origin/main". A name under none of the three, such as
// "refs/stash", comes back whole.
std::string shortReferenceName(const GitReferenceName& reference) {
    const std::string& name = reference.text();
    for (const std::string_view prefix : {"refs/heads/", "refs/remotes/", "refs/tags/"}) {
        if (name.starts_with(prefix)) {
            return name.substr(prefix.size());
        }
    }
    return name;
}

// Returns a reference into the document passed in, so the result must not outlive it. The static
// empty optional gives the reference something lasting to name when there is no document or no
// token.
const std::optional<RepositoryOperationContext>&
operationOf(const std::optional<ConflictDocument>& document) {
    static const std::optional<RepositoryOperationContext> none;
    return document && document->resolutionToken ? document->resolutionToken->operation : none;
}

// The text format is plain because these labels show paths and branch names, which could otherwise
// be taken for rich text. The font is scaled from the label's own, so 10 points become 9.
QLabel* captionLabel(const char* name, QWidget* parent, bool wraps) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wraps);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Light or dark is read from the widget's palette at the moment of the call. The helpers below
// store the resulting colour in a palette, so it is the colour of that moment.
QColor roleColor(const QWidget* widget, VandrelDesign::ColorRole role) {
    return VandrelDesign::color(role, VandrelAppearance::fromPalette(widget->palette()));
}

void paintSurface(QWidget* widget, VandrelDesign::ColorRole role) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, roleColor(widget, role));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, roleColor(line, VandrelDesign::ColorRole::divider));
    line->setPalette(palette);
    return line;
}

// A render often brings the text a label already has. Comparing first keeps such a render from
// touching the label.
void setTextIfChanged(QLabel* label, const QString& text) {
    if (label->text() != text) {
        label->setText(text);
    }
}

} // namespace

// ---- values ----

std::string_view conflictSourceRawValue(ConflictSource source) {
    // These strings are also the last part of the source picker's object names, which
    // renderEditors parses back with conflictSourceNamed. They must therefore stay distinct and
    // contain no dot.
    switch (source) {
    case ConflictSource::onto:
        return "onto";
    case ConflictSource::replayed:
        return "replayed";
    case ConflictSource::base:
        return "base";
    }
    // The switch covers the three sources, so this is reached only by a value outside the
    // enumeration, which then counts as onto. The other switches over the source end in the same
    // way.
    return "onto";
}

// The inverse of conflictSourceRawValue, found by trying the three sources. The match is exact and
// case-sensitive: "base" gives a source, "Base" gives nullopt.
std::optional<ConflictSource> conflictSourceNamed(std::string_view raw) {
    for (const ConflictSource source :
         {ConflictSource::onto, ConflictSource::replayed, ConflictSource::base}) {
        if (conflictSourceRawValue(source) == raw) {
            return source;
        }
    }
    return std::nullopt;
}

// Git numbers the entries of an unmerged path in its index: 1 is the common ancestor, 2 is ours
// and 3 is theirs.
std::int64_t conflictSourceStage(ConflictSource source) {
    switch (source) {
    case ConflictSource::onto:
        return 2;
    case ConflictSource::replayed:
        return 3;
    case ConflictSource::base:
        return 1;
    }
    return 2;
}

// Looks for an index entry at the source's stage. A path deleted on their side has entries at
// stages 1 and 2 only, so replayed is unavailable. Without a token nothing is available.
bool isConflictSourceAvailable(ConflictSource source, const ConflictDocument& document) {
    if (!document.resolutionToken) {
        return false;
    }
    const auto& entries = document.resolutionToken->indexEntries;
    return std::any_of(entries.begin(), entries.end(), [&](const ConflictIndexEntry& entry) {
        return entry.stage == conflictSourceStage(source);
    });
}

// Returns nullopt when the source can be shown, so a value means both "disabled" and "why". The
// token is tested first because isConflictSourceAvailable also answers false without one, and that
// case must not be reported as a deletion.
std::optional<std::string> conflictSourceUnavailableReason(ConflictSource source,
                                                           const ConflictDocument& document) {
    if (!document.resolutionToken) {
        return std::string(Text::sourceUnavailable);
    }
    if (isConflictSourceAvailable(source, document)) {
        return std::nullopt;
    }
    return std::string(Text::sourceDeleted);
}

// The results are filled in by position: the two titles, the two button texts, then the two short
// names, ours before theirs. Only the token is read, so the view's reduced copy of the document is
// enough.
ConflictSourceLabels conflictSourceLabels(const std::optional<ConflictDocument>& document) {
    // The stash is tested before the operation, so a document that carries a stash correlation
    // gets the stash wording even if its token also names an operation.
    if (document && document->resolutionToken && document->resolutionToken->stashCorrelation) {
        return {"CURRENT (OURS)",  "STASH (THEIRS)", "Use Whole Current",
                "Use Whole Stash", "Current",        "Stash"};
    }
    const std::optional<RepositoryOperationContext>& context = operationOf(document);
    // A bisect gets the same neutral words as no operation at all. It returns here, which is why
    // its case in the switch below does nothing but break.
    if (!context || context->kind == RepositoryOperationKind::bisectUnsupported) {
        return {"OURS", "THEIRS", "Use Whole Ours", "Use Whole Theirs", "Ours", "Theirs"};
    }
    switch (context->kind) {
    case RepositoryOperationKind::merge: {
        const std::string branch = context->branchReference
                                       ? isolatedNameText(shortReferenceName(*context->branchReference))
                                       : "Unavailable";
        // Falls back in steps: the short name of the incoming reference, then the abbreviated
        // object id when a commit was merged without a name, then a fixed word.
        const std::string incoming = context->targetReference
                                         ? isolatedNameText(shortReferenceName(*context->targetReference))
                                     : context->targetObjectID ? context->targetObjectID->abbreviated()
                                                               : "Unavailable";
        return {"Current: " + branch,
                "Incoming: " + incoming,
                "Use Whole Current",
                "Use Whole Incoming",
                "Current",
                "Incoming"};
    }
    // In a rebase Git's sides are the reverse of what many expect: ours is the branch being
    // rebased onto and theirs is the commit being replayed. The titles say both, and the name is
    // in capitals to match the words around it.
    case RepositoryOperationKind::rebase: {
        const std::string target =
            context->targetReference
                ? isolated(visibleName(shortReferenceName(*context->targetReference)).toUpper()).toStdString()
                : "TARGET";
        const std::string replayed =
            context->currentCommitObjectID ? context->currentCommitObjectID->abbreviated() : "COMMIT";
        return {"ONTO " + target + " (OURS)",
                "REPLAYED " + replayed + " (THEIRS)",
                "Use Whole Onto",
                "Use Whole Replayed",
                "Onto",
                "Replayed"};
    }
    case RepositoryOperationKind::cherryPick:
        return {"CURRENT BRANCH (OURS)",
                "CHERRY-PICKED COMMIT (THEIRS)",
                "Use Whole Current",
                "Use Whole Picked",
                "Current",
                "Cherry-picked Commit"};
    case RepositoryOperationKind::revert:
        return {"CURRENT BRANCH (OURS)",
                "REVERTED COMMIT (THEIRS)",
                "Use Whole Current",
                "Use Whole Reverted",
                "Current",
                "Reverted Commit"};
    case RepositoryOperationKind::bisectUnsupported:
        break;
    }
    return {"OURS", "THEIRS", "Use Whole Ours", "Use Whole Theirs", "Ours", "Theirs"};
}

// Counts conflicts in status order and leaves out other changes. With conflicts a and c around an
// ordinary change b, path c gives "2 of 2". The loop goes on after the path is found because the
// total is still needed. A path that is not a conflict gives nullopt, which hides the label.
std::optional<std::string> conflictPositionText(const RepositoryStatus& status, const RepositoryPath& path) {
    std::int64_t count = 0;
    std::optional<std::int64_t> position;
    for (const WorktreeChange& change : status.changes) {
        if (!change.isConflict) {
            continue;
        }
        ++count;
        if (!position && change.path.bytes == path.bytes) {
            position = count;
        }
    }
    if (!position) {
        return std::nullopt;
    }
    return std::to_string(*position) + " of " + std::to_string(count);
}

// The running scan is tested first, so no count is shown until it ends.
std::string conflictMarkerCountText(bool isScanning, const ConflictMarkerIndex& index) {
    if (isScanning) {
        return "Checking\u2026";
    }
    const std::size_t count = index.markers.size();
    // A truncated index holds only the markers found before the limit, so the number is a lower
    // bound: 500 entries read "500+ markers". Otherwise 0 gives "0 markers" and 1 gives "1
    // marker".
    if (index.isTruncated) {
        return std::to_string(count) + "+ markers";
    }
    return std::to_string(count) + (count == 1 ? " marker" : " markers");
}

// Both limits belong to the wider layout: 900 gives three columns, 899 and 620 give a source
// beside the Result, and 619 stacks the two.
ConflictArrangement conflictArrangement(double width) {
    if (width >= 900) {
        return ConflictArrangement::threeColumns;
    }
    return width >= 620 ? ConflictArrangement::horizontal : ConflictArrangement::vertical;
}

// ---- one source pane ----

struct ConflictResolverView::Pane {
    // The pointers are handles, not owners: the widgets belong to their Qt parents. Destroying a
    // Pane leaves its widgets alive, and destroying the widgets leaves the handles dangling, so
    // rebuildEditors resets the panes before it lets the old widgets go.
    QWidget* widget = nullptr;
    QLabel* title = nullptr;
    // Null in a pane built without an action, as the base pane is. Check it before use, as show
    // does.
    QPushButton* action = nullptr;
    QStackedWidget* content = nullptr;
    QLabel* reason = nullptr;
    ConflictTextView* editor = nullptr;

    // The name serves as a prefix for the parts' object names, such as name plus ".title" or
    // ".text". The header is 64 pixels high with a button under the title and 32 without.
    Pane(const QString& name, bool hasAction, QWidget* parent) {
        widget = new QWidget(parent);
        widget->setObjectName(name);
        widget->setMinimumSize(220, 100);
        auto* layout = new QVBoxLayout(widget);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* header = new QWidget(widget);
        paintSurface(header, VandrelDesign::ColorRole::surface);
        header->setFixedHeight(hasAction ? 64 : 32);
        auto* headerLayout = new QVBoxLayout(header);
        headerLayout->setContentsMargins(8, 4, 8, 4);
        headerLayout->setSpacing(4);
        // captionLabel takes a Latin-1 literal, while this name is put together at run time, so
        // the label starts with an empty name and gets the real one on the next line.
        title = captionLabel("", header, false);
        title->setObjectName(name + QStringLiteral(".title"));
        QFont font = title->font();
        font.setWeight(QFont::DemiBold);
        title->setFont(font);
        headerLayout->addWidget(title);
        if (hasAction) {
            action = new QPushButton(header);
            action->setObjectName(name + QStringLiteral(".useWhole"));
            action->setAutoDefault(false);
            headerLayout->addWidget(action, 0, Qt::AlignLeft);
        }
        headerLayout->addStretch();
        layout->addWidget(header);
        layout->addWidget(divider(widget));
        content = new QStackedWidget(widget);
        reason = new QLabel(content);
        reason->setObjectName(name + QStringLiteral(".unavailable"));
        reason->setTextFormat(Qt::PlainText);
        reason->setWordWrap(true);
        reason->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        reason->setContentsMargins(12, 12, 12, 12);
        reason->setForegroundRole(QPalette::PlaceholderText);
        editor = new ConflictTextView(content);
        editor->setObjectName(name + QStringLiteral(".text"));
        content->addWidget(editor);
        content->addWidget(reason);
        layout->addWidget(content, 1);
    }

    // Switches the pane between its editor and the reason it has no text. The button here depends
    // on availability alone; useWholeSource turns away a click made while a save runs.
    void show(const QString& titleText, const std::optional<std::string>& unavailable,
              const ConflictTextView::Inputs& inputs) {
        setTextIfChanged(title, titleText);
        title->setToolTip(plainToolTip(titleText));
        if (action != nullptr) {
            action->setEnabled(!unavailable);
        }
        // The editor is not given the inputs in this case. It keeps what it last had, hidden
        // behind the reason.
        if (unavailable) {
            setTextIfChanged(reason, qtText(*unavailable));
            content->setCurrentWidget(reason);
            return;
        }
        content->setCurrentWidget(editor);
        editor->apply(inputs);
    }
};

// ---- screen ----

ConflictResolverView::ConflictResolverView(std::shared_ptr<RepositoryStore> store, QWidget* parent)
    : QWidget(parent), store_(std::move(store)) {
    setObjectName("vandrel.conflict.resolver");
    // Made before anything else because the render at the end of this constructor already reads
    // it, as do the connections below.
    navigation_ = new ConflictMarkerNavigation(store_->scheduler(), WorkerPool::shared(), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildHeader(layout);
    layout->addWidget(divider(this));
    body_ = new QStackedWidget(this);
    editorsPage_ = new QWidget(body_);
    editorsLayout_ = new QVBoxLayout(editorsPage_);
    editorsLayout_->setContentsMargins(0, 0, 0, 0);
    editorsLayout_->setSpacing(0);
    body_->addWidget(editorsPage_);
    findBar_ = new TextFindBar(editorsPage_);
    editorsLayout_->addWidget(findBar_);
    // The predicate names the kind of widget a search can run in. startFind relies on it when it
    // casts the bar's target to ConflictTextView.
    findBar_->watch(editorsPage_,
                    [](QWidget* focus) { return qobject_cast<ConflictTextView*>(focus) != nullptr; });
    connect(findBar_, &TextFindBar::searchRequested, this, [this] { startFind(true); });
    connect(findBar_, &TextFindBar::stepRequested, this, &ConflictResolverView::stepFind);
    // The new generation makes a search still running drop its matches on arrival. The empty
    // result must be shown before findEditor_ is cleared, because showFind reaches the editor's
    // highlights through that pointer.
    connect(findBar_, &TextFindBar::closed, this, [this] {
        ++findGeneration_;
        find_.searching = false;
        find_.pendingSteps = 0;
        showFind(TextFindResult{}, false);
        findEditor_ = nullptr;
    });
    buildFooter();
    editorsLayout_->addWidget(divider(editorsPage_));
    editorsLayout_->addWidget(footer_);
    buildBinaryPanel();
    layout->addWidget(body_, 1);

    // One loop can connect the three signals because they have the same signature. A store change
    // that fires several of them still leads to a single render, since scheduleRender folds them
    // together.
    for (const auto signal : {&RepositoryStore::activityChanged, &RepositoryStore::snapshotChanged,
                              &RepositoryStore::selectionChanged}) {
        connect(store_.get(), signal, this, &ConflictResolverView::scheduleRender);
    }
    connect(navigation_, &ConflictMarkerNavigation::changed, this, &ConflictResolverView::scheduleRender);
    // The count and the first marker's reveal reach the screen in the paint already due, not a turn
    // later in a paint of their own.
    connect(navigation_, &ConflictMarkerNavigation::scanApplied, this, [this] {
        // Only a render that is already queued is brought forward. Clearing the flag first makes
        // the queued call find nothing to do, so the screen is not drawn twice.
        if (isRenderQueued_) {
            isRenderQueued_ = false;
            render();
        }
    });
    // Drawn at once rather than queued, so that a view made without a document never shows an
    // empty header and body.
    render();
}

// Defaulted here because the unique_ptr members need the complete Pane, which is defined in this
// source only.
ConflictResolverView::~ConflictResolverView() = default;

void ConflictResolverView::buildHeader(QVBoxLayout* layout) {
    header_ = new QWidget(this);
    header_->setObjectName("vandrel.conflict.header");
    header_->setMinimumHeight(100);
    auto* column = new QVBoxLayout(header_);
    column->setContentsMargins(16, 8, 16, 8);
    column->setSpacing(2);
    column->addStretch();
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    auto* title = new QLabel(qtText(ConflictResolverText::title), header_);
    title->setObjectName("vandrel.conflict.title");
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    row->addWidget(title);
    row->addStretch();
    position_ = captionLabel("vandrel.conflict.position", header_, false);
    row->addWidget(position_);
    menuButton_ = new QToolButton(header_);
    menuButton_->setObjectName("vandrel.conflict.menu");
    menuButton_->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    menuButton_->setToolTip(qtText(Text::menuHelp));
    menuButton_->setAccessibleName(qtText(Text::menuHelp));
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    menuButton_->setAutoRaise(true);
    auto* menu = new QMenu(menuButton_);
    menu->setObjectName("vandrel.conflict.menu.items");
    // The entries depend on the current document, its base version and a running save, so they are
    // made anew at each opening. With no document the menu stays empty.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        const auto& document = store_->conflictDocument();
        if (!document) {
            return;
        }
        const FileCopyTarget target =
            FileCopyTarget::make(document->path, store_->snapshot().repositoryURL.path());
        for (QAction* copy : FileCopyActions::menu(target, menu)->actions()) {
            menu->addAction(copy);
        }
        menu->addSeparator();
        // A base exists only when the index has stage 1, which is missing when both sides added
        // the file. A binary file has no text panes in which to show it.
        if (isConflictSourceAvailable(ConflictSource::base, *document) &&
            !store_->isConflictDocumentBinary()) {
            QAction* toggle = menu->addAction(qtText(Text::showBase));
            toggle->setObjectName("vandrel.conflict.showBase");
            toggle->setCheckable(true);
            // Set before the connection below is made, so that filling the menu does not itself
            // count as the user toggling the pane.
            toggle->setChecked(showsBase_);
            connect(toggle, &QAction::toggled, this, &ConflictResolverView::setShowsBase);
        }
        QAction* reload = menu->addAction(qtText(Text::reloadWorkingFile));
        reload->setObjectName("vandrel.conflict.reloadWorkingFile");
        // Enabled as things stand when the menu opens. requestReload tests for a running save
        // again, since one may begin while the menu is up.
        reload->setEnabled(!store_->isResolvingConflict());
        connect(reload, &QAction::triggered, this, &ConflictResolverView::requestReload);
    });
    menuButton_->setMenu(menu);
    row->addWidget(menuButton_);
    column->addLayout(row);
    path_ = captionLabel("vandrel.conflict.path", header_, false);
    path_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    path_->setContextMenuPolicy(Qt::CustomContextMenu);
    path_->setMinimumWidth(0);
    // Ignoring the width hint lets the label shrink below its text. renderHeader then shortens the
    // path to the width it was given, so a long path cannot widen the window.
    path_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Looks the document up inside the callback and does not capture it, so the actions concern
    // the file shown when they are asked for. Without one the list is empty.
    addAccessibleActions(path_, [this] {
        const auto& document = store_->conflictDocument();
        return document ? FileCopyActions::accessibilityActions(
                              FileCopyTarget::make(document->path, store_->snapshot().repositoryURL.path()))
                        : AccessibleActionList{};
    });
    connect(path_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const auto& document = store_->conflictDocument();
        if (!document) {
            return;
        }
        QMenu* copies = FileCopyActions::menu(
            FileCopyTarget::make(document->path, store_->snapshot().repositoryURL.path()), this);
        // A new menu is made for each request, and popup returns before the user has chosen. The
        // menu must therefore delete itself once closed.
        copies->setAttribute(Qt::WA_DeleteOnClose);
        copies->popup(path_->mapToGlobal(at));
    });
    column->addWidget(path_);
    draftNote_ = captionLabel("vandrel.conflict.draftNote", header_, true);
    origin_ = captionLabel("vandrel.conflict.origin", header_, true);
    alignment_ = captionLabel("vandrel.conflict.alignment", header_, true);
    column->addWidget(draftNote_);
    column->addWidget(origin_);
    column->addWidget(alignment_);
    column->addStretch();
    layout->addWidget(header_);
}

void ConflictResolverView::buildFooter() {
    footer_ = new QWidget(editorsPage_);
    footer_->setObjectName("vandrel.conflict.footer");
    footer_->setFixedHeight(footerHeight);
    // The footer's width can settle after the view's own resize event, so eventFilter watches the
    // footer itself for the narrow layout.
    footer_->installEventFilter(this);
    auto* column = new QVBoxLayout(footer_);
    column->setContentsMargins(16, 8, 16, 8);
    column->setSpacing(6);
    auto* statusRow = new QHBoxLayout();
    statusRow->setSpacing(6);
    progress_ = new QProgressBar(footer_);
    progress_->setObjectName("vandrel.conflict.progress");
    // An empty range puts the bar in its busy state: a save shows that it is running, not how far
    // it has come.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(12, 12);
    // Keeps its place while no save runs.
    QSizePolicy kept = progress_->sizePolicy();
    kept.setRetainSizeWhenHidden(true);
    progress_->setSizePolicy(kept);
    statusRow->addWidget(progress_);
    status_ = captionLabel("vandrel.conflict.status", footer_, false);
    // Whether the status fits is decided against the footer's width (renderFooter); the label's text must
    // not widen the resolver, or a status shown while the markers are checked keeps the window wider.
    status_->setSizePolicy(QSizePolicy::Ignored, status_->sizePolicy().verticalPolicy());
    statusRow->addWidget(status_);
    statusDetails_ = new QPushButton(footer_);
    statusDetails_->setObjectName("vandrel.conflict.statusDetails");
    statusDetails_->setFlat(true);
    statusDetails_->setAutoDefault(false);
    statusDetails_->setCursor(Qt::PointingHandCursor);
    // This button takes the status label's place when the text does not fit, so it uses the same
    // smaller font.
    statusDetails_->setFont(status_->font());
    QPalette link = statusDetails_->palette();
    link.setColor(QPalette::ButtonText, link.color(QPalette::Link));
    statusDetails_->setPalette(link);
    connect(statusDetails_, &QPushButton::clicked, this, &ConflictResolverView::showStatusDetails);
    statusRow->addWidget(statusDetails_);
    statusRow->addStretch();
    column->addLayout(statusRow);
    statusRow_ = statusRow;

    auto* actionsHolder = new QWidget(footer_);
    actions_ = new QBoxLayout(QBoxLayout::LeftToRight, actionsHolder);
    actions_->setContentsMargins(0, 0, 0, 0);
    reload_ = new QPushButton(QStringLiteral("Reload\u2026"), actionsHolder);
    reload_->setObjectName("vandrel.conflict.reload");
    reload_->setToolTip(qtText(Text::reloadHelp));
    reload_->setAccessibleName(QStringLiteral("Reload from Disk"));
    reload_->setAutoDefault(false);
    connect(reload_, &QPushButton::clicked, this, &ConflictResolverView::requestReload);
    save_ = new QPushButton(literalTitle(ConflictResolverText::saveAndStage), actionsHolder);
    save_->setObjectName("vandrel.conflict.saveAndStage");
    save_->setToolTip(qtText(Text::saveHelp));
    save_->setAutoDefault(false);
    primaryActionButtonFill(save_, VandrelTheme::of(this));
    // A disabled button takes no shortcut: Ctrl+Return saves only while saving is allowed.
    save_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    // Asked again at the click because the enabled state dates from the last render, and renders
    // are queued. The bytes come from the store's Result and not from the editor, so what is saved
    // is what resultEdited last wrote there.
    connect(save_, &QPushButton::clicked, this, [this] {
        if (canSaveResolution()) {
            const std::string& result = store_->conflictResult();
            store_->resolveConflict(std::vector<std::uint8_t>(result.begin(), result.end()));
        }
    });
    column->addWidget(actionsHolder);
    // The buttons exist now, so this call puts them into the row for the first time. eventFilter
    // changes the arrangement when the footer's real width asks for it.
    setNarrowFooter(false);
    isNarrowFooter_ = false;
}

// The page for a file that cannot be edited as text. Its widgets are made once and kept;
// renderBinaryPanel sets the labels that depend on the operation and the versions that exist.
void ConflictResolverView::buildBinaryPanel() {
    binaryPanel_ = new QWidget(body_);
    binaryPanel_->setObjectName("vandrel.conflict.binary");
    auto* column = new QVBoxLayout(binaryPanel_);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(8);
    column->addStretch();
    auto* symbol = new QLabel(binaryPanel_);
    symbol->setPixmap(style()->standardIcon(QStyle::SP_FileIcon).pixmap(32, 32));
    symbol->setAlignment(Qt::AlignCenter);
    column->addWidget(symbol);
    auto* title = new QLabel(qtText(Text::binaryTitle), binaryPanel_);
    title->setObjectName("vandrel.conflict.binary.title");
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto* description = new QLabel(qtText(Text::binaryDescription), binaryPanel_);
    description->setObjectName("vandrel.conflict.binary.description");
    description->setTextFormat(Qt::PlainText);
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignCenter);
    description->setMaximumWidth(480);
    // Aligned in the column, the label would be as wide as its size hint and as tall as the column's
    // width asks, and so cut off; in a row between two stretches it wraps at the width it is given.
    auto* descriptionRow = new QHBoxLayout();
    descriptionRow->addStretch();
    descriptionRow->addWidget(description, 1);
    descriptionRow->addStretch();
    column->addLayout(descriptionRow);
    binaryOurs_ = new QPushButton(binaryPanel_);
    binaryOurs_->setObjectName("vandrel.conflict.binary.ours");
    binaryOurs_->setAutoDefault(false);
    // Goes straight to the store, without the question useWholeSource asks about a draft. What
    // holds a click back here is the enabled state that renderBinaryPanel sets.
    connect(binaryOurs_, &QPushButton::clicked, this, [this] { store_->takeOurs(); });
    binaryTheirs_ = new QPushButton(binaryPanel_);
    binaryTheirs_->setObjectName("vandrel.conflict.binary.theirs");
    binaryTheirs_->setAutoDefault(false);
    connect(binaryTheirs_, &QPushButton::clicked, this, [this] { store_->takeTheirs(); });
    column->addWidget(binaryOurs_, 0, Qt::AlignHCenter);
    column->addWidget(binaryTheirs_, 0, Qt::AlignHCenter);
    deletionNote_ = captionLabel("vandrel.conflict.binary.deletionNote", binaryPanel_, true);
    deletionNote_->setText(qtText(Text::deletionNote));
    deletionNote_->setAlignment(Qt::AlignCenter);
    binaryBlocker_ = captionLabel("vandrel.conflict.binary.blocker", binaryPanel_, true);
    binaryBlocker_->setAlignment(Qt::AlignCenter);
    column->addWidget(deletionNote_);
    column->addWidget(binaryBlocker_);
    column->addStretch();
    body_->addWidget(binaryPanel_);
}

// The choice counts in three columns only. Narrower arrangements ignore it and offer the base
// through the source picker, but the value is kept and applies again once the view is wide enough.
void ConflictResolverView::setShowsBase(bool shows) {
    if (showsBase_ != shows) {
        showsBase_ = shows;
        scheduleRender();
    }
}

// Renders only on a real change, so clicking the segment already chosen costs nothing. The render
// swaps the editor for one that shows the new source.
void ConflictResolverView::setSelectedSource(ConflictSource source) {
    if (selectedSource_ != source) {
        selectedSource_ = source;
        scheduleRender();
    }
}

// Gathers the requests of one turn of the event loop into one render. The flag, not the queued
// call, is the record of work to do: if scanApplied rendered early and another request followed,
// two calls may be waiting, and whichever runs first draws while the other returns.
void ConflictResolverView::scheduleRender() {
    if (isRenderQueued_) {
        return;
    }
    isRenderQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Rendered meanwhile, without waiting for this turn.
            if (!isRenderQueued_) {
                return;
            }
            isRenderQueued_ = false;
            render();
        },
        Qt::QueuedConnection);
}

// Returns the choices made for one file to their defaults. Called when the document goes away and
// when its path changes, but not when the same file is read again.
void ConflictResolverView::resetForAnotherFile() {
    selectedSource_ = ConflictSource::onto;
    showsBase_ = false;
    pendingReplacement_.reset();
    confirmsReload_ = false;
    // The pending choice is already gone at this point, and reject reports no clicked button, so
    // closing the question cannot put a version into the next file's Result.
    if (replaceConfirmation_) {
        replaceConfirmation_->reject();
    }
    if (reloadConfirmation_) {
        reloadConfirmation_->reject();
    }
}

// Brings the view's copies up to date with the store: document, texts, binary flag and Result. It
// must run first in a render, because the drawing code below reads the copies. Each part is
// renewed only when its revision moved, which keeps frequent renders cheap for long files.
void ConflictResolverView::followDocument() {
    const std::optional<ConflictDocument>& document = store_->conflictDocument();
    if (!document) {
        // Done once, on the render where the document vanishes. Later renders without a document
        // find document_ empty and return at once.
        if (document_) {
            // Gone until a reloaded document arrives, which starts afresh.
            resetForAnotherFile();
            navigation_->forgetDocument();
            document_.reset();
            texts_.reset();
        }
        return;
    }
    // The revisions tell a change without comparing the file's versions or Results; a re-read that
    // brought the same content kept its texts.
    const bool documentChanged =
        documentRevision_ != store_->conflictDocumentRevision() && texts_ != store_->conflictDocumentTexts();
    // Noted even when the texts turned out to be the same, so that an unchanged re-read is not
    // examined again at the next render.
    documentRevision_ = store_->conflictDocumentRevision();
    if (documentChanged) {
        // A re-read of the same path keeps the chosen source, the base pane and an open question.
        // Another path clears them.
        if (!document_ || document_->path != document->path) {
            resetForAnotherFile();
        }
        // Only the path and token are copied. The versions' bytes stay in the store, so code that
        // needs them must ask the store's document and not document_.
        ConflictDocument shown;
        shown.path = document->path;
        shown.resolutionToken = document->resolutionToken;
        document_ = std::move(shown);
        texts_ = store_->conflictDocumentTexts();
        isBinary_ = texts_->isBinary;
    }
    // A new document counts as a new Result even if the Result's revision stands still, because
    // the binary flag and the texts that decodedResult compares against have changed.
    const bool resultChanged = documentChanged || resultRevision_ != store_->conflictResultRevision();
    if (resultChanged) {
        resultRevision_ = store_->conflictResultRevision();
        if (isBinary_) {
            // A binary file's Result is never shown as text.
            resultText_.clear();
            resultForm_.reset();
        } else {
            // Text and form are set together because the form describes exactly this text. It is
            // null when the Result matches none of the versions.
            std::tie(resultText_, resultForm_) = decodedResult(store_->conflictResult());
        }
    }
    // The scan is restarted only for a new Result, not at each render. A binary file has no text
    // in which to look for markers.
    if (resultChanged && !isBinary_) {
        navigation_->update(document->path, resultText_, texts_);
    }
}

// Needs texts_ and the store's document to be present, as they are when followDocument calls it.
// The order is working file, ours, theirs, base; if two versions hold the same bytes the first one
// answers, and the text is the same either way.
std::pair<QString, std::shared_ptr<const ConflictEditorText>>
ConflictResolverView::decodedResult(const std::string& result) const {
    // A Result that is one of the versions, as it is when the file is opened or a whole version taken,
    // is told by a comparison of its bytes; only another one is decoded here.
    const ConflictDocumentTexts& texts = *texts_;
    const ConflictDocument& document = *store_->conflictDocument();
    // The sizes are compared first, so for versions of other lengths no bytes are read. Of the
    // versions with the Result's length, memcmp stops being needed at the first match.
    const auto holds = [&](const std::vector<std::uint8_t>& bytes) {
        return result.size() == bytes.size() && std::memcmp(result.data(), bytes.data(), bytes.size()) == 0;
    };
    // The decoded working text is optional, so it must be tested before it is dereferenced below.
    if (texts.working && result == texts.workingText) {
        return {*texts.working, texts.workingForm};
    }
    if (holds(document.ours)) {
        return {texts.ours, texts.oursForm};
    }
    if (holds(document.theirs)) {
        return {texts.theirs, texts.theirsForm};
    }
    if (holds(document.base)) {
        return {texts.base, texts.baseForm};
    }
    return {conflictTextOf(result), nullptr};
}

// The way back from editor text to bytes, used for each edit. Text that is still one of the
// versions gets that version's original bytes; other text is encoded as UTF-8.
std::string ConflictResolverView::resultBytes(const QString& text) const {
    // The versions' own texts, as an undone replacement brings them back, have their bytes at hand.
    const auto is = [&](const QString& version) {
        // Compares buffers, not characters. Copies of a QString share one buffer until one is
        // changed, so the same address and length prove the same text without reading it. Equal
        // text in a buffer of its own fails the test and is merely encoded in the usual way.
        return version.constData() == text.constData() && version.size() == text.size();
    };
    // The store's document is needed as well as the texts, because the bytes of ours, theirs and
    // base are kept there.
    if (texts_ && !texts_->isBinary && store_->conflictDocument()) {
        const ConflictDocument& document = *store_->conflictDocument();
        const auto bytes = [](const std::vector<std::uint8_t>& version) {
            return std::string(version.begin(), version.end());
        };
        if (texts_->working && is(*texts_->working)) {
            return texts_->workingText;
        }
        if (is(texts_->ours)) {
            return bytes(document.ours);
        }
        if (is(texts_->theirs)) {
            return bytes(document.theirs);
        }
        if (is(texts_->base)) {
            return bytes(document.base);
        }
    }
    return text.toStdString();
}

// Draws everything from the current state, so it may be called at any time and repeated without
// harm. The order matters: followDocument sets document_, texts_ and isBinary_, on which the
// choice of page and the later steps depend.
void ConflictResolverView::render() {
    followDocument();
    const bool hasDocument = document_.has_value();
    header_->setVisible(hasDocument);
    body_->setVisible(hasDocument);
    // Nothing below may run without a document, since those methods dereference document_
    // unchecked.
    if (!hasDocument) {
        return;
    }
    renderHeader();
    if (isBinary_) {
        body_->setCurrentWidget(binaryPanel_);
        renderBinaryPanel();
        return;
    }
    body_->setCurrentWidget(editorsPage_);
    renderEditors();
    renderFooter();
}

void ConflictResolverView::renderHeader() {
    const ConflictDocument& document = *document_;
    const std::optional<std::string> position =
        conflictPositionText(store_->snapshot().status, document.path);
    position_->setVisible(position.has_value());
    setTextIfChanged(position_, position ? qtText(*position) : QString());
    // The full name goes to the tooltip and the accessible name, while the label gets a form cut
    // in the middle, which keeps the first folders and the file name. The lower bound of 40 pixels
    // covers a label not laid out yet. Each resize queues a render, so the cut follows the width.
    const QString path = visibleName(document.path.text());
    const QString elided =
        path_->fontMetrics().elidedText(path, Qt::ElideMiddle, std::max(path_->width(), 40));
    setTextIfChanged(path_, elided);
    path_->setToolTip(plainToolTip(path));
    path_->setAccessibleName(QStringLiteral("Conflicted path, ") + path);
    setTextIfChanged(draftNote_, qtText(store_->hasUnsavedConflictResult() ? Text::unsavedDraft
                                                                           : Text::startsWithWorkingFile));
    // Explains a conflict that no running operation accounts for: either a stash was applied, or
    // the index is simply unmerged. With an operation, or without a token, the line is hidden.
    std::optional<std::string> origin;
    if (document.resolutionToken && !document.resolutionToken->operation) {
        origin = document.resolutionToken->stashCorrelation
                     ? "Stash " + document.resolutionToken->stashCorrelation->sourceOID.abbreviated() +
                           std::string(Text::stashOriginTail)
                     : std::string(Text::unmergedIndex);
    }
    origin_->setVisible(origin.has_value());
    setTextIfChanged(origin_, origin ? qtText(*origin) : QString());
    alignment_->setVisible(!isBinary_);
    // The search for matching places is tested first, so "some locations unavailable" appears only
    // once it has ended without an exact place for the sources.
    setTextIfChanged(alignment_, qtText(navigation_->isAligningSources()         ? Text::aligning
                                        : navigation_->hasExactSourceLocations() ? Text::aligned
                                                                                 : Text::notAligned));
}

// Requires texts_, which is set whenever document_ is. The copy returned shares its characters
// with texts_, so passing it to an editor is cheap.
QString ConflictResolverView::sourceText(ConflictSource source) const {
    switch (source) {
    case ConflictSource::onto:
        return texts_->ours;
    case ConflictSource::replayed:
        return texts_->theirs;
    case ConflictSource::base:
        return texts_->base;
    }
    return texts_->ours;
}

// Must choose the same version as sourceText, because an editor is given the two as a pair.
std::shared_ptr<const ConflictEditorText> ConflictResolverView::sourceForm(ConflictSource source) const {
    switch (source) {
    case ConflictSource::onto:
        return texts_->oursForm;
    case ConflictSource::replayed:
        return texts_->theirsForm;
    case ConflictSource::base:
        return texts_->baseForm;
    }
    return texts_->oursForm;
}

// Gathers what a source editor shows. The same inputs serve the side panes and the single source
// panel, and the viewport stores belong to the view, not to an editor, so they outlive a rebuild.
ConflictTextView::Inputs ConflictResolverView::sourceInputs(ConflictSource source) const {
    const ConflictSourceLabels labels = conflictSourceLabels(document_);
    ConflictTextView::Inputs inputs{.text = sourceText(source), .isEditable = false};
    inputs.form = sourceForm(source);
    inputs.documentID = document_->path;
    switch (source) {
    case ConflictSource::onto:
        inputs.accessibilityLabel = qtText(labels.oursTitle);
        inputs.reveal = navigation_->oursReveal();
        inputs.viewportStore = oursViewport_;
        break;
    case ConflictSource::replayed:
        inputs.accessibilityLabel = qtText(labels.theirsTitle);
        inputs.reveal = navigation_->theirsReveal();
        inputs.viewportStore = theirsViewport_;
        break;
    // The base has neither a reveal nor a viewport store: the navigation is asked for places in
    // ours and theirs alone.
    case ConflictSource::base:
        inputs.accessibilityLabel = QStringLiteral("Merge base");
        break;
    }
    return inputs;
}

// Builds the whole editor area for the current arrangement and puts it in place of the old one. It
// makes the frames only; renderEditors fills in texts, labels and states straight afterwards.
void ConflictResolverView::rebuildEditors() {
    QWidget* old = editors_;
    // Must stay the same condition as in renderEditors. If the two differed, builtWithBase_ would
    // never match and each render would build the editors again.
    const bool withBase = arrangement_ == ConflictArrangement::threeColumns && showsBase_ &&
                          isConflictSourceAvailable(ConflictSource::base, *document_);
    editors_ = new QWidget(editorsPage_);
    editors_->setObjectName("vandrel.conflict.editors");
    // The arrangement follows the width: the widest one's minimum must not hold a narrower width off.
    editors_->setMinimumSize(1, 1);
    auto* column = new QVBoxLayout(editors_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Drops the handles to the old widgets, which live on until the end of this method. A null
    // sourceEditor_ also makes renderEditors create a new one inside the new panel.
    oursPane_.reset();
    theirsPane_.reset();
    basePane_.reset();
    sourcePanel_ = nullptr;
    sourceEditor_ = nullptr;
    sourceEditorShows_.reset();
    if (withBase) {
        basePane_ = std::make_unique<Pane>(QStringLiteral("vandrel.conflict.basePane"), false, editors_);
        basePane_->widget->setMaximumHeight(190);
        column->addWidget(basePane_->widget);
        column->addWidget(divider(editors_));
    }
    // The orientation says how the children are set out: Vertical puts the source above the
    // Result, Horizontal puts them side by side.
    auto* split = new QSplitter(arrangement_ == ConflictArrangement::vertical ? Qt::Vertical : Qt::Horizontal,
                                editors_);
    split->setObjectName("vandrel.conflict.split");
    split->setChildrenCollapsible(false);
    if (arrangement_ == ConflictArrangement::threeColumns) {
        oursPane_ = std::make_unique<Pane>(QStringLiteral("vandrel.conflict.oursPane"), true, split);
        connect(oursPane_->action, &QPushButton::clicked, this,
                [this] { useWholeSource(ConflictSource::onto); });
        split->addWidget(oursPane_->widget);
    } else {
        sourcePanel_ = new QWidget(split);
        sourcePanel_->setObjectName("vandrel.conflict.sourcePanel");
        sourcePanel_->setMinimumSize(240, 120);
        auto* panel = new QVBoxLayout(sourcePanel_);
        panel->setContentsMargins(0, 0, 0, 0);
        panel->setSpacing(0);
        auto* header = new QWidget(sourcePanel_);
        paintSurface(header, VandrelDesign::ColorRole::surface);
        header->setFixedHeight(64);
        auto* headerLayout = new QVBoxLayout(header);
        headerLayout->setContentsMargins(8, 4, 8, 4);
        headerLayout->setSpacing(4);
        sourcePicker_ = new QWidget(header);
        sourcePicker_->setObjectName("vandrel.conflict.sourcePicker");
        sourcePicker_->setAccessibleName(QStringLiteral("Conflict source"));
        auto* segments = new QHBoxLayout(sourcePicker_);
        segments->setContentsMargins(0, 0, 0, 0);
        segments->setSpacing(0);
        auto* group = new QButtonGroup(sourcePicker_);
        group->setExclusive(true);
        // The picker has room for one word, so its segments do not use the longer titles of
        // conflictSourceLabels. Operations other than a rebase share Current and Incoming.
        const bool rebase =
            operationOf(document_) && operationOf(document_)->kind == RepositoryOperationKind::rebase;
        std::vector<std::pair<ConflictSource, QString>> choices{
            {ConflictSource::onto, rebase ? QStringLiteral("Onto") : QStringLiteral("Current")},
            {ConflictSource::replayed, rebase ? QStringLiteral("Replayed") : QStringLiteral("Incoming")}};
        // renderEditors takes the presence of this segment as the sign that the picker fits the
        // document, and looks it up by object name.
        if (isConflictSourceAvailable(ConflictSource::base, *document_)) {
            choices.emplace_back(ConflictSource::base, QStringLiteral("Base"));
        }
        for (const auto& choice : choices) {
            const ConflictSource source = choice.first;
            const QString& title = choice.second;
            auto* segment = new QToolButton(sourcePicker_);
            segment->setObjectName(QStringLiteral("vandrel.conflict.source.") +
                                   qtText(conflictSourceRawValue(source)));
            segment->setText(title);
            segment->setCheckable(true);
            segment->setChecked(source == selectedSource_);
            segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            group->addButton(segment);
            // Listens to clicked, which setChecked does not emit. Renders can therefore correct
            // the checked segment without selecting a source again.
            connect(segment, &QToolButton::clicked, this, [this, source] { setSelectedSource(source); });
            segments->addWidget(segment);
        }
        headerLayout->addWidget(sourcePicker_);
        sourceAction_ = new QPushButton(header);
        sourceAction_->setObjectName("vandrel.conflict.sourceAction");
        sourceAction_->setAutoDefault(false);
        connect(sourceAction_, &QPushButton::clicked, this, [this] { useWholeSource(selectedSource_); });
        headerLayout->addWidget(sourceAction_, 0, Qt::AlignRight);
        panel->addWidget(header);
        panel->addWidget(divider(sourcePanel_));
        sourceContent_ = new QStackedWidget(sourcePanel_);
        sourceReason_ = new QLabel(sourceContent_);
        sourceReason_->setObjectName("vandrel.conflict.sourcePanel.unavailable");
        sourceReason_->setTextFormat(Qt::PlainText);
        sourceReason_->setWordWrap(true);
        sourceReason_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        sourceReason_->setContentsMargins(12, 12, 12, 12);
        // The reason is the stack's only page at first. The editor is added by renderEditors once
        // the chosen source has text to show.
        sourceContent_->addWidget(sourceReason_);
        panel->addWidget(sourceContent_, 1);
        split->addWidget(sourcePanel_);
    }

    auto* resultPane = new QWidget(split);
    resultPane->setObjectName("vandrel.conflict.resultPane");
    resultPane->setAccessibleName(QStringLiteral("Result and conflict marker navigation"));
    resultPane->setMinimumSize(240, 140);
    auto* resultColumn = new QVBoxLayout(resultPane);
    resultColumn->setContentsMargins(0, 0, 0, 0);
    resultColumn->setSpacing(0);
    auto* resultHeader = new QWidget(resultPane);
    paintSurface(resultHeader, VandrelDesign::ColorRole::surface);
    resultHeader->setFixedHeight(64);
    auto* resultHeaderLayout = new QVBoxLayout(resultHeader);
    resultHeaderLayout->setContentsMargins(8, 4, 8, 4);
    resultHeaderLayout->setSpacing(4);
    auto* resultTitle = captionLabel("vandrel.conflict.resultPane.title", resultHeader, false);
    resultTitle->setText(QStringLiteral("RESULT"));
    QFont semibold = resultTitle->font();
    semibold.setWeight(QFont::DemiBold);
    resultTitle->setFont(semibold);
    // captionLabel draws its text with the placeholder role. The accent colour is stored under
    // WindowText, so the label must be switched to that role below or the colour would not appear.
    QPalette accent = resultTitle->palette();
    accent.setColor(QPalette::WindowText, roleColor(resultTitle, VandrelDesign::ColorRole::accent));
    resultTitle->setPalette(accent);
    resultTitle->setForegroundRole(QPalette::WindowText);
    resultHeaderLayout->addWidget(resultTitle);
    auto* markerBar = new QHBoxLayout();
    markerBar->setSpacing(6);
    markerCount_ = captionLabel("vandrel.conflict.markerCount", resultHeader, false);
    markerCount_->setToolTip(qtText(Text::markerHelp));
    markerBar->addWidget(markerCount_);
    markerBar->addStretch();
    // Makes one of the two marker buttons. The outer lambda captures by reference and is used up
    // within this method, while the inner one outlives it and so copies the direction.
    const auto markerButton = [&](const char* name, QStyle::StandardPixmap icon, const QString& label,
                                  const QString& help, bool forward) {
        auto* button = new QToolButton(resultHeader);
        button->setObjectName(QString::fromLatin1(name));
        button->setIcon(style()->standardIcon(icon));
        button->setAccessibleName(label);
        button->setToolTip(help);
        button->setAutoRaise(true);
        connect(button, &QToolButton::clicked, this, [this, forward] { navigation_->move(forward); });
        markerBar->addWidget(button);
        return button;
    };
    previousMarker_ =
        markerButton("vandrel.conflict.previousMarker", QStyle::SP_ArrowUp, QStringLiteral("Previous Marker"),
                     QStringLiteral("Previous conflict marker in Result"), false);
    nextMarker_ =
        markerButton("vandrel.conflict.nextMarker", QStyle::SP_ArrowDown, QStringLiteral("Next Marker"),
                     QStringLiteral("Next conflict marker in Result"), true);
    resultHeaderLayout->addLayout(markerBar);
    resultColumn->addWidget(resultHeader);
    resultColumn->addWidget(divider(resultPane));
    resultEditor_ = new ConflictTextView(resultPane);
    resultEditor_->setObjectName("vandrel.conflict.result");
    connect(resultEditor_.data(), &ConflictTextView::textEdited, this, &ConflictResolverView::resultEdited);
    // The editor may call this after the navigation is gone, hence the QPointer. Comparing the
    // location first stops an echo: moving to a marker moves the caret, which reports the very
    // location the navigation just chose.
    resultEditor_->setSelectionMoved([navigation = QPointer(navigation_)](std::int64_t location) {
        if (navigation && navigation->selectedLocation() != location) {
            navigation->setSelectedLocation(location);
        }
    });
    resultColumn->addWidget(resultEditor_, 1);
    split->addWidget(resultPane);

    // Added after the Result so that the columns read ours, Result, theirs from left to right.
    if (arrangement_ == ConflictArrangement::threeColumns) {
        theirsPane_ = std::make_unique<Pane>(QStringLiteral("vandrel.conflict.theirsPane"), true, split);
        connect(theirsPane_->action, &QPushButton::clicked, this,
                [this] { useWholeSource(ConflictSource::replayed); });
        split->addWidget(theirsPane_->widget);
        // A splitter shares out its space in proportion to these numbers, so equal values mean
        // equal parts and not widths of one pixel.
        split->setSizes({1, 1, 1});
    } else {
        split->setSizes({1, 1});
    }
    // The Result takes edits first: the versions beside it are read in after it.
    for (const std::unique_ptr<Pane>* pane : {&oursPane_, &theirsPane_, &basePane_}) {
        if (*pane) {
            (*pane)->editor->setLoadsAfter(resultEditor_);
        }
    }
    column->addWidget(split, 1);
    // Placed directly below the find bar, which keeps it above the divider and footer the
    // constructor added. The old editors are still in the layout and move one place down.
    editorsLayout_->insertWidget(editorsLayout_->indexOf(findBar_) + 1, editors_, 1);
    builtWithBase_ = withBase;
    editorsBuilt_ = true;
    // Hidden at once so that it takes no space beside its successor, and deleted when control
    // returns to the event loop.
    if (old != nullptr) {
        old->hide();
        old->deleteLater();
    }
}

// Starts a search in the editor the find bar is aimed at and replaces any search still running.
// The flag tells whether the match found should be brought into view: yes when the user searches,
// no when an edit has merely shifted the matches.
void ConflictResolverView::startFind(bool reveals) {
    auto* editor = qobject_cast<ConflictTextView*>(findBar_->target());
    // The editor searched before keeps its highlights until told otherwise, so they are cleared
    // before the pointer moves on.
    if (findEditor_ && findEditor_ != editor) {
        findEditor_->setFindResult(TextFindResult{}, false);
    }
    // Must be worked out before findEditor_ is overwritten. A match in another editor is a
    // position in another text and cannot serve as the origin here.
    const bool sameEditor = findEditor_ == editor;
    findEditor_ = editor;
    // Each start takes a new number. Typing three letters quickly may start three searches, and
    // only the one holding the latest number is allowed to show its matches.
    const std::uint64_t generation = ++findGeneration_;
    const TextFindQuery query = findBar_->query();
    find_.searching = false;
    find_.pendingSteps = 0;
    // With no editor or nothing to look for, no worker is started. Showing an empty result clears
    // the earlier matches, and the new number has already disowned a running search.
    if (editor == nullptr || query.isEmpty()) {
        showFind(TextFindResult{.query = query}, false);
        return;
    }
    // The Result's edits call for the matches again, without moving the caret being typed at.
    connect(editor, &QPlainTextEdit::textChanged, this, &ConflictResolverView::findTextChanged,
            Qt::UniqueConnection);
    // From the current match while it still matches, else from the caret.
    TextFindMatch origin{.start = editor->textCursor().selectionStart()};
    if (const TextFindMatch* current = find_.result.currentMatch(); current != nullptr && sameEditor) {
        origin = *current;
    }
    // The text is shared, not copied, with the worker that searches it.
    find_.searching = true;
    // The worker gets its own text and query and does not touch the widget. The second function
    // uses the view's members to show the matches.
    runOnPool<std::vector<TextFindMatch>>(
        WorkerPool::shared(), this,
        [text = editor->findText(), query] {
            std::vector<TextFindMatch> matches;
            TextFinder(query).find(text, 0, 0, matches);
            return matches;
        },
        [this, generation, query, origin, reveals](std::optional<std::vector<TextFindMatch>> found,
                                                   std::exception_ptr) {
            // A newer search, or closing the bar, has taken over. Returning before the searching
            // flag is touched matters, since by now the flag belongs to the newer search.
            if (generation != findGeneration_) {
                return;
            }
            find_.searching = false;
            if (!found || !findBar_->isOpen()) {
                return;
            }
            showFind(find_.found(query, std::move(*found), origin), reveals);
        });
}

// A true answer from step means the current match has moved already and can be shown. Otherwise
// there is nothing to draw yet.
void ConflictResolverView::stepFind(int direction) {
    // A step taken while the search runs is taken once it has found its matches.
    if (find_.step(direction)) {
        showFind(find_.result, true);
    }
}

// Takes the result by value on purpose: stepFind passes find_.result itself, and the copy makes
// the move back into the same member harmless.
void ConflictResolverView::showFind(TextFindResult result, bool reveals) {
    find_.result = std::move(result);
    findBar_->showResult(find_.result);
    if (findEditor_) {
        findEditor_->setFindResult(find_.result, reveals);
    }
}

// Editors searched earlier stay connected, so the sender is compared with the current one and
// their changes are ignored. Because it depends on sender, this must be reached through the signal
// and not called directly.
void ConflictResolverView::findTextChanged() {
    if (sender() != findEditor_.data() || !findBar_->isOpen() || isFindRestartQueued_) {
        return;
    }
    // Once for a burst of changes, after the editor has taken them all.
    isFindRestartQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        isFindRestartQueued_ = false;
        if (findBar_->isOpen()) {
            startFind(false);
        }
    });
}

// Makes the editors fit the arrangement and the document, then gives each one its inputs. Building
// is costly and loses the widgets' state, so it happens only when the structure no longer matches;
// ordinary changes pass through apply.
void ConflictResolverView::renderEditors() {
    const ConflictDocument& document = *document_;
    const bool withBase = arrangement_ == ConflictArrangement::threeColumns && showsBase_ &&
                          isConflictSourceAvailable(ConflictSource::base, document);
    const bool sourcePanelWanted = arrangement_ != ConflictArrangement::threeColumns;
    // Compares what stands with what is wanted: the base pane, the source panel and the direction
    // of the split. The cast holds because rebuildEditors adds the source panel directly to the
    // splitter; a container put between them would break it.
    const bool built = editorsBuilt_ && withBase == builtWithBase_ &&
                       (sourcePanel_ != nullptr) == sourcePanelWanted &&
                       (!sourcePanelWanted ||
                        (static_cast<QSplitter*>(sourcePanel_->parentWidget())->orientation() ==
                         (arrangement_ == ConflictArrangement::vertical ? Qt::Vertical : Qt::Horizontal)));
    // The picker's segments follow the document's stages and kind; a new file builds them anew.
    const bool pickerStale =
        sourcePanel_ != nullptr && (sourcePicker_->findChild<QToolButton*>("vandrel.conflict.source.base") !=
                                    nullptr) != isConflictSourceAvailable(ConflictSource::base, document);
    // Narrowing from 950 to 700 needs a source panel where there is none, so the editors are
    // rebuilt. Going on to 650 changes nothing, while 600 turns the split and rebuilds them again.
    if (!built || pickerStale) {
        rebuildEditors();
    }
    // The Result first: its long text's document is the first to be made.
    ConflictTextView::Inputs result{.text = resultText_,
                                    .isEditable = !store_->isResolvingConflict(),
                                    .accessibilityLabel = qtText(Text::resultLabel),
                                    .documentID = document.path,
                                    .reveal = navigation_->reveal(),
                                    .focusRequest =
                                        static_cast<std::int64_t>(store_->conflictEditorFocusRequest()),
                                    .viewportStore = resultViewport_,
                                    .form = resultForm_};
    // The Result is locked during a save, so the text cannot move away from the bytes being
    // written.
    resultEditor_->apply(result);
    const ConflictSourceLabels labels = conflictSourceLabels(document_);
    // This pane is built only when the index holds a base, so it never has a reason to show.
    if (basePane_) {
        basePane_->show(QStringLiteral("BASE"), std::nullopt,
                        ConflictTextView::Inputs{.text = texts_->base,
                                                 .isEditable = false,
                                                 .accessibilityLabel = QStringLiteral("BASE"),
                                                 .form = texts_->baseForm});
    }
    if (oursPane_) {
        oursPane_->action->setText(literalTitle(labels.oursAction));
        oursPane_->show(qtText(labels.oursTitle),
                        conflictSourceUnavailableReason(ConflictSource::onto, document),
                        sourceInputs(ConflictSource::onto));
    }
    if (theirsPane_) {
        theirsPane_->action->setText(literalTitle(labels.theirsAction));
        theirsPane_->show(qtText(labels.theirsTitle),
                          conflictSourceUnavailableReason(ConflictSource::replayed, document),
                          sourceInputs(ConflictSource::replayed));
    }
    if (sourcePanel_ != nullptr) {
        // Reads the source back from the object name: "vandrel.conflict.source.onto" ends in
        // "onto". The blocker keeps the correction from sending out the buttons' signals.
        for (QToolButton* segment : sourcePicker_->findChildren<QToolButton*>()) {
            const QString suffix = segment->objectName().section(QLatin1Char('.'), -1);
            const QSignalBlocker quiet(segment);
            segment->setChecked(conflictSourceNamed(suffix.toStdString()) == selectedSource_);
        }
        // The labels describe the two sides of the conflict and have no text for the base, so that
        // one is written here.
        const std::string action = selectedSource_ == ConflictSource::onto ? labels.oursAction
                                   : selectedSource_ == ConflictSource::replayed
                                       ? labels.theirsAction
                                       : std::string("Use Whole Base");
        sourceAction_->setText(literalTitle(action));
        const std::optional<std::string> reason = conflictSourceUnavailableReason(selectedSource_, document);
        sourceAction_->setEnabled(!reason && !store_->isResolvingConflict());
        if (reason) {
            setTextIfChanged(sourceReason_, qtText(*reason));
            sourceContent_->setCurrentWidget(sourceReason_);
        } else {
            // The editor shown is tied to one source by sourceEditorShows_. A rebuild cleared
            // both, so the first render after it always comes this way when the source has text.
            if (!sourceEditor_ || sourceEditorShows_ != selectedSource_) {
                // Another source is another editor, not the same one with new text.
                if (sourceEditor_) {
                    sourceEditor_->deleteLater();
                }
                sourceEditor_ = new ConflictTextView(sourceContent_);
                sourceEditor_->setObjectName("vandrel.conflict.sourcePanel.text");
                sourceEditor_->setLoadsAfter(resultEditor_);
                sourceContent_->addWidget(sourceEditor_);
                sourceEditorShows_ = selectedSource_;
            }
            sourceEditor_->apply(sourceInputs(selectedSource_));
            sourceContent_->setCurrentWidget(sourceEditor_);
        }
    }
    setTextIfChanged(markerCount_,
                     qtText(conflictMarkerCountText(navigation_->isScanning(), navigation_->index())));
    previousMarker_->setEnabled(navigation_->canMovePrevious());
    nextMarker_->setEnabled(navigation_->canMoveNext());
}

// Chooses one message, the most pressing first: a running save, a change on disk, the store's own
// blocker, then what the marker scan says. The descriptions of what saving will do come last, when
// none of the earlier conditions holds. Moving a test changes which message wins if several apply.
std::string ConflictResolverView::resolutionStatus() const {
    if (store_->isResolvingConflict()) {
        return std::string(Text::saving);
    }
    if (store_->conflictChangedOnDisk()) {
        return std::string(Text::changedOnDisk);
    }
    if (const std::optional<std::string> blocker = store_->conflictSaveBlocker()) {
        return *blocker;
    }
    if (navigation_->isScanning()) {
        return std::string(Text::checkingMarkers);
    }
    if (navigation_->index().isTruncated) {
        return std::string(Text::scanLimited);
    }
    if (navigation_->index().hasRemainingMarker()) {
        return std::string(Text::markersRemain);
    }
    if (store_->conflictWasUpdatedFromDisk()) {
        return std::string(Text::updatedFromDisk);
    }
    // The wording depends on what remains open afterwards: nothing but other conflicts, a merge,
    // or another Git operation.
    const std::optional<RepositoryOperationContext>& context = operationOf(store_->conflictDocument());
    if (!context) {
        return std::string(Text::savesWithoutOperation);
    }
    return std::string(context->kind == RepositoryOperationKind::merge ? Text::savesMerge
                                                                       : Text::savesOperation);
}

// Decides both the button's state and whether a click goes through. While the scan runs or was cut
// short the markers are not fully known, so saving waits. Each refusal here has its text in
// resolutionStatus; a new condition needs one there too.
bool ConflictResolverView::canSaveResolution() const {
    return !store_->isResolvingConflict() && !store_->conflictSaveBlocker() && !navigation_->isScanning() &&
           !navigation_->index().isTruncated && !navigation_->index().hasRemainingMarker();
}

// Shows the status as a label if it fits on one line, or else as a button that opens it in full.
// Of the two, exactly one is visible after each render.
void ConflictResolverView::renderFooter() {
    const bool saving = store_->isResolvingConflict();
    progress_->setVisible(saving);
    const QString status = qtText(resolutionStatus());
    // Takes off the two side margins of 16, the progress bar, which keeps its place when hidden,
    // and 12 for gaps. A footer 700 wide with the 12-pixel bar leaves 644 for the text.
    const int room = footer_->width() - 32 - progress_->width() - 12;
    const bool fits = status_->fontMetrics().horizontalAdvance(status) <= room;
    setTextIfChanged(status_, status);
    status_->setVisible(fits);
    statusDetails_->setVisible(!fits);
    statusDetails_->setText(saving ? QStringLiteral("Saving resolution\u2026")
                                   : QStringLiteral("Resolution status \u2014 Details"));
    // Offered here only when the file changed on disk or reading it failed. The header's menu has
    // the same command at other times.
    reload_->setVisible(store_->conflictChangedOnDisk() || store_->conflictRefreshError().has_value());
    reload_->setEnabled(!saving);
    save_->setEnabled(canSaveResolution());
    // Details that are open follow the status, for instance from checking the markers to being
    // ready to save.
    if (statusPopover_) {
        if (auto* text = statusPopover_->findChild<QLabel*>()) {
            setTextIfChanged(text, status);
        }
    }
}

// Enables a button only if its version exists and nothing holds saving back. The note about
// deletion appears as soon as one side is missing, and the blocker's text explains why both
// buttons may be off.
void ConflictResolverView::renderBinaryPanel() {
    const ConflictDocument& document = *document_;
    const ConflictSourceLabels labels = conflictSourceLabels(document_);
    const std::optional<std::string> blocker = store_->conflictSaveBlocker();
    const bool held = store_->isResolvingConflict() || blocker.has_value();
    const bool ours = isConflictSourceAvailable(ConflictSource::onto, document);
    const bool theirs = isConflictSourceAvailable(ConflictSource::replayed, document);
    // The text contains an ampersand, which a Qt button would read as the mark of a shortcut
    // letter, so it goes through literalTitle like the other button texts.
    binaryOurs_->setText(literalTitle("Save & Stage Whole " + labels.oursName));
    binaryTheirs_->setText(literalTitle("Save & Stage Whole " + labels.theirsName));
    binaryOurs_->setEnabled(!held && ours);
    binaryTheirs_->setEnabled(!held && theirs);
    deletionNote_->setVisible(!ours || !theirs);
    binaryBlocker_->setVisible(blocker.has_value());
    setTextIfChanged(binaryBlocker_, blocker ? qtText(*blocker) : QString());
}

// Takes an edit from the Result editor to the store and the marker scan. The view's own copy is
// set first, so that a later render gives the editor the text it already holds.
void ConflictResolverView::resultEdited(const QString& text) {
    resultText_ = text;
    // The form belonged to the text before the edit and would no longer describe it.
    resultForm_.reset();
    store_->setConflictResult(resultBytes(text));
    // The editor's own edit: nothing to show it.
    resultRevision_ = store_->conflictResultRevision();
    if (document_) {
        navigation_->update(document_->path, resultText_, texts_);
    }
}

// ---- actions and confirmations ----

void ConflictResolverView::useWholeSource(ConflictSource source) {
    // Uses the store's document as it is now, not the copy from the last render, because the click
    // may arrive before a queued render.
    const std::optional<ConflictDocument>& document = store_->conflictDocument();
    if (store_->isResolvingConflict() || !document || !isConflictSourceAvailable(source, *document)) {
        return;
    }
    // A draft would be lost by the replacement, so the source is remembered and the question asked
    // first. Without one the version is taken at once.
    if (store_->hasUnsavedConflictResult()) {
        pendingReplacement_ = source;
        presentReplaceConfirmation();
        return;
    }
    replaceResult(source, document);
}

// Tests the same conditions as useWholeSource, since a save may have begun while the question was
// open. The document passed in is the one the choice was made for.
void ConflictResolverView::replaceResult(ConflictSource source,
                                         const std::optional<ConflictDocument>& document) {
    if (store_->isResolvingConflict() || !document || !isConflictSourceAvailable(source, *document)) {
        return;
    }
    switch (source) {
    case ConflictSource::onto:
        store_->takeOurs();
        break;
    case ConflictSource::replayed:
        store_->takeTheirs();
        break;
    case ConflictSource::base:
        // The store has no call for taking the base here, so its text is set as the Result, and it
        // still has to be saved.
        if (const std::optional<ConflictDocument>& shown = store_->conflictDocument()) {
            store_->setConflictResult(shown->baseText());
        }
        break;
    }
}

// Reports to the store's review gate when the dialog is presented and when it no longer is. The
// store is held weakly, so an open dialog does not keep it alive; once the store is gone the
// report does nothing.
void ConflictResolverView::guardFetch(QWidget* dialog) {
    new RepositoryReviewFetchGuard(dialog,
                                   [store = std::weak_ptr(store_)](const UUID& owner, bool presented) {
                                       if (const auto held = store.lock()) {
                                           held->setReviewGate(owner, presented);
                                       }
                                   });
}

// Asks before a draft is overwritten. One question is open at a time, and pendingReplacement_ must
// be set before the call, because the answer is carried out from there.
void ConflictResolverView::presentReplaceConfirmation() {
    if (replaceConfirmation_) {
        return;
    }
    auto* box = new QMessageBox(this);
    box->setObjectName("vandrel.conflict.replaceConfirmation");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(qtText(ConflictResolverText::replaceTitle));
    setPlainMessageTexts(*box, qtText(ConflictResolverText::replaceTitle),
                         qtText(ConflictResolverText::replaceMessage));
    QPushButton* replace =
        box->addButton(literalTitle(ConflictResolverText::replaceAction), QMessageBox::DestructiveRole);
    replace->setObjectName("vandrel.conflict.replaceConfirmation.replace");
    QPushButton* cancel = box->addButton(qtText(ConflictResolverText::cancel), QMessageBox::RejectRole);
    cancel->setObjectName("vandrel.conflict.replaceConfirmation.cancel");
    // Return and Escape both lead to cancel, so the draft is lost only by choosing the replacement
    // deliberately.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // Its path and token only: the versions stay with the store.
    const std::optional<ConflictDocument> shown = document_;
    connect(box, &QMessageBox::buttonClicked, this, [this, box, replace, shown](QAbstractButton* button) {
        if (button == replace && pendingReplacement_) {
            replaceResult(*pendingReplacement_, shown);
        }
        pendingReplacement_.reset();
        (void)box;
    });
    // Covers a box closed without a button, as when resetForAnotherFile rejects it, so that no
    // choice is left over for a later question.
    connect(box, &QDialog::finished, this, [this] { pendingReplacement_.reset(); });
    guardFetch(box);
    replaceConfirmation_ = box;
    box->open();
}

// The entry for both the header's menu and the footer's button. It refuses during a save, when the
// working file is being written.
void ConflictResolverView::requestReload() {
    if (store_->isResolvingConflict()) {
        return;
    }
    confirmsReload_ = true;
    presentReloadConfirmation();
}

// Asks in the same way before reading the file again. open returns at once, so the answer arrives
// through the signals and code after the call cannot rely on it.
void ConflictResolverView::presentReloadConfirmation() {
    if (reloadConfirmation_) {
        return;
    }
    auto* box = new QMessageBox(this);
    box->setObjectName("vandrel.conflict.reloadConfirmation");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(qtText(ConflictResolverText::reloadTitle));
    setPlainMessageTexts(*box, qtText(ConflictResolverText::reloadTitle),
                         qtText(ConflictResolverText::reloadMessage));
    QPushButton* reload =
        box->addButton(literalTitle(ConflictResolverText::reloadAction), QMessageBox::DestructiveRole);
    reload->setObjectName("vandrel.conflict.reloadConfirmation.reload");
    QPushButton* cancel = box->addButton(qtText(ConflictResolverText::cancel), QMessageBox::RejectRole);
    cancel->setObjectName("vandrel.conflict.reloadConfirmation.cancel");
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // Dropping the draft is left to the store; the view sees the outcome through the store's
    // signals like any other change.
    connect(box, &QMessageBox::buttonClicked, this, [this, reload](QAbstractButton* button) {
        confirmsReload_ = false;
        if (button == reload) {
            store_->discardConflictDraft();
        }
    });
    connect(box, &QDialog::finished, this, [this] { confirmsReload_ = false; });
    guardFetch(box);
    reloadConfirmation_ = box;
    box->open();
}

// Opens the full status in a small window of its own when the footer is too narrow for it. It
// closes at a click outside and then deletes itself, and destroyed clears the flag.
void ConflictResolverView::showStatusDetails() {
    showsBlocker_ = true;
    auto* popover = new QFrame(this, Qt::Popup);
    popover->setObjectName("vandrel.conflict.statusPopover");
    // A dialog on the accessibility bus, listed under the resolver while it is shown.
    popover->setAccessibleName(QStringLiteral("Resolution Status"));
    setAccessibleRole(popover, QAccessible::Dialog);
    listPopupsOnTheBus(this);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(popover);
    layout->setContentsMargins(16, 16, 16, 16);
    QLabel* text = plainTextLabel(qtText(resolutionStatus()), popover, true);
    text->setWordWrap(true);
    layout->addWidget(text);
    // The width is fixed before adjustSize, so the height is worked out for text wrapped at 320
    // pixels.
    popover->setFixedWidth(320);
    connect(popover, &QObject::destroyed, this, [this] { showsBlocker_ = false; });
    statusPopover_ = popover;
    popover->adjustSize();
    // Over the status row, the footer ending the window; under it where the screen has no room above.
    const QRect row = statusRow_->geometry();
    // The row's geometry is relative to the footer, which holds the layout, so the footer maps it
    // to the screen.
    placePopover(*popover, QRect(footer_->mapToGlobal(row.topLeft()), row.size()), footer_->screen(),
                 PopoverSide::above);
    popover->show();
    // It opens on its text, so that a screen reader reads the status as it opens.
    text->setFocus(Qt::PopupFocusReason);
}

// Sets the two buttons side by side or stacked by emptying their layout and filling it again. Both
// must exist already, which is why buildFooter calls this last.
void ConflictResolverView::setNarrowFooter(bool narrow) {
    isNarrowFooter_ = narrow;
    while (actions_->count() > 0) {
        // takeAt hands over the layout item, which must be deleted by the caller. The buttons
        // themselves belong to the holder widget and survive.
        delete actions_->takeAt(0);
    }
    if (narrow) {
        actions_->setDirection(QBoxLayout::TopToBottom);
        actions_->setSpacing(6);
        actions_->addWidget(reload_, 0, Qt::AlignRight);
        actions_->addWidget(save_, 0, Qt::AlignRight);
    } else {
        actions_->setDirection(QBoxLayout::LeftToRight);
        // A negative spacing returns the layout to the style's own, undoing the 6 set for the
        // stacked form.
        actions_->setSpacing(-1);
        actions_->addWidget(reload_, 0, Qt::AlignVCenter);
        actions_->addStretch();
        actions_->addWidget(save_, 0, Qt::AlignVCenter);
    }
    footer_->setFixedHeight(narrow ? narrowFooterHeight : footerHeight);
}

// ---- geometry and lifetime ----

void ConflictResolverView::resizeEvent(QResizeEvent* event) {
    // Only notes the new arrangement; the editors are rebuilt by the queued render, so several
    // resize events in one turn cost one rebuild. The render is queued even if the arrangement
    // stays, because the path is shortened to the label's width.
    QWidget::resizeEvent(event);
    const ConflictArrangement arrangement = conflictArrangement(width());
    if (arrangement != arrangement_) {
        arrangement_ = arrangement;
    }
    scheduleRender();
}

// Only the width decides, and setNarrowFooter changes only the height, so the resize it causes
// cannot switch the layout back. At 400 the buttons are side by side, at 399 stacked. The event is
// passed on and not consumed.
bool ConflictResolverView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == footer_ && event->type() == QEvent::Resize) {
        const bool narrow = footer_->width() < narrowFooterWidth;
        if (narrow != isNarrowFooter_) {
            setNarrowFooter(narrow);
        }
        scheduleRender();
    }
    return QWidget::eventFilter(watched, event);
}

// hideEvent may have stopped the navigation, so it is given the current Result again. The text
// itself has not changed, and no revision would prompt it.
void ConflictResolverView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (document_ && !isBinary_) {
        navigation_->update(document_->path, resultText_, texts_);
    }
    scheduleRender();
}

void ConflictResolverView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, as when the window is minimized, and lets
    // the scan go on. Only a hide made by the program stops it.
    if (!event->spontaneous()) {
        navigation_->stop();
    }
}

// Enters a factory for the conflict route. The view shares ownership of the store it is given, and
// the parent widget owns the view.
void registerConflictResolverViews(RepositoryWorkspaceViews& views) {
    views.details[RepositoryDetailRoute::conflict] = [](const std::shared_ptr<RepositoryStore>& store,
                                                        QWidget* parent) -> QWidget* {
        return new ConflictResolverView(store, parent);
    };
}

} // namespace vandrel

#include "moc_ConflictResolverView.cpp"
