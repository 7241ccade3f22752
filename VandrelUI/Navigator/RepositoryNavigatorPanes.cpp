/*
 * Shows a repository's branches, remotes, submodules and Git LFS files as lists with context
 * menus. The panes share a base that owns the list and its empty view and runs the pane's render()
 * whenever the store reports a new snapshot. render() lays rows out in the order of the snapshot,
 * and the row number is the link back: menus and file paths look the row up in the current
 * snapshot again. Menu items and buttons hand their work to the store or its sub-stores and change
 * no rows themselves. The pixmaps carry fixed colours, so the panes redraw them when the palette
 * or style changes.
 */
#include "VandrelUI/Navigator/RepositoryNavigatorPanes.hpp"

#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Remotes/RemoteAddressDisplay.hpp"
#include "VandrelUI/Conflict/ConflictDraftGuards.hpp"
#include "VandrelUI/Diff/FileCopyTarget.hpp"
#include "VandrelUI/Foundation/ContentUnavailableView.hpp"
#include "VandrelUI/Foundation/DrawnSymbols.hpp"
#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Foundation/ReferenceRowDelegate.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Navigator/BranchEditor.hpp"
#include "VandrelUI/Navigator/RepositoryNavigatorTreeBuilder.hpp"
#include "VandrelUI/Navigator/SubmoduleLocation.hpp"
#include "VandrelUI/Repository/BranchDraft.hpp"
#include "VandrelUI/Repository/RepositoryBranchDeletionStore.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"
#include "VandrelUI/Sync/RepositoryReviewFetchGuard.hpp"
#include "VandrelUI/Sync/RepositorySyncStore.hpp"

#include <QApplication>
#include <QBoxLayout>
#include <QCollator>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <cmath>

namespace vandrel {

namespace {

// The menu is the connection's context object, so the handler is dropped together with the menu.
// Handlers run after the function that built the menu has returned, so they must capture row data
// by value. Capturing the pane's `this` works because the menu is made as a child of the pane.
QAction* addItem(QMenu& menu, const char* title, std::function<void()> run, bool enabled = true) {
    QAction* item = menu.addAction(literalTitle(std::string_view(title)));
    item->setEnabled(enabled);
    QObject::connect(item, &QAction::triggered, &menu, std::move(run));
    return item;
}

} // namespace

// Connects render() but does not call it: while the base is being constructed, a virtual call
// cannot reach the derived pane's override. Each derived constructor therefore ends with its own
// render(), once its delegate and buttons exist. A new pane must do the same or stay blank until
// the next snapshot.
RepositoryPaneBase::RepositoryPaneBase(RepositoryStore& store, const char* objectName, const char* emptyText,
                                       QWidget* parent, const char* emptySymbol)
    : QWidget(parent), store_(store), list_(new QListWidget(this)) {
    setObjectName(objectName);
    list_->setObjectName(QString::fromUtf8(objectName) + ".list");
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // With a symbol, the placeholder lies over the list and stays out of the layout; without one,
    // a plain label takes a place above the list. Either way `empty_` is the label whose text a
    // pane may change, and `emptyView_` is the widget that finishRender() shows or hides.
    if (emptySymbol != nullptr) {
        auto* placeholder = new ContentUnavailableView(emptySymbol, QString::fromUtf8(emptyText), this);
        placeholder->layOver(*list_);
        empty_ = &placeholder->titleLabel();
        emptyView_ = placeholder;
    } else {
        empty_ = new QLabel(QString::fromUtf8(emptyText), this);
        empty_->setAlignment(Qt::AlignCenter);
        layout->addWidget(empty_);
        emptyView_ = empty_;
    }
    emptyView_->setObjectName(QString::fromUtf8(objectName) + ".empty");
    layout->addWidget(list_, 1);
    connect(list_, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The position is in viewport coordinates, which is what itemAt() expects and why the
        // viewport, not the list, maps it to the screen below. Over blank space itemAt() gives
        // null, whose row is -1, so no menu opens.
        const int row = list_->row(list_->itemAt(at));
        if (row < 0) {
            return;
        }
        if (QMenu* menu = menuForRow(row, this)) {
            // popup() returns at once, so the menu has to outlive this handler and delete itself
            // when it closes. Without the attribute every context click would leave one more menu
            // hanging on the pane until the pane goes.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(list_->viewport()->mapToGlobal(at));
        }
    });
    connect(&store_, &RepositoryStore::snapshotChanged, this, [this] { render(); });
    addItemAccessibleActions(list_, [this](const QModelIndex& index) {
        // The path is asked for when the actions are wanted, through the virtual filePathOfRow().
        // A pane gains the copy actions for assistive tools just by overriding that method; a row
        // without a path gets an empty list.
        const std::optional<RepositoryPath> path = filePathOfRow(index.row());
        return path ? FileCopyActions::accessibilityActions(copyTarget(*path)) : AccessibleActionList{};
    });
}

// The default for panes whose rows are not files. An override must answer an out-of-range row with
// none as well, since the row comes from a model index and is not checked by the caller.
std::optional<RepositoryPath> RepositoryPaneBase::filePathOfRow(int /*row*/) const {
    return std::nullopt;
}

// The cast relies on the base constructor having installed a QVBoxLayout. The bar goes in after
// the list with no stretch while the list has 1, so the list takes the spare height and the bar
// stays at the bottom. The returned row layout belongs to the bar; callers only add widgets to it.
QHBoxLayout* RepositoryPaneBase::addBottomBar(const char* objectName) {
    auto* bar = new QWidget(this);
    bar->setObjectName(objectName);
    bar->setAutoFillBackground(true);
    bar->setBackgroundRole(QPalette::Window);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(VandrelDesign::Spacing::small, VandrelDesign::Spacing::small,
                            VandrelDesign::Spacing::small, VandrelDesign::Spacing::small);
    static_cast<QVBoxLayout*>(layout())->addWidget(bar);
    return row;
}

// Judges by the rows now in the list, so it has to come last in a render. Called before the rows
// are added, it would show the empty view over a filled list.
void RepositoryPaneBase::finishRender() {
    emptyView_->setVisible(list_->count() == 0);
}

// Joins a path from the snapshot with the repository's location as it is now, so the target is
// built for each use and not kept across snapshots.
FileCopyTarget RepositoryPaneBase::copyTarget(const RepositoryPath& path) const {
    return FileCopyTarget::make(path, store_.snapshot().repositoryURL.path());
}

// Copies the entries into the row's own menu rather than hanging them in a submenu.
// QMenu::addAction() with an existing action takes no ownership, so the actions need another owner
// that lives as long as `menu`.
void RepositoryPaneBase::addFileCopyItems(QMenu& menu, const RepositoryPath& path) const {
    for (QAction* copy : FileCopyActions::menu(copyTarget(path), &menu)->actions()) {
        menu.addAction(copy);
    }
}

// ---- branches ----

namespace {

// Both render() and menuForRow() number rows through this filter, and that keeps a row and its
// menu on the same branch. With the references main, a tag and origin/main, row 1 is origin/main,
// not the tag. The pointers lead into the snapshot's own vector and must not be kept once the
// snapshot may change.
std::vector<const GitReference*> branchesOf(const RepositorySnapshot& snapshot) {
    std::vector<const GitReference*> branches;
    for (const GitReference& reference : snapshot.references) {
        if (reference.kind == GitReferenceKind::localBranch ||
            reference.kind == GitReferenceKind::remoteBranch) {
            branches.push_back(&reference);
        }
    }
    return branches;
}

// A gone upstream and a missing one are worded here, before the tree builder is asked, so its
// summary is used just for the states that remain. The builder gets a default BranchState, so
// nothing about the checked-out branch's live state enters the text.
std::string branchTracking(const GitReference& reference) {
    const auto& state = reference.sync.upstreamState.value;
    if (std::holds_alternative<BranchUpstreamState::Gone>(state)) {
        return "Gone";
    }
    if (std::holds_alternative<BranchUpstreamState::None>(state)) {
        return "No upstream";
    }
    return RepositoryNavigatorTreeBuilder::trackingSummary(reference, false, BranchState{}).shortText;
}

} // namespace

// The button is made in the initializer list because applyNewBranchSymbol() needs it. The delegate
// is in place before render() adds the first rows.
BranchListPane::BranchListPane(RepositoryStore& store, QWidget* parent)
    : RepositoryPaneBase(store, "vandrel.branches", RepositoryPaneText::noBranches, parent,
                         "arrow.triangle.branch"),
      newBranch_(new QPushButton(QString::fromUtf8(RepositoryPaneText::newBranch), this)) {
    // The button at the bottom bar's leading edge.
    newBranch_->setObjectName("vandrel.branches.newBranch");
    QHBoxLayout* bar = addBottomBar("vandrel.branches.bar");
    bar->addWidget(newBranch_);
    bar->addStretch(1);
    applyNewBranchSymbol();
    // Drawn as the sidebar draws its rows: symbol, name with its badge, and the commit and tracking line.
    list_->setItemDelegate(new ReferenceRowDelegate(list_));
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setWordWrap(false);
    list_->setTextElideMode(Qt::ElideMiddle);
    connect(newBranch_, &QPushButton::clicked, this, [this] {
        // The bar's button starts from HEAD with an empty name. The menu of a remote branch comes
        // through the same presentDraft(), with the name and start point filled in. Each draft
        // gets a fresh random identifier.
        presentDraft(BranchDraft{.id = UUID::random(), .name = {}, .startPoint = "HEAD", .checkout = true});
    });
    render();
}

void BranchListPane::changeEvent(QEvent* event) {
    RepositoryPaneBase::changeEvent(event);
    // The icon is a pixmap drawn in one colour, so unlike text it does not follow a new palette by
    // itself. A style change is included because it can alter the button's icon size, which sets
    // the size of the symbol.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        applyNewBranchSymbol();
    }
}

void BranchListPane::applyNewBranchSymbol() {
    const int size = newBranch_->iconSize().height();
    // The pane's palette, which changes before the button's.
    newBranch_->setIcon(
        QIcon(drawnSymbol("plus", size, palette().color(QPalette::ButtonText), devicePixelRatioF())));
}

// Builds the rows anew each time, so the list's selection and current row do not outlast a
// snapshot. Nothing outside may hold on to a QListWidgetItem of this list.
void BranchListPane::render() {
    list_->clear();
    const RepositorySnapshot& snapshot = store_.snapshot();
    const auto& head = snapshot.status.branch.headName;
    for (const GitReference* reference : branchesOf(snapshot)) {
        // An empty headName matches no row, so then no branch carries the badge.
        const bool isCurrent = head && *head == reference->shortName;
        std::string second = reference->objectID.abbreviated();
        // The second line grows by parts joined with two spaces: the short commit id, then an
        // arrow and the upstream if there is one, then the tracking text for local branches. A
        // local branch with neither upstream nor upstream state reads as the id followed by "No
        // upstream"; a remote branch never gets a tracking part.
        if (reference->upstream) {
            second += "  \u2192 " + visibleNameText(*reference->upstream);
        }
        if (reference->kind == GitReferenceKind::localBranch) {
            second += "  " + branchTracking(*reference);
        }
        // Passing the list as parent inserts the item, so there is no separate add. The item's
        // text holds the whole row in two lines, while the roles set below hand the delegate the
        // same pieces one by one; a change to one has to be made to the other too.
        auto* item =
            new QListWidgetItem(visibleName(reference->shortName) +
                                    qtText(std::string(isCurrent ? "  Current" : "") + "\n" + second),
                                list_);
        item->setData(ReferenceRowDelegate::nameRole, visibleName(reference->shortName));
        item->setData(ReferenceRowDelegate::detailRole, qtText(second));
        item->setData(ReferenceRowDelegate::symbolRole, static_cast<int>(ReferenceSymbol::branch));
        item->setData(ReferenceRowDelegate::badgeRole,
                      isCurrent ? QString::fromUtf8(RepositoryPaneText::current) : QString());
        item->setData(ReferenceRowDelegate::currentRole, isCurrent);
        item->setToolTip(plainToolTip(visibleName(reference->shortName)));
    }
    finishRender();
}

void BranchListPane::presentDraft(const BranchDraft& draft) {
    // One editor at a time: a second request while a draft is open is dropped, which keeps what
    // the user has typed. The finished signal clears the pointer and so allows the next one.
    if (editor_ != nullptr) {
        return;
    }
    // The names are a copy taken when the editor opens. Remote branches are left out, so a draft
    // named like a remote branch's short name does not count as taken in this list.
    std::vector<std::string> localNames;
    for (const GitReference& reference : store_.snapshot().references) {
        if (reference.kind == GitReferenceKind::localBranch) {
            localNames.push_back(reference.shortName);
        }
    }
    // The editor's callbacks can run after the store is gone, so they hold a guarded pointer and
    // test it at each use.
    const QPointer<RepositoryStore> store(&store_);
    editor_ = new BranchEditor(
        BranchEditorText::newBranchTitle, draft, std::move(localNames),
        [store](const BranchDraft& finished, BranchEditor::Completion completion) {
            // The completion has to be answered on this path too, since the editor is waiting for
            // a result. Without a store it gets the cancelled text; otherwise the store takes the
            // completion over along with the draft.
            if (!store) {
                completion(std::string(RepositoryStoreText::operationCancelled));
                return;
            }
            store->createBranch(finished, std::move(completion));
        },
        this);
    // Closing the dialog deletes it, so `editor_` has to be reset on finished; otherwise the test
    // at the top of this method could meet a dialog that no longer exists.
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    connect(editor_, &QDialog::finished, this, [this] { editor_ = nullptr; });
    // While the draft is shown the window fetches nothing, and an update counts it as an open draft.
    new RepositoryReviewFetchGuard(editor_, [store](const UUID& owner, bool presented) {
        if (store) {
            store->setReviewGate(owner, presented);
        }
    });
    // The pane is held through a QPointer because this question may be asked after the pane is
    // gone; the answer is then that no draft is open.
    new ApplicationUpdateDraftAttachment(
        editor_, [pane = QPointer<BranchListPane>(this)] { return pane && pane->editor_ != nullptr; });
    // open() shows the dialog window-modally and returns at once. This is why the lambdas above
    // capture by value, and why both helpers are attached before this call.
    editor_->open();
}

// Finds the branch again by its row number, with the bounds tested first because the snapshot can
// be shorter than the list was. Null means no menu, which the base's context-click handler
// accepts.
QMenu* BranchListPane::menuForRow(int row, QWidget* parent) {
    const auto branches = branchesOf(store_.snapshot());
    if (row < 0 || row >= static_cast<int>(branches.size())) {
        return nullptr;
    }
    // A copy, not a reference: the actions fire later, when a new snapshot may have replaced the
    // vector this pointer leads into.
    const GitReference reference = *branches[static_cast<std::size_t>(row)];
    const auto& head = store_.snapshot().status.branch.headName;
    // The kind is tested as well as the name, so a remote branch is never taken for the
    // checked-out one, even if its short name equals the head's.
    const bool isCurrent =
        reference.kind == GitReferenceKind::localBranch && head && *head == reference.shortName;
    auto* menu = new QMenu(parent);
    using namespace RepositoryPaneText;
    if (reference.kind == GitReferenceKind::remoteBranch) {
        // Proposes a local name by cutting off everything up to the first slash:
        // "origin/feature/x" gives "feature/x", keeping the later slash. A name without a slash is
        // used whole. The loop then strips slashes left in front, so "origin//x" gives "x". The
        // start point keeps the full short name, so the new branch still begins at the remote one.
        const auto slash = reference.shortName.find('/');
        std::string name =
            slash == std::string::npos ? reference.shortName : reference.shortName.substr(slash + 1);
        while (name.starts_with('/')) {
            name.erase(0, 1);
        }
        addItem(*menu, createLocalBranch, [this, name, start = reference.shortName] {
            presentDraft(
                BranchDraft{.id = UUID::random(), .name = name, .startPoint = start, .checkout = true});
        });
    } else {
        // For the branch already checked out the entry is shown but disabled, so the menu keeps
        // its shape.
        addItem(
            *menu, checkOut, [this, name = reference.shortName] { store_.checkOutBranch(name); }, !isCurrent);
        addItem(*menu, changeUpstream,
                [this, reference] { store_.subStores().sync->beginUpstreamChange(reference); });
        // Asks for the None state alone, so the entry is offered for a branch whose upstream is
        // gone, where there is still a setting to remove.
        if (!std::holds_alternative<BranchUpstreamState::None>(reference.sync.upstreamState.value)) {
            addItem(*menu, unsetUpstream, [this, reference] { store_.unsetUpstream(reference); });
        }
    }
    // The checked-out branch is never merged into itself.
    if (!isCurrent) {
        // With topic selected and main checked out the title reads: Merge “topic” into “main”….
        // Without a head name the words "Current Branch" stand in. Both names pass through
        // isolatedNameText() before they join the sentence.
        const std::string mergeTitle = "Merge \u201C" + isolatedNameText(reference.shortName) +
                                       "\u201D into \u201C" +
                                       isolatedNameText(head.value_or("Current Branch")) + "\u201D\u2026";
        // The title's buffer needs to last only through this call, which turns it into the
        // action's text. The merge itself takes the route of a sidebar action, identified by the
        // full reference name, since a short name can stand for both a local and a remote
        // reference.
        addItem(*menu, mergeTitle.c_str(), [this, id = reference.fullName] {
            store_.handleNavigatorAction(RepositoryNavigatorAction::about(
                RepositoryNavigatorAction::Kind::mergeFrom, RepositoryNavigatorItemID::reference(id)));
        });
    }
    menu->addSeparator();
    addItem(*menu, deleteBranch,
            [this, reference] { store_.subStores().branchDeletion->present(reference); });
    return menu;
}

// ---- remotes ----

namespace {

constexpr int remoteRowPadding = 5;
constexpr int remoteLineSpacing = 4;
constexpr int remoteSymbolSize = 14;
constexpr int remoteSpacing = 6;
constexpr int fetchIndicatorSize = 12;

QFont remoteHeadlineFont(const QFont& body) {
    QFont font = body;
    font.setWeight(QFont::DemiBold);
    return font;
}

// Scales from the body font rather than using a fixed size, so captions follow the user's font
// setting: a 10 pt body gives 8.5 pt.
QFont remoteCaptionFont(const QFont& body) {
    QFont font = body;
    font.setPointSizeF(body.pointSizeF() * 0.85);
    return font;
}

// What a remote's row shows: its name, its status sentence, whether that status tells of a failure,
// whether a fetch of it is running, and the labels and values of its address lines.
struct RemoteRowContent {
    QString name;
    QString status;
    bool failed = false;
    bool fetching = false;
    // Parallel lists: the label at an index belongs to the address at the same index. render()
    // appends to both in one step, and the row reads them only up to the shorter one.
    QStringList labels;
    QStringList addresses;

    // Whether `other` is the same remote with the same address lines, so that only its state differs.
    bool holdsTheSameLines(const RemoteRowContent& other) const {
        // Status, failure and fetching are left out on purpose: showState() can change those in an
        // existing row, whereas a new name or address line calls for a new RemoteRow.
        return name == other.name && labels == other.labels && addresses == other.addresses;
    }
};

// The turning indicator of a running fetch.
class FetchIndicator final : public QWidget {
public:
    explicit FetchIndicator(QWidget* parent) : QWidget(parent) {
        setObjectName("vandrel.remotes.fetching");
        setFixedSize(fetchIndicatorSize, fetchIndicatorSize);
    }
    void setStep(int step) {
        step_ = step;
        update();
    }
    void setColour(const QColor& colour) {
        colour_ = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(colour_, 1.6));
        // Qt counts arc angles in sixteenths of a degree, and a negative angle runs clockwise.
        // Each step turns the start by 30 degrees and 12 steps make a full turn, so step 13 draws
        // like step 1, at -480 units or -30 degrees. The 270-degree span leaves the gap that makes
        // the turning visible. The 1 px inset keeps the 1.6 px line, which reaches 0.8 px past its
        // path, inside the widget.
        painter.drawArc(QRectF(rect()).adjusted(1, 1, -1, -1), (step_ % 12) * -30 * 16, 270 * 16);
    }

private:
    int step_ = 0;
    QColor colour_;
};

// A remote's row: the header line (the network image, the name in the headline font and, at the end,
// the running fetch's indicator and the status in the caption font, a failure in the modified colour),
// then one caption line per address under its label. Each text can be selected with the pointer and
// copied; none of them is a Tab stop, and a context click on one opens the row's menu. The row's item
// keeps all of it as its text, which is what a screen reader reads.
class RemoteRow final : public QWidget {
public:
    // Builds the fixed part of the row, name and address lines, once. The status label starts
    // empty and is filled by showState() at the end, so first display and later updates take the
    // same path. Colours are not set here: the pane calls applyColours() after the row is in the
    // list.
    RemoteRow(const RemoteRowContent& content, QWidget* parent)
        : QWidget(parent), content_(content), symbol_(new QLabel(this)),
          name_(selectableText(content.name, "vandrel.remotes.name")), indicator_(new FetchIndicator(this)),
          status_(selectableText({}, "vandrel.remotes.status")) {
        setObjectName("vandrel.remotes.row");
        const QFont body = parent != nullptr ? parent->font() : font();
        auto* stack = new QVBoxLayout(this);
        stack->setContentsMargins(8, remoteRowPadding, 8, remoteRowPadding);
        stack->setSpacing(remoteLineSpacing);
        auto* header = new QHBoxLayout;
        header->setSpacing(remoteSpacing);
        symbol_->setFixedSize(remoteSymbolSize, remoteSymbolSize);
        name_->setFont(remoteHeadlineFont(body));
        status_->setFont(remoteCaptionFont(body));
        header->addWidget(symbol_, 0, Qt::AlignVCenter);
        header->addWidget(name_, 0, Qt::AlignVCenter);
        // The stretch takes the free width between the name and the status, which pushes the
        // indicator and status to the row's end.
        header->addStretch(1);
        header->addWidget(indicator_, 0, Qt::AlignVCenter);
        header->addWidget(status_, 0, Qt::AlignVCenter);
        stack->addLayout(header);
        auto* lines = new QGridLayout;
        lines->setHorizontalSpacing(remoteSpacing);
        lines->setVerticalSpacing(remoteLineSpacing);
        lines->setColumnStretch(1, 1);
        for (qsizetype line = 0; line < content.labels.size() && line < content.addresses.size(); ++line) {
            QLabel* label = selectableText(content.labels[line], "vandrel.remotes.addressLabel");
            QLabel* address = selectableText(content.addresses[line], "vandrel.remotes.address");
            label->setFont(remoteCaptionFont(body));
            address->setFont(remoteCaptionFont(body));
            lines->addWidget(label, static_cast<int>(line), 0);
            lines->addWidget(address, static_cast<int>(line), 1);
            labels_.push_back(label);
            addresses_.push_back(address);
        }
        stack->addLayout(lines);
        showState(content);
    }

    const RemoteRowContent& content() const noexcept { return content_; }

    // Updates the parts that change while a remote stays the same. It copies neither name nor
    // addresses, so the caller must first have checked holdsTheSameLines(). It does not recolour
    // either: applyColours() reads the stored failure flag and has to run afterwards.
    void showState(const RemoteRowContent& content) {
        content_.status = content.status;
        content_.failed = content.failed;
        content_.fetching = content.fetching;
        // Set only when it changed, so that a selection in it survives a refresh that changed nothing.
        if (status_->text() != content.status) {
            status_->setText(content.status);
        }
        indicator_->setVisible(content.fetching);
        // Laid out now rather than on the next turn of the event loop, which would draw the new status
        // once in the old one's width.
        layout()->activate();
    }

    // The pane sends each tick to every row; a row that is not fetching ignores it and so is not
    // repainted.
    void turnIndicator(int step) {
        if (content_.fetching) {
            indicator_->setStep(step);
        }
    }

    // The colours of the row's texts in `list`, or over its selection when it is selected.
    void applyColours(const QPalette& list, bool selected) {
        const VandrelAppearance appearance = VandrelAppearance::fromPalette(list);
        QColor primary = list.color(QPalette::Text);
        QColor secondary = VandrelDesign::color(VandrelDesign::ColorRole::textSecondary, appearance);
        QColor status = content_.failed ? VandrelDesign::color(VandrelDesign::ColorRole::modified, appearance)
                                        : secondary;
        // On the selection the failure colour gives way too, as the modified colour is meant for
        // the list's normal background. Secondary texts then differ from the primary ones by their
        // alpha of 0.82 alone.
        if (selected) {
            primary = list.color(QPalette::HighlightedText);
            secondary = primary;
            secondary.setAlphaF(0.82F);
            status = secondary;
        }
        setTextColour(*name_, primary);
        setTextColour(*status_, status);
        for (QLabel* label : labels_) {
            setTextColour(*label, secondary);
        }
        for (QLabel* address : addresses_) {
            setTextColour(*address, primary);
        }
        // The symbol's colour is part of its pixmap, so it is drawn again on each change of
        // palette or selection.
        symbol_->setPixmap(drawnSymbol("network", remoteSymbolSize, secondary, devicePixelRatioF()));
        indicator_->setColour(secondary);
    }

private:
    QLabel* selectableText(const QString& text, const char* name) {
        QLabel* label = plainTextLabel(text, this, true);
        label->setObjectName(name);
        // Inside the list a label would take the list's text role; its colour is set as the window text.
        label->setForegroundRole(QPalette::WindowText);
        // The row's menu, not the label's own, answers a context click on the text.
        label->setContextMenuPolicy(Qt::NoContextMenu);
        return label;
    }
    // Starts from the label's present palette and replaces one role, so the label's other colours,
    // such as those of selected text, stay as they are.
    static void setTextColour(QLabel& label, const QColor& colour) {
        QPalette palette = label.palette();
        palette.setColor(QPalette::WindowText, colour);
        label.setPalette(palette);
    }

    RemoteRowContent content_;
    // These widgets are children of the row and are deleted by Qt with it, so the raw pointers
    // last as long as the row does.
    QLabel* symbol_;
    QLabel* name_;
    FetchIndicator* indicator_;
    QLabel* status_;
    std::vector<QLabel*> labels_;
    std::vector<QLabel*> addresses_;
};

// Draws only a row's background: its widget draws the texts. The widget covers the whole row.
class RemoteRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The item keeps its full text for screen readers, and the option is filled from it. Only
        // the item panel is drawn here; drawing the text as well would put it underneath the
        // labels of the row's widget.
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);
    }

    // An item widget is placed by the view the way an editor is, through this method. The default
    // would fit it to the item's text area; the whole rectangle is needed so that the row's own
    // margins decide where texts stand.
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& /*index*/) const override {
        editor->setGeometry(option.rect);
    }
};

// Gives null for a row out of range and for an item whose widget is not set yet, so loops over the
// list can simply skip it. RemoteRow has no Q_OBJECT macro, hence dynamic_cast and not
// qobject_cast.
RemoteRow* remoteRowOf(QListWidget& list, int row) {
    QListWidgetItem* item = list.item(row);
    return item != nullptr ? dynamic_cast<RemoteRow*>(list.itemWidget(item)) : nullptr;
}

} // namespace

RemoteListPane::RemoteListPane(RepositoryStore& store, QWidget* parent)
    : RepositoryPaneBase(store, "vandrel.remotes", RepositoryPaneText::noRemotes, parent, "network"),
      spinner_(new QTimer(this)) {
    list_->setItemDelegate(new RemoteRowDelegate(list_));
    list_->setWordWrap(false);
    // The indicator of a running fetch turns while any row has one.
    spinner_->setInterval(std::chrono::milliseconds{80});
    // One counter serves all rows, so indicators of several fetches turn in step. At 80 ms a tick,
    // the 12 steps of a turn take 960 ms.
    connect(spinner_, &QTimer::timeout, this, [this] {
        ++spinnerStep_;
        for (int row = 0; row < list_->count(); ++row) {
            if (RemoteRow* widget = remoteRowOf(*list_, row)) {
                widget->turnIndicator(spinnerStep_);
            }
        }
    });
    // The delegate repaints the selected background by itself, but the labels have palettes of
    // their own and would keep their unselected colours.
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] { applyRowColours(); });
    connect(&store_, &RepositoryStore::activityChanged, this, [this] { render(); });
    // An automatic fetch changes a remote's state through the coordinator, with no snapshot or
    // operation of the window to tell.
    if (auto* sync = dynamic_cast<RepositorySyncStore*>(store_.subStores().sync.get())) {
        // The signal belongs to the concrete store, which is why the sub-store is cast first. With
        // another implementation the cast gives null, and the pane relies on the store's two
        // signals alone.
        connect(sync, &RepositorySyncStore::changed, this, [this] { render(); });
    }
    render();
}

void RemoteListPane::changeEvent(QEvent* event) {
    RepositoryPaneBase::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        applyRowColours();
    }
}

void RemoteListPane::applyRowColours() {
    for (int row = 0; row < list_->count(); ++row) {
        if (RemoteRow* widget = remoteRowOf(*list_, row)) {
            // The pane's own palette: it hears of a change before the list and the rows take it.
            widget->applyColours(palette(), list_->item(row)->isSelected());
        }
    }
}

namespace {

struct RemoteStatusReading {
    std::optional<RemoteFetchStatus> status;
    std::optional<Date> lastSuccess;
};

// Works on one copy of the fetch state, so the iterators stay valid and status and time come from
// the same moment. A remote missing from either map yields none for that part. The last success is
// handed to fromName() because the map holds just a status name, with no time.
RemoteStatusReading remoteStatusOf(const RepositoryStore& store, const std::string& remote) {
    const RepositoryRemoteFetchState state = store.subStores().sync->fetchState();
    const auto lastEntry = state.lastSuccessfulFetchByRemote.find(remote);
    const std::optional<Date> last = lastEntry == state.lastSuccessfulFetchByRemote.end()
                                         ? std::nullopt
                                         : std::optional(lastEntry->second);
    const auto statusEntry = state.statusByRemote.find(remote);
    return {.status = statusEntry == state.statusByRemote.end()
                          ? std::nullopt
                          : RemoteFetchStatus::fromName(statusEntry->second, last),
            .lastSuccess = last};
}

// Decides the row's colour, not its wording. Being offline or needing a sign-in counts as failure
// here along with a failed fetch; a remote without a status does not.
bool tellsOfFailure(const std::optional<RemoteFetchStatus>& status) {
    return status && (std::holds_alternative<RemoteFetchStatus::Unavailable>(status->value) ||
                      std::holds_alternative<RemoteFetchStatus::AuthenticationRequired>(status->value) ||
                      std::holds_alternative<RemoteFetchStatus::Offline>(status->value) ||
                      std::holds_alternative<RemoteFetchStatus::Failed>(status->value));
}

} // namespace

// The status, where there is one, has precedence over the recorded time: a remote fetched an hour
// ago whose latest attempt failed reads "Fetch failed". The time of the last success is used only
// when no branch below matches.
std::string RemoteListPane::statusText(const RepositoryStore& store, const std::string& remote) {
    const auto [status, last] = remoteStatusOf(store, remote);
    using namespace RepositoryNavigatorTreeBuilder;
    if (status) {
        if (status->isFetching()) {
            return "Fetching\u2026";
        }
        if (const auto* unavailable = std::get_if<RemoteFetchStatus::Unavailable>(&status->value)) {
            return "Automatic fetch unavailable: " + unavailable->reason;
        }
        if (const auto* succeeded = std::get_if<RemoteFetchStatus::Succeeded>(&status->value)) {
            return "Fetched by Vandrel " + relativeTimeText(succeeded->at);
        }
        if (std::holds_alternative<RemoteFetchStatus::AuthenticationRequired>(status->value)) {
            return "Sign in required";
        }
        if (std::holds_alternative<RemoteFetchStatus::Offline>(status->value)) {
            return "Offline \u2014 automatic retry is scheduled";
        }
        if (std::holds_alternative<RemoteFetchStatus::Failed>(status->value)) {
            return "Fetch failed";
        }
    }
    // Reached without a status, or with one that has no wording above. A recorded success is then
    // still told, and the last text remains for a remote with no record at all.
    return last ? "Fetched by Vandrel " + relativeTimeText(*last) : std::string("Never fetched by Vandrel");
}

// Works in two passes: first it describes every remote as content and text, then it compares that
// with the rows on screen and either updates them or replaces them. It runs on snapshots, activity
// and sync changes alike, so most of its work should leave the widgets alone.
void RemoteListPane::render() {
    std::vector<RemoteRowContent> rows;
    QStringList texts;
    bool anyFetching = false;
    for (const GitRemote& remote : store_.snapshot().remotes) {
        const std::string status = statusText(store_, remote.name);
        const std::optional<RemoteFetchStatus> reading = remoteStatusOf(store_, remote.name).status;
        RemoteRowContent row{.name = qtText(remote.name),
                             .status = qtText(status),
                             .failed = tellsOfFailure(reading),
                             .fetching = reading && reading->isFetching(),
                             .labels = {},
                             .addresses = {}};
        anyFetching = anyFetching || row.fetching;
        // The text for the item, which carries the whole row: name, four spaces and status, then
        // one line per address with its label and two spaces in front. A remote with one shared
        // address gives two lines; one with a separate push address gives three.
        std::string text = remote.name + "    " + status;
        const auto addLines = [&](const char* label, const std::vector<std::string>& urls) {
            for (const std::string& address : urls) {
                // Rows and item text take the address in its display form only; the raw one from
                // the snapshot is not put on screen.
                const std::string shown = RemoteAddressDisplay::displayText(address);
                text += "\n" + std::string(label) + "  " + shown;
                row.labels.push_back(QString::fromUtf8(label));
                row.addresses.push_back(qtText(shown));
            }
        };
        addLines("Fetch", remote.fetchURLs);
        // Push addresses get lines only when the list differs from the fetch list. The comparison
        // covers the order too, so the same two addresses the other way round are shown under both
        // labels.
        if (remote.pushURLs != remote.fetchURLs) {
            addLines("Push", remote.pushURLs);
        }
        rows.push_back(std::move(row));
        texts.push_back(qtText(text));
    }

    // A change of state redraws the rows in place, keeping a selection in their texts and the keyboard
    // where it is; only another set of remotes or addresses makes them anew.
    bool sameLines = list_->count() == static_cast<int>(rows.size());
    // Rows are compared by position and the loop stops at the first difference. If two remotes
    // merely swap places, the whole list is made anew; if one only starts fetching, no row is.
    for (int row = 0; sameLines && row < list_->count(); ++row) {
        const RemoteRow* widget = remoteRowOf(*list_, row);
        sameLines =
            widget != nullptr && widget->content().holdsTheSameLines(rows[static_cast<std::size_t>(row)]);
    }
    if (!sameLines) {
        // The keyboard in a text of a row that goes stays in the list, not wherever Qt would send it.
        if (QWidget* focus = QApplication::focusWidget();
            focus != nullptr && list_->viewport()->isAncestorOf(focus)) {
            list_->setFocus(Qt::OtherFocusReason);
        }
        list_->clear();
        for (std::size_t row = 0; row < rows.size(); ++row) {
            auto* item = new QListWidgetItem(list_);
            // The list takes ownership of the row widget with the item, so the clear() above is
            // what removes the old ones.
            list_->setItemWidget(item, new RemoteRow(rows[row], list_->viewport()));
        }
    }
    for (int row = 0; row < list_->count(); ++row) {
        QListWidgetItem* item = list_->item(row);
        RemoteRow* widget = remoteRowOf(*list_, row);
        item->setText(texts[row]);
        // The state goes in before the size is asked for below, since the hint depends on it. The
        // tick after it lets a row whose fetch has just begun join at the phase the others show.
        // The size must be set on the item because the delegate does not measure the widget.
        widget->showState(rows[static_cast<std::size_t>(row)]);
        widget->turnIndicator(spinnerStep_);
        item->setSizeHint(widget->sizeHint());
    }
    // Has to follow the showState() calls, which set the failure flag the status colour depends
    // on.
    applyRowColours();
    // The timer runs only while some remote is being fetched, so an idle pane causes no wakeups.
    anyFetching ? spinner_->start() : spinner_->stop();
    finishRender();
}

QMenu* RemoteListPane::menuForRow(int row, QWidget* parent) {
    const auto& remotes = store_.snapshot().remotes;
    if (row < 0 || row >= static_cast<int>(remotes.size())) {
        return nullptr;
    }
    // The name is copied because the actions run later, when the snapshot's list of remotes may
    // have been replaced.
    const std::string name = remotes[static_cast<std::size_t>(row)].name;
    auto* menu = new QMenu(parent);
    addItem(*menu, RepositoryPaneText::fetchAndPrune, [this, name] { store_.fetchRemote(name); });
    // Disabled when there is no current branch, as there would be nothing to publish. This is
    // settled when the menu is built.
    addItem(
        *menu, RepositoryPaneText::publishCurrentBranch,
        [this, name] { store_.subStores().sync->presentPublishDraft(name); },
        store_.subStores().sync->currentBranch().has_value());
    return menu;
}

// ---- rows of files: submodules and Git LFS ----

namespace {

constexpr int rowImageSize = 16;
// Whether a row's object is present locally (bool), for drawing its image again in another appearance.
constexpr int isPresentRole = Qt::UserRole + 1;
// The two lines of a row (QString each): the path, and the line under it.
constexpr int pathRole = Qt::UserRole + 2;
// For an LFS file this is the object identifier, but for a submodule it is the whole second line:
// commit, description and state.
constexpr int objectIDRole = Qt::UserRole + 3;
constexpr int rowPadding = 4;
constexpr int imageSpacing = 8;
constexpr int lineSpacing = 2;

// Draws a row as its image, then its path on one line and under it a second line (an LFS file's object
// identifier in full, a submodule's commit and state) in the small monospaced font and the secondary
// colour. The row's display text (both lines) stays what a screen reader reads.
class PathRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        // The icon is taken out of the option before the option is emptied, so the panel is drawn
        // bare and the image can be placed by the geometry below.
        const QIcon icon = background.icon;
        background.text.clear();
        background.icon = QIcon();
        const QWidget* widget = option.widget;
        QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);

        const bool selected = (option.state & QStyle::State_Selected) != 0;
        QColor primary = option.palette.color(QPalette::Text);
        QColor secondary = VandrelDesign::color(VandrelDesign::ColorRole::textSecondary,
                                                VandrelAppearance::fromPalette(option.palette));
        if (selected) {
            primary = option.palette.color(QPalette::HighlightedText);
            secondary = primary;
            secondary.setAlphaF(0.82F);
        }
        const QFont pathFont = option.font;
        const QFont idFont = LFSStatusPane::objectIDFont(option.font);
        const QFontMetrics pathMetrics(pathFont);
        const QFontMetrics idMetrics(idFont);
        const QRect area = option.rect.adjusted(8, 0, -8, 0);
        // QRect's right() is the last pixel inside, hence the +1 where widths follow from it. In a
        // row 200 px wide starting at 0, the area runs from 8 to 191, the image from 8 to 23, the
        // text starts at 32 and has 160 px. A row too narrow for text gets width 0, not a negative
        // one.
        const QRect image(area.left(), area.center().y() - rowImageSize / 2 + 1, rowImageSize, rowImageSize);
        const int left = image.right() + 1 + imageSpacing;
        const int width = std::max(0, area.right() + 1 - left);
        const int lines = pathMetrics.height() + lineSpacing + idMetrics.height();
        // Centres the two lines as one block. With line heights of 17 and 14 the block is 33 px;
        // in the 41 px that sizeHint() asks for, it starts 4 px down.
        const int top = area.top() + (area.height() - lines) / 2;

        // The view uses the same painter for the rows that follow, so font and pen are put back at
        // the end.
        painter->save();
        icon.paint(painter, image);
        painter->setFont(pathFont);
        painter->setPen(primary);
        painter->drawText(QRect(left, top, width, pathMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          pathMetrics.elidedText(index.data(pathRole).toString(), Qt::ElideRight, width));
        painter->setFont(idFont);
        painter->setPen(secondary);
        painter->drawText(QRect(left, top + pathMetrics.height() + lineSpacing, width, idMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          idMetrics.elidedText(index.data(objectIDRole).toString(), Qt::ElideRight, width));
        painter->restore();
    }

    // Has to mirror paint(): the 16 is its two 8 px side margins, and the fonts and gaps are the
    // same. Texts of at most 100 px give a width of 16 + 16 + 8 + 100 = 140. Line heights of 17
    // and 14 give 33 + 8 = 41 px of height; the image's 16 px is the lower bound before padding.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const int lines = QFontMetrics(option.font).height() + lineSpacing +
                          QFontMetrics(LFSStatusPane::objectIDFont(option.font)).height();
        const int width =
            16 + rowImageSize + imageSpacing +
            std::max(QFontMetrics(option.font).horizontalAdvance(index.data(pathRole).toString()),
                     QFontMetrics(LFSStatusPane::objectIDFont(option.font))
                         .horizontalAdvance(index.data(objectIDRole).toString()));
        return {width, std::max(rowImageSize, lines) + 2 * rowPadding};
    }
};

} // namespace

// ---- submodules ----

namespace {

// The label of a row's state (QString), which a screen reader hears as the row's value.
constexpr int stateLabelRole = Qt::UserRole + 4;
// A row's `SubmoduleState` (int), for drawing its image again in another appearance.
constexpr int stateRole = Qt::UserRole + 5;

// The switch has no default, so the compiler can warn when a state is added without a label. The
// return after it covers a value outside the enumeration.
const char* submoduleLabel(SubmoduleState state) {
    switch (state) {
    case SubmoduleState::current:
        return "Current";
    case SubmoduleState::uninitialized:
        return "Not initialized";
    case SubmoduleState::checkoutDiffers:
        return "Checkout differs";
    case SubmoduleState::conflicted:
        return "Conflicted";
    case SubmoduleState::unknown:
        return "Unknown";
    }
    return "Unknown";
}

} // namespace

SubmoduleListPane::SubmoduleListPane(RepositoryStore& store, QWidget* parent)
    : RepositoryPaneBase(store, "vandrel.submodules", RepositoryPaneText::noSubmodules, parent,
                         "square.stack.3d.down.right") {
    list_->setIconSize(QSize(rowImageSize, rowImageSize));
    list_->setItemDelegate(new PathRowDelegate(list_));
    list_->setWordWrap(false);
    // Read as one element: the path and the commit line (the display text), with the state as its value.
    addItemAccessibility(list_, [this](const QModelIndex& index) {
        AccessibleItem item;
        // An index that no longer has an item gives null here, and the value simply stays empty.
        if (const QListWidgetItem* row = list_->item(index.row())) {
            item.value = row->data(stateLabelRole).toString();
        }
        return item;
    });
    render();
}

void SubmoduleListPane::render() {
    list_->clear();
    // Until their read ends there may be submodules the list does not hold yet.
    const RepositorySnapshot& snapshot = store_.snapshot();
    // The text is set on every render, even when rows will cover for it, so that an end to loading
    // always replaces the loading words.
    empty_->setText(QString::fromUtf8(snapshot.awaitsSubmodules || snapshot.awaitsFirstReads
                                          ? RepositoryPaneText::loadingSubmodules
                                          : RepositoryPaneText::noSubmodules));
    for (const SubmoduleStatus& submodule : snapshot.submodules) {
        std::string second = submodule.objectID.abbreviated();
        if (submodule.description) {
            second += "  " + *submodule.description;
        }
        // The state is written into the line and stored again in roles below: as a label for the
        // spoken value and as a number for the image. With the description heads/main, the line is
        // the short id, "heads/main" and "Current", two spaces apart.
        second += std::string("  ") + submoduleLabel(submodule.state);
        auto* item = new QListWidgetItem(qtText(submodule.path.text() + "\n" + second), list_);
        item->setData(pathRole, qtText(submodule.path.text()));
        item->setData(objectIDRole, qtText(second));
        item->setData(stateRole, static_cast<int>(submodule.state));
        item->setData(stateLabelRole, QString::fromUtf8(submoduleLabel(submodule.state)));
    }
    // Comes after the loop because it reads the state back from the finished items.
    applyStateImages();
    finishRender();
}

// Works from its arguments alone, so the same state can be drawn for another palette or pixel
// ratio without touching a row.
QPixmap SubmoduleListPane::stateImage(SubmoduleState state, const QPalette& palette, qreal devicePixelRatio) {
    const VandrelAppearance appearance = VandrelAppearance::fromPalette(palette);
    const QColor secondary = VandrelDesign::color(VandrelDesign::ColorRole::textSecondary, appearance);
    switch (state) {
    case SubmoduleState::current:
        return drawnSymbol("checkmark.circle", rowImageSize,
                           VandrelDesign::resolvedColor("VandrelSuccess", appearance, QColor(52, 199, 89)),
                           devicePixelRatio);
    case SubmoduleState::uninitialized:
        return drawnSymbol("circle.dashed", rowImageSize, secondary, devicePixelRatio);
    case SubmoduleState::checkoutDiffers:
        return drawnSymbol("arrow.triangle.2.circlepath", rowImageSize,
                           VandrelDesign::resolvedColor("VandrelModified", appearance, QColor(255, 149, 0)),
                           devicePixelRatio);
    case SubmoduleState::conflicted:
        return drawnSymbol("exclamationmark.triangle", rowImageSize,
                           VandrelDesign::resolvedColor("VandrelConflict", appearance, QColor(175, 82, 222)),
                           devicePixelRatio);
    // Shares the question mark below with values outside the enumeration, which can arise because
    // the state is cast back from an int role.
    case SubmoduleState::unknown:
        break;
    }
    return drawnSymbol("questionmark.circle", rowImageSize, secondary, devicePixelRatio);
}

void SubmoduleListPane::changeEvent(QEvent* event) {
    RepositoryPaneBase::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        applyStateImages();
    }
}

// Takes the state from the item, not from the snapshot, so a new appearance changes icons in place
// and keeps selection and scroll position.
void SubmoduleListPane::applyStateImages() {
    const QPalette palette = list_->palette();
    const qreal ratio = devicePixelRatioF();
    for (int row = 0; row < list_->count(); ++row) {
        QListWidgetItem* item = list_->item(row);
        item->setIcon(
            QIcon(stateImage(static_cast<SubmoduleState>(item->data(stateRole).toInt()), palette, ratio)));
    }
}

// Gives the base the path for its accessible copy actions. It depends on render() adding exactly
// one row per submodule, in snapshot order; filtering or sorting there would need the same here.
std::optional<RepositoryPath> SubmoduleListPane::filePathOfRow(int row) const {
    const auto& submodules = store_.snapshot().submodules;
    if (row < 0 || row >= static_cast<int>(submodules.size())) {
        return std::nullopt;
    }
    return submodules[static_cast<std::size_t>(row)].path;
}

QMenu* SubmoduleListPane::menuForRow(int row, QWidget* parent) {
    const auto& submodules = store_.snapshot().submodules;
    if (row < 0 || row >= static_cast<int>(submodules.size())) {
        return nullptr;
    }
    const SubmoduleStatus submodule = submodules[static_cast<std::size_t>(row)];
    auto* menu = new QMenu(parent);
    using namespace RepositoryPaneText;
    // Initialising is offered just for a submodule in the uninitialized state, while updating and
    // syncing are offered in each state.
    if (submodule.state == SubmoduleState::uninitialized) {
        addItem(*menu, initialize, [this, path = submodule.path] { store_.initializeSubmodule(path); });
    }
    addItem(*menu, updateRecursively, [this, path = submodule.path] { store_.updateSubmodule(path); });
    addItem(*menu, syncURLs, [this, path = submodule.path] { store_.syncSubmodule(path); });
    menu->addSeparator();
    const auto location = submoduleWorkingTreeURL(store_.snapshot().repositoryURL, submodule.path);
    addItem(
        *menu, openInNewWindow,
        [this, location] {
            // `openWindow` is a callback the pane's owner may leave unset, so it is tested when
            // the action runs, not when the menu is built.
            if (location && openWindow) {
                openWindow(*location);
            }
        },
        submodule.state != SubmoduleState::uninitialized && location.has_value());
    menu->addSeparator();
    addFileCopyItems(*menu, submodule.path);
    return menu;
}

// ---- Git LFS ----

QFont LFSStatusPane::objectIDFont(const QFont& body) {
    // The caption size: as the other lists' captions, 0.85 of the body text.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The family comes from the system's fixed-width font but the size from the given one: 10 pt
    // gives 8.5 pt. The delegate uses this in both paint() and sizeHint(), so a change here keeps
    // them in agreement.
    font.setPointSizeF(body.pointSizeF() * 0.85);
    return font;
}

LFSStatusPane::LFSStatusPane(RepositoryStore& store, QWidget* parent)
    : RepositoryPaneBase(store, "vandrel.lfs", RepositoryPaneText::noLFSFiles, parent,
                         "externaldrive.badge.icloud"),
      install_(new QPushButton(QString::fromUtf8(RepositoryPaneText::installForRepository), this)),
      pull_(new QPushButton(QString::fromUtf8(RepositoryPaneText::pullObjects), this)),
      push_(new QPushButton(QString::fromUtf8(RepositoryPaneText::pushObjects), this)) {
    install_->setObjectName("vandrel.lfs.install");
    pull_->setObjectName("vandrel.lfs.pull");
    push_->setObjectName("vandrel.lfs.push");
    QHBoxLayout* bar = addBottomBar("vandrel.lfs.bar");
    bar->addWidget(install_);
    bar->addStretch(1);
    bar->addWidget(pull_);
    bar->addWidget(push_);
    list_->setIconSize(QSize(rowImageSize, rowImageSize));
    list_->setItemDelegate(new PathRowDelegate(list_));
    list_->setWordWrap(false);
    // Read as one element: the path and the identifier (the display text), then whether the object is here.
    addItemAccessibility(list_, [this](const QModelIndex& index) {
        AccessibleItem item;
        if (const QListWidgetItem* row = list_->item(index.row())) {
            // The icon alone tells a sighted user whether the object is there, so the same flag is
            // put into words for a screen reader.
            item.value = QString::fromUtf8(row->data(isPresentRole).toBool()
                                               ? RepositoryPaneText::availableLocally
                                               : RepositoryPaneText::notAvailableLocally);
        }
        return item;
    });
    connect(install_, &QPushButton::clicked, this, [this] { store_.installLFS(); });
    connect(pull_, &QPushButton::clicked, this, [this] { store_.pullLFSObjects(); });
    connect(push_, &QPushButton::clicked, this, [this] { store_.pushLFSObjects(); });
    render();
}

QPixmap LFSStatusPane::availabilityImage(bool isPresent, const QPalette& palette, qreal devicePixelRatio) {
    const VandrelAppearance appearance = VandrelAppearance::fromPalette(palette);
    const QColor colour =
        isPresent ? VandrelDesign::resolvedColor("VandrelSuccess", appearance, QColor(52, 199, 89))
                  : VandrelDesign::resolvedColor("VandrelModified", appearance, QColor(255, 149, 0));
    return drawnSymbol(isPresent ? "doc.badge.checkmark" : "arrow.down.doc", rowImageSize, colour,
                       devicePixelRatio);
}

void LFSStatusPane::changeEvent(QEvent* event) {
    RepositoryPaneBase::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        applyAvailabilityImages();
    }
}

void LFSStatusPane::applyAvailabilityImages() {
    const QPalette palette = list_->palette();
    const qreal ratio = devicePixelRatioF();
    // Two icons are drawn once and shared by the rows, so a repository with thousands of LFS files
    // does not cost a drawing per file.
    const QIcon present(availabilityImage(true, palette, ratio));
    const QIcon missing(availabilityImage(false, palette, ratio));
    for (int row = 0; row < list_->count(); ++row) {
        QListWidgetItem* item = list_->item(row);
        item->setIcon(item->data(isPresentRole).toBool() ? present : missing);
    }
}

void LFSStatusPane::render() {
    list_->clear();
    for (const LFSFile& file : store_.snapshot().lfsFiles) {
        auto* item = new QListWidgetItem(qtText(file.path.text() + "\n" + file.objectID), list_);
        item->setData(pathRole, qtText(file.path.text()));
        item->setData(objectIDRole, qtText(file.objectID));
        item->setData(isPresentRole, file.isPointerPresent);
    }
    applyAvailabilityImages();
    // The answer is either the remote's name or a refusal with its reason. The button is enabled
    // in the first case; in the second it is disabled and its tool tip gives the reason. Both are
    // set on each render, so an old reason is cleared once pushing becomes possible.
    const auto remote = store_.lfsPushRemote();
    push_->setEnabled(std::holds_alternative<std::string>(remote));
    push_->setToolTip(std::holds_alternative<NavigatorRefusal>(remote)
                          ? plainToolTip(std::get<NavigatorRefusal>(remote).reason)
                          : QString());
    finishRender();
}

std::optional<RepositoryPath> LFSStatusPane::filePathOfRow(int row) const {
    const auto& files = store_.snapshot().lfsFiles;
    if (row < 0 || row >= static_cast<int>(files.size())) {
        return std::nullopt;
    }
    return files[static_cast<std::size_t>(row)].path;
}

QMenu* LFSStatusPane::menuForRow(int row, QWidget* parent) {
    // The lookup also does the bounds test, so a row beyond the snapshot's files ends in no menu.
    const std::optional<RepositoryPath> path = filePathOfRow(row);
    if (!path) {
        return nullptr;
    }
    auto* menu = new QMenu(parent);
    addFileCopyItems(*menu, *path);
    return menu;
}

} // namespace vandrel

#include "moc_RepositoryNavigatorPanes.cpp"
