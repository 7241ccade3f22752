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

QAction* addItem(QMenu& menu, const char* title, std::function<void()> run, bool enabled = true) {
    QAction* item = menu.addAction(literalTitle(std::string_view(title)));
    item->setEnabled(enabled);
    QObject::connect(item, &QAction::triggered, &menu, std::move(run));
    return item;
}

} // namespace

RepositoryPaneBase::RepositoryPaneBase(RepositoryStore& store, const char* objectName, const char* emptyText,
                                       QWidget* parent, const char* emptySymbol)
    : QWidget(parent), store_(store), list_(new QListWidget(this)) {
    setObjectName(objectName);
    list_->setObjectName(QString::fromUtf8(objectName) + ".list");
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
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
        const int row = list_->row(list_->itemAt(at));
        if (row < 0) {
            return;
        }
        if (QMenu* menu = menuForRow(row, this)) {
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(list_->viewport()->mapToGlobal(at));
        }
    });
    connect(&store_, &RepositoryStore::snapshotChanged, this, [this] { render(); });
    addItemAccessibleActions(list_, [this](const QModelIndex& index) {
        const std::optional<RepositoryPath> path = filePathOfRow(index.row());
        return path ? FileCopyActions::accessibilityActions(copyTarget(*path)) : AccessibleActionList{};
    });
}

std::optional<RepositoryPath> RepositoryPaneBase::filePathOfRow(int /*row*/) const {
    return std::nullopt;
}

void RepositoryPaneBase::finishRender() {
    emptyView_->setVisible(list_->count() == 0);
}

FileCopyTarget RepositoryPaneBase::copyTarget(const RepositoryPath& path) const {
    return FileCopyTarget::make(path, store_.snapshot().repositoryURL.path());
}

void RepositoryPaneBase::addFileCopyItems(QMenu& menu, const RepositoryPath& path) const {
    for (QAction* copy : FileCopyActions::menu(copyTarget(path), &menu)->actions()) {
        menu.addAction(copy);
    }
}

// ---- branches ----

namespace {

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

BranchListPane::BranchListPane(RepositoryStore& store, QWidget* parent)
    : RepositoryPaneBase(store, "vandrel.branches", RepositoryPaneText::noBranches, parent,
                         "arrow.triangle.branch") {
    auto* newBranch = new QPushButton(QString::fromUtf8(RepositoryPaneText::newBranch), this);
    newBranch->setObjectName("vandrel.branches.newBranch");
    static_cast<QVBoxLayout*>(layout())->addWidget(newBranch, 0, Qt::AlignLeft);
    // Drawn as the sidebar draws its rows: symbol, name with its badge, and the commit and tracking line.
    list_->setItemDelegate(new ReferenceRowDelegate(list_));
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setWordWrap(false);
    list_->setTextElideMode(Qt::ElideMiddle);
    connect(newBranch, &QPushButton::clicked, this, [this] {
        presentDraft(BranchDraft{.id = UUID::random(), .name = {}, .startPoint = "HEAD", .checkout = true});
    });
    render();
}

void BranchListPane::render() {
    list_->clear();
    const RepositorySnapshot& snapshot = store_.snapshot();
    const auto& head = snapshot.status.branch.headName;
    for (const GitReference* reference : branchesOf(snapshot)) {
        const bool isCurrent = head && *head == reference->shortName;
        std::string second = reference->objectID.abbreviated();
        if (reference->upstream) {
            second += "  \u2192 " + visibleNameText(*reference->upstream);
        }
        if (reference->kind == GitReferenceKind::localBranch) {
            second += "  " + branchTracking(*reference);
        }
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
    if (editor_ != nullptr) {
        return;
    }
    std::vector<std::string> localNames;
    for (const GitReference& reference : store_.snapshot().references) {
        if (reference.kind == GitReferenceKind::localBranch) {
            localNames.push_back(reference.shortName);
        }
    }
    const QPointer<RepositoryStore> store(&store_);
    editor_ = new BranchEditor(
        BranchEditorText::newBranchTitle, draft, std::move(localNames),
        [store](const BranchDraft& finished, BranchEditor::Completion completion) {
            if (!store) {
                completion(std::string(RepositoryStoreText::operationCancelled));
                return;
            }
            store->createBranch(finished, std::move(completion));
        },
        this);
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    connect(editor_, &QDialog::finished, this, [this] { editor_ = nullptr; });
    // While the draft is shown the window fetches nothing, and an update counts it as an open draft.
    new RepositoryReviewFetchGuard(editor_, [store](const UUID& owner, bool presented) {
        if (store) {
            store->setReviewGate(owner, presented);
        }
    });
    new ApplicationUpdateDraftAttachment(
        editor_, [pane = QPointer<BranchListPane>(this)] { return pane && pane->editor_ != nullptr; });
    editor_->open();
}

QMenu* BranchListPane::menuForRow(int row, QWidget* parent) {
    const auto branches = branchesOf(store_.snapshot());
    if (row < 0 || row >= static_cast<int>(branches.size())) {
        return nullptr;
    }
    const GitReference reference = *branches[static_cast<std::size_t>(row)];
    const auto& head = store_.snapshot().status.branch.headName;
    const bool isCurrent =
        reference.kind == GitReferenceKind::localBranch && head && *head == reference.shortName;
    auto* menu = new QMenu(parent);
    using namespace RepositoryPaneText;
    if (reference.kind == GitReferenceKind::remoteBranch) {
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
        addItem(
            *menu, checkOut, [this, name = reference.shortName] { store_.checkOutBranch(name); }, !isCurrent);
        addItem(*menu, changeUpstream,
                [this, reference] { store_.subStores().sync->beginUpstreamChange(reference); });
        if (!std::holds_alternative<BranchUpstreamState::None>(reference.sync.upstreamState.value)) {
            addItem(*menu, unsetUpstream, [this, reference] { store_.unsetUpstream(reference); });
        }
    }
    // The checked-out branch is never merged into itself.
    if (!isCurrent) {
        const std::string mergeTitle = "Merge \u201C" + isolatedNameText(reference.shortName) +
                                       "\u201D into \u201C" +
                                       isolatedNameText(head.value_or("Current Branch")) + "\u201D\u2026";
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

// The parts of a remote's row: its name (QString), its status sentence (QString), whether that status
// tells of a failure (bool), whether a fetch of it is running (bool), the step of the running fetch's
// indicator (int), and the labels and values of its address lines (QStringList each).
constexpr int remoteNameRole = Qt::UserRole + 10;
constexpr int remoteStatusRole = Qt::UserRole + 11;
constexpr int remoteStatusFailedRole = Qt::UserRole + 12;
constexpr int remoteFetchingRole = Qt::UserRole + 13;
constexpr int remoteSpinnerStepRole = Qt::UserRole + 14;
constexpr int remoteAddressLabelsRole = Qt::UserRole + 15;
constexpr int remoteAddressesRole = Qt::UserRole + 16;
constexpr int remoteRowPadding = 5;
constexpr int remoteLineSpacing = 4;
constexpr int remoteSymbolSize = 14;
constexpr int remoteSpacing = 6;

// Draws a remote's row as its header line (the network image, the name in the headline font and, at
// the end, the running fetch's indicator and the status in the caption font, a failure in the modified
// colour), then one caption line per address under its label. The row's display text (all of it) stays
// what a screen reader reads.
class RemoteRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static QFont headlineFont(const QFont& body) {
        QFont font = body;
        font.setWeight(QFont::DemiBold);
        return font;
    }
    static QFont captionFont(const QFont& body) {
        QFont font = body;
        font.setPointSizeF(body.pointSizeF() * 0.85);
        return font;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);

        const VandrelAppearance appearance = VandrelAppearance::fromPalette(option.palette);
        const bool selected = (option.state & QStyle::State_Selected) != 0;
        QColor primary = option.palette.color(QPalette::Text);
        QColor secondary = VandrelDesign::color(VandrelDesign::ColorRole::textSecondary, appearance);
        QColor status = index.data(remoteStatusFailedRole).toBool()
                            ? VandrelDesign::color(VandrelDesign::ColorRole::modified, appearance)
                            : secondary;
        if (selected) {
            primary = option.palette.color(QPalette::HighlightedText);
            secondary = primary;
            secondary.setAlphaF(0.82F);
            status = secondary;
        }
        const QFont headline = headlineFont(option.font);
        const QFont caption = captionFont(option.font);
        const QFontMetrics headlineMetrics(headline);
        const QFontMetrics captionMetrics(caption);
        const QRect area = option.rect.adjusted(8, remoteRowPadding, -8, -remoteRowPadding);
        const int headerHeight = std::max(headlineMetrics.height(), remoteSymbolSize);
        const QRect header(area.left(), area.top(), area.width(), headerHeight);

        painter->save();
        const qreal ratio = widget != nullptr ? widget->devicePixelRatioF() : 1.0;
        painter->drawPixmap(QPoint(header.left(), header.center().y() - remoteSymbolSize / 2 + 1),
                            drawnSymbol("network", remoteSymbolSize, secondary, ratio));
        int left = header.left() + remoteSymbolSize + remoteSpacing;
        int right = header.right() + 1;
        const QString statusText = index.data(remoteStatusRole).toString();
        // Whole when it fits in two thirds of the line; the name gives way first.
        const int wanted =
            static_cast<int>(std::ceil(QFontMetricsF(caption).horizontalAdvance(statusText))) + 1;
        const int statusWidth = std::min(wanted, (right - left) * 2 / 3);
        painter->setFont(caption);
        painter->setPen(status);
        painter->drawText(QRect(right - statusWidth, header.top(), statusWidth, header.height()),
                          Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                          statusWidth < wanted
                              ? captionMetrics.elidedText(statusText, Qt::ElideRight, statusWidth)
                              : statusText);
        right -= statusWidth + remoteSpacing;
        if (index.data(remoteFetchingRole).toBool()) {
            const int step = index.data(remoteSpinnerStepRole).toInt();
            const QRect spinner(right - 12, header.center().y() - 6, 12, 12);
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(secondary, 1.6));
            painter->drawArc(spinner, (step % 12) * -30 * 16, 270 * 16);
            right -= 12 + remoteSpacing;
        }
        painter->setFont(headline);
        painter->setPen(primary);
        const int nameWidth = std::max(0, right - left);
        painter->drawText(
            QRect(left, header.top(), nameWidth, header.height()),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            headlineMetrics.elidedText(index.data(remoteNameRole).toString(), Qt::ElideRight, nameWidth));

        const QStringList labels = index.data(remoteAddressLabelsRole).toStringList();
        const QStringList addresses = index.data(remoteAddressesRole).toStringList();
        int labelWidth = 0;
        for (const QString& label : labels) {
            labelWidth = std::max(labelWidth, captionMetrics.horizontalAdvance(label));
        }
        int top = header.bottom() + 1 + remoteLineSpacing;
        painter->setFont(caption);
        for (qsizetype line = 0; line < labels.size() && line < addresses.size(); ++line) {
            const QRect row(area.left(), top, area.width(), captionMetrics.height());
            painter->setPen(secondary);
            painter->drawText(QRect(row.left(), row.top(), labelWidth, row.height()),
                              Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, labels[line]);
            const int valueLeft = row.left() + labelWidth + remoteSpacing;
            const int valueWidth = std::max(0, row.right() + 1 - valueLeft);
            painter->setPen(primary);
            painter->drawText(QRect(valueLeft, row.top(), valueWidth, row.height()),
                              Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              captionMetrics.elidedText(addresses[line], Qt::ElideMiddle, valueWidth));
            top += captionMetrics.height() + remoteLineSpacing;
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QFontMetrics headlineMetrics(headlineFont(option.font));
        const QFontMetrics captionMetrics(captionFont(option.font));
        const auto lines = static_cast<int>(index.data(remoteAddressesRole).toStringList().size());
        const int height = std::max(headlineMetrics.height(), remoteSymbolSize) +
                           lines * (remoteLineSpacing + captionMetrics.height()) + 2 * remoteRowPadding;
        const int width = 16 + remoteSymbolSize + remoteSpacing +
                          headlineMetrics.horizontalAdvance(index.data(remoteNameRole).toString()) +
                          remoteSpacing +
                          captionMetrics.horizontalAdvance(index.data(remoteStatusRole).toString());
        return {width, height};
    }
};

} // namespace

RemoteListPane::RemoteListPane(RepositoryStore& store, QWidget* parent)
    : RepositoryPaneBase(store, "vandrel.remotes", RepositoryPaneText::noRemotes, parent, "network"),
      spinner_(new QTimer(this)) {
    list_->setItemDelegate(new RemoteRowDelegate(list_));
    list_->setWordWrap(false);
    // The indicator of a running fetch turns while any row has one.
    spinner_->setInterval(std::chrono::milliseconds{80});
    connect(spinner_, &QTimer::timeout, this, [this] {
        ++spinnerStep_;
        for (int row = 0; row < list_->count(); ++row) {
            if (QListWidgetItem* item = list_->item(row); item->data(remoteFetchingRole).toBool()) {
                item->setData(remoteSpinnerStepRole, spinnerStep_);
            }
        }
    });
    connect(&store_, &RepositoryStore::activityChanged, this, [this] { render(); });
    // An automatic fetch changes a remote's state through the coordinator, with no snapshot or
    // operation of the window to tell.
    if (auto* sync = dynamic_cast<RepositorySyncStore*>(store_.subStores().sync.get())) {
        connect(sync, &RepositorySyncStore::changed, this, [this] { render(); });
    }
    render();
}

namespace {

struct RemoteStatusReading {
    std::optional<RemoteFetchStatus> status;
    std::optional<Date> lastSuccess;
};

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

bool tellsOfFailure(const std::optional<RemoteFetchStatus>& status) {
    return status && (std::holds_alternative<RemoteFetchStatus::Unavailable>(status->value) ||
                      std::holds_alternative<RemoteFetchStatus::AuthenticationRequired>(status->value) ||
                      std::holds_alternative<RemoteFetchStatus::Offline>(status->value) ||
                      std::holds_alternative<RemoteFetchStatus::Failed>(status->value));
}

} // namespace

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
    return last ? "Fetched by Vandrel " + relativeTimeText(*last) : std::string("Never fetched by Vandrel");
}

void RemoteListPane::render() {
    list_->clear();
    bool anyFetching = false;
    for (const GitRemote& remote : store_.snapshot().remotes) {
        const std::string status = statusText(store_, remote.name);
        const std::optional<RemoteFetchStatus> reading = remoteStatusOf(store_, remote.name).status;
        const bool fetching = reading && reading->isFetching();
        anyFetching = anyFetching || fetching;
        std::string text = remote.name + "    " + status;
        QStringList labels;
        QStringList addresses;
        const auto addLines = [&](const char* label, const std::vector<std::string>& urls) {
            for (const std::string& address : urls) {
                const std::string shown = RemoteAddressDisplay::displayText(address);
                text += "\n" + std::string(label) + "  " + shown;
                labels.push_back(QString::fromUtf8(label));
                addresses.push_back(qtText(shown));
            }
        };
        addLines("Fetch", remote.fetchURLs);
        if (remote.pushURLs != remote.fetchURLs) {
            addLines("Push", remote.pushURLs);
        }
        auto* item = new QListWidgetItem(qtText(text), list_);
        item->setData(remoteNameRole, qtText(remote.name));
        item->setData(remoteStatusRole, qtText(status));
        item->setData(remoteStatusFailedRole, tellsOfFailure(reading));
        item->setData(remoteFetchingRole, fetching);
        item->setData(remoteSpinnerStepRole, spinnerStep_);
        item->setData(remoteAddressLabelsRole, labels);
        item->setData(remoteAddressesRole, addresses);
    }
    anyFetching ? spinner_->start() : spinner_->stop();
    finishRender();
}

QMenu* RemoteListPane::menuForRow(int row, QWidget* parent) {
    const auto& remotes = store_.snapshot().remotes;
    if (row < 0 || row >= static_cast<int>(remotes.size())) {
        return nullptr;
    }
    const std::string name = remotes[static_cast<std::size_t>(row)].name;
    auto* menu = new QMenu(parent);
    addItem(*menu, RepositoryPaneText::fetchAndPrune, [this, name] { store_.fetchRemote(name); });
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
        const QRect image(area.left(), area.center().y() - rowImageSize / 2 + 1, rowImageSize, rowImageSize);
        const int left = image.right() + 1 + imageSpacing;
        const int width = std::max(0, area.right() + 1 - left);
        const int lines = pathMetrics.height() + lineSpacing + idMetrics.height();
        const int top = area.top() + (area.height() - lines) / 2;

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
    empty_->setText(QString::fromUtf8(snapshot.awaitsSubmodules || snapshot.awaitsFirstReads
                                          ? RepositoryPaneText::loadingSubmodules
                                          : RepositoryPaneText::noSubmodules));
    for (const SubmoduleStatus& submodule : snapshot.submodules) {
        std::string second = submodule.objectID.abbreviated();
        if (submodule.description) {
            second += "  " + *submodule.description;
        }
        second += std::string("  ") + submoduleLabel(submodule.state);
        auto* item = new QListWidgetItem(qtText(submodule.path.text() + "\n" + second), list_);
        item->setData(pathRole, qtText(submodule.path.text()));
        item->setData(objectIDRole, qtText(second));
        item->setData(stateRole, static_cast<int>(submodule.state));
        item->setData(stateLabelRole, QString::fromUtf8(submoduleLabel(submodule.state)));
    }
    applyStateImages();
    finishRender();
}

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

void SubmoduleListPane::applyStateImages() {
    const QPalette palette = list_->palette();
    const qreal ratio = devicePixelRatioF();
    for (int row = 0; row < list_->count(); ++row) {
        QListWidgetItem* item = list_->item(row);
        item->setIcon(
            QIcon(stateImage(static_cast<SubmoduleState>(item->data(stateRole).toInt()), palette, ratio)));
    }
}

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
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 8, 8, 8);
    bar->addWidget(install_);
    bar->addStretch(1);
    bar->addWidget(pull_);
    bar->addWidget(push_);
    static_cast<QVBoxLayout*>(layout())->addLayout(bar);
    list_->setIconSize(QSize(rowImageSize, rowImageSize));
    list_->setItemDelegate(new PathRowDelegate(list_));
    list_->setWordWrap(false);
    // Read as one element: the path and the identifier (the display text), then whether the object is here.
    addItemAccessibility(list_, [this](const QModelIndex& index) {
        AccessibleItem item;
        if (const QListWidgetItem* row = list_->item(index.row())) {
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
