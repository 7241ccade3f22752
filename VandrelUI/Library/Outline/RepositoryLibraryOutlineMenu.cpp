/*
 * Builds the context menu of the library outline and runs the commands that act on its selection:
 * quick actions, group moves, branch details and branch copying. contextMenuAt first makes the
 * clicked row the selection when it was not already part of it, then picks a menu by the kind of
 * node. Many entries read the selection again when they fire instead of relying on what was true
 * when the menu opened. Quick actions go through the same check twice, once to enable the entry
 * and once before the request is sent. One branch popover exists at a time, held in
 * branchPopover_.
 */
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Library/Outline/LibraryBranchLayout.hpp"
#include "VandrelUI/Library/Outline/LibraryOutlineModel.hpp"
#include "VandrelUI/Library/Outline/LibraryOutlineTreeView.hpp"
#include "VandrelUI/Library/Outline/RepositoryLibraryOutlineView.hpp"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <unordered_set>

namespace vandrel {

namespace {

namespace Text = RepositoryLibraryOutlineText;

// The request records the head and upstream seen when it was made; both stay empty when the
// repository has no summary. The URL is standardized here because quickActionUnavailableReason
// compares it with a standardized URL.
LibraryQuickActionRequest requestFor(const RepositoryLibrarySnapshot::Repository& repository,
                                     LibraryQuickAction action) {
    return LibraryQuickActionRequest{
        .id = UUID::random(),
        .repositoryID = repository.id,
        .repositoryName = repository.visibleName(),
        .url = standardizedFileURL(repository.url),
        .action = action,
        .expectedHead = repository.summary ? std::optional(repository.summary->head) : std::nullopt,
        .expectedUpstream = repository.summary ? repository.summary->upstream : std::nullopt,
    };
}

// The name goes into the object name, so an entry can be found without relying on its title. The
// menu owns the returned action.
QAction* addItem(QMenu& menu, std::string_view title, std::string_view name) {
    QAction* action = menu.addAction(literalTitle(title));
    action->setObjectName(QStringLiteral("vandrel.library.menu.") + qtText(name));
    return action;
}

} // namespace

// Returns the first obstacle found, or nothing when the action may run. The order matters: the
// checks on the operation and the head read the summary, so its presence is tested before them.
// For an available repository without a summary, fetch returns nothing while an action other than
// fetch or refresh returns refreshStatusFirst.
std::optional<std::string_view>
libraryQuickActionUnavailableReason(const RepositoryLibrarySnapshot::Repository* repository,
                                    LibraryQuickAction action) {
    namespace Reason = LibraryQuickActionText;
    if (repository == nullptr) {
        return Reason::selectOneRepository;
    }
    // Unknown availability passes just as available does; the other states need access restored
    // first.
    if (repository->availability != RepositoryAvailability::unknown &&
        repository->availability != RepositoryAvailability::available) {
        return Reason::restoreAccessFirst;
    }
    // Fetch and refresh are settled before the summary is read, so they stay possible without one,
    // during an active operation and when no named branch is checked out.
    if (action == LibraryQuickAction::fetch || action == LibraryQuickAction::refresh) {
        return std::nullopt;
    }
    if (!repository->summary) {
        return Reason::refreshStatusFirst;
    }
    if (repository->summary->operation) {
        return Reason::finishActiveOperation;
    }
    if (!std::holds_alternative<RepositoryLauncherHead::Named>(repository->summary->head.value)) {
        return Reason::checkOutBranchFirst;
    }
    return std::nullopt;
}

// Judges the request against the selection of this moment, not the one it was made from. It must
// still name the only selected repository, by id and by URL, so a request kept by an open menu is
// turned down once the selection has moved.
std::optional<std::string_view>
RepositoryLibraryOutlineView::quickActionUnavailableReason(const LibraryQuickActionRequest& request) const {
    const auto ids = selectedNodeIDs();
    if (ids.size() != 1) {
        return LibraryQuickActionText::selectOneRepository;
    }
    const LibraryOutlineItem* item = model_->item(*ids.begin());
    if (item == nullptr || !item->node.repository) {
        return LibraryQuickActionText::selectOneRepository;
    }
    const auto& repository = *item->node.repository;
    if (repository.id != request.repositoryID || standardizedFileURL(repository.url) != request.url) {
        return LibraryQuickActionText::selectOneRepository;
    }
    // The callback is optional; without it no operation counts as open.
    if (actions_.hasOpenQuickAction && actions_.hasOpenQuickAction(request.url)) {
        return LibraryQuickActionText::finishOpenLibraryOperation;
    }
    return libraryQuickActionUnavailableReason(&repository, request.action);
}

// Returns null over empty space and for section headers; otherwise the caller owns the menu. The
// view is the context object of the connections, so they end with it.
std::unique_ptr<QMenu> RepositoryLibraryOutlineView::contextMenuAt(const QPoint& viewportPoint) {
    const QModelIndex index = tree_->indexAt(viewportPoint);
    const LibraryOutlineItem* item = LibraryOutlineModel::itemOf(index);
    if (item == nullptr) {
        return nullptr;
    }
    // A click inside a selection of several rows keeps that selection, while a click outside
    // replaces it. The change reaches selectionChangedByUser, so parent_.selection is up to date
    // before the entries below are judged.
    if (!tree_->selectionModel()->isSelected(index)) {
        tree_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                            QItemSelectionModel::Rows);
    }
    // A copy, because the menu outlives this call and the model may be reset while it is open; an
    // item pointer could not be kept for that long.
    const RepositoryLibraryNode node = item->node;
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("vandrel.library.contextMenu"));
    menu->setToolTipsVisible(true);
    QPointer<RepositoryLibraryOutlineView> self(this);

    if (const auto* group = std::get_if<RepositoryLibraryNodeKind::Group>(&node.kind.value)) {
        (void)group;
        connect(addItem(*menu, Text::renameGroup, "renameGroup"), &QAction::triggered, this, [self, node] {
            if (self && self->actions_.rename) {
                self->actions_.rename(node);
            }
        });
        connect(addItem(*menu, Text::removeGroup, "removeGroup"), &QAction::triggered, this, [self] {
            if (self) {
                self->deleteSelection();
            }
        });
        return menu;
    }
    if (const auto* removed = std::get_if<RepositoryLibraryNodeKind::Removed>(&node.kind.value)) {
        // The id is copied out because the pointer leads into the local node, which is gone by the
        // time the entry fires.
        const UUID receiptID = removed->receiptID;
        connect(addItem(*menu, Text::restore, "restore"), &QAction::triggered, this, [self, receiptID] {
            if (self && self->actions_.restore) {
                self->actions_.restore(receiptID);
            }
        });
        return menu;
    }
    if (!node.repository) {
        // Section headers have no commands.
        return nullptr;
    }
    const RepositoryLibrarySnapshot::Repository repository = *node.repository;
    // Governs the entries that speak of one repository: the automatic fetch check mark and the
    // branch commands.
    const bool single = selectedNodeIDs().size() == 1;

    connect(addItem(*menu, Text::open, "open"), &QAction::triggered, this, [self] {
        if (self) {
            self->openSelection();
        }
    });
    QAction* reveal = addItem(*menu, Text::showInFiles, "showInFiles");
    // Decided once, while the menu is built: the entry is enabled when the store can turn the
    // selected ids into repositories.
    reveal->setEnabled(store_.selectedRepositories(selectedNodeIDs()).has_value());
    connect(reveal, &QAction::triggered, this, [self] {
        if (self) {
            // Called without a test because the constructor fills in this callback when none was
            // given.
            self->actions_.showInFiles(self->selectedNodeIDs());
        }
    });
    menu->addSeparator();
    for (const LibraryQuickAction action : allLibraryQuickActions) {
        const LibraryQuickActionRequest request = requestFor(repository, action);
        QAction* entry = addItem(*menu, libraryQuickActionTitle(action),
                                 std::string("quickAction.") + std::string(libraryQuickActionRawValue(action)));
        // The check counts the selected rows, so with two repositories selected each quick action
        // is disabled and its tooltip asks for a single repository.
        const auto reason = quickActionUnavailableReason(request);
        entry->setEnabled(!reason.has_value());
        entry->setToolTip(plainToolTip(
            reason
                ? *reason
                : (action == LibraryQuickAction::refresh ? Text::refreshTooltip : Text::quickActionTooltip)));
        connect(entry, &QAction::triggered, this, [self, request] {
            // The selection may have moved since the menu was built.
            if (self && !self->quickActionUnavailableReason(request) && self->actions_.quickAction) {
                self->actions_.quickAction(request);
            }
        });
    }
    menu->addSeparator();
    QAction* automatic = addItem(*menu, Text::automaticFetch, "automaticFetch");
    automatic->setCheckable(true);
    // With several rows selected the mark would describe just the clicked one, so it is left off
    // and the entry disabled.
    automatic->setChecked(single && repository.automaticFetchEnabled);
    automatic->setEnabled(single);
    automatic->setToolTip(qtText(parent_.globalAutomaticFetchEnabled ? Text::automaticFetchTooltip
                                                                     : Text::automaticFetchPausedTooltip));
    // The value to send is fixed as the opposite of the state at build time, not taken from the
    // action's check mark: a repository with automatic fetch on sends false.
    connect(automatic, &QAction::triggered, this,
            [self, id = repository.id, enabled = !repository.automaticFetchEnabled] {
                if (self) {
                    self->actions_.setAutomaticFetchEnabled(id, enabled);
                }
            });
    // A disabled line that only explains the state; the entry above stays usable, so the
    // repository's own setting can change while fetching is paused globally.
    if (!parent_.globalAutomaticFetchEnabled) {
        addItem(*menu, Text::pausedInSettings, "automaticFetchPaused")->setEnabled(false);
    }
    if (single) {
        // This snapshot decides whether the two branch entries exist and supplies the copy title.
        // Both commands make a new snapshot when they run.
        if (const auto details = LibraryBranchDetailsSnapshot::make(repository)) {
            QAction* show = addItem(*menu, Text::branchDetails, "branchDetails");
            show->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
            // Widget context restricts where this shortcut can fire while the menu still displays
            // it; in the outline, performKeyEquivalent handles Ctrl+I.
            show->setShortcutContext(Qt::WidgetShortcut);
            connect(show, &QAction::triggered, this, [self] {
                if (self) {
                    self->showBranchDetailsForSelection();
                }
            });
            connect(addItem(*menu, details->copyTitle, "copyBranch"), &QAction::triggered, this, [self] {
                if (self) {
                    self->copySelectedBranch();
                }
            });
        }
    }
    if (repository.availability == RepositoryAvailability::missing ||
        repository.availability == RepositoryAvailability::permissionRequired) {
        // Both states lead to the same callback; only the title differs.
        const bool missing = repository.availability == RepositoryAvailability::missing;
        connect(addItem(*menu, missing ? Text::locate : Text::grantAccess, "locate"), &QAction::triggered,
                this, [self, id = repository.id] {
                    if (self && self->actions_.locate) {
                        self->actions_.locate(id);
                    }
                });
    }
    connect(addItem(*menu, Text::renameRepository, "rename"), &QAction::triggered, this, [self] {
        if (self && self->actions_.rename) {
            if (const auto selected = self->selectedNode()) {
                self->actions_.rename(*selected);
            }
        }
    });
    QMenu* groups = menu->addMenu(qtText(Text::moveToGroup));
    groups->setObjectName(QStringLiteral("vandrel.library.menu.moveToGroup"));
    groups->setTitle(qtText(Text::moveToGroup));
    // An empty group id stands for no group.
    connect(addItem(*groups, Text::ungrouped, "moveToGroup.ungrouped"), &QAction::triggered, this, [self] {
        if (self) {
            self->moveSelectionToGroup(std::nullopt);
        }
    });
    if (!parent_.groups.empty()) {
        groups->addSeparator();
        for (const auto& group : parent_.groups) {
            QAction* entry = groups->addAction(literalTitle(group.name));
            entry->setObjectName(QStringLiteral("vandrel.library.menu.moveToGroup.") +
                                 QString::fromStdString(group.id.text()));
            // The id is captured by value because parent_, and the groups in it, can be replaced
            // while the menu is open.
            connect(entry, &QAction::triggered, this, [self, id = group.id] {
                if (self) {
                    self->moveSelectionToGroup(id);
                }
            });
        }
    }
    menu->addSeparator();
    connect(addItem(*menu, Text::removeRepository, "remove"), &QAction::triggered, this, [self] {
        if (self) {
            self->deleteSelection();
        }
    });
    return menu;
}

// Collects the repositories of the selected rows, in row order, and passes them to the store
// without a target index. Rows without a repository are skipped, and `seen` lets a repository
// through once even if two selected rows show it.
void RepositoryLibraryOutlineView::moveSelectionToGroup(std::optional<UUID> group) {
    QModelIndexList rows = tree_->selectionModel()->selectedRows();
    rows = LibraryOutlineSelectionModel::filteredProposal(rows);
    std::vector<UUID> ids;
    std::unordered_set<UUID> seen;
    for (const QModelIndex& index : rows) {
        const LibraryOutlineItem* item = LibraryOutlineModel::itemOf(index);
        if (item != nullptr && item->node.repository && seen.insert(item->node.repository->id).second) {
            ids.push_back(item->node.repository->id);
        }
    }
    store_.moveRepositories(ids, group, std::nullopt);
}

// The clipboard is left as it was unless exactly one repository with branch details is selected.
void RepositoryLibraryOutlineView::copySelectedBranch() {
    const auto ids = selectedNodeIDs();
    if (ids.size() != 1) {
        return;
    }
    const LibraryOutlineItem* item = model_->item(*ids.begin());
    if (item == nullptr || !item->node.repository) {
        return;
    }
    if (const auto details = LibraryBranchDetailsSnapshot::make(*item->node.repository)) {
        QApplication::clipboard()->setText(QString::fromStdString(details->value));
    }
}

// Uses the same conditions as showing the details, except that the row need not be on screen.
bool RepositoryLibraryOutlineView::canShowBranchDetails() const {
    const auto ids = selectedNodeIDs();
    if (ids.size() != 1) {
        return false;
    }
    const LibraryOutlineItem* item = model_->item(*ids.begin());
    return item != nullptr && item->node.repository &&
           LibraryBranchDetailsSnapshot::make(*item->node.repository).has_value();
}

// Signals only a change of the answer, so it can be called after any step that might affect the
// selection or its rows.
void RepositoryLibraryOutlineView::updateBranchDetailsAvailability() {
    const bool available = canShowBranchDetails();
    if (available != lastBranchDetailsAvailability_) {
        lastBranchDetailsAvailability_ = available;
        emit branchDetailsAvailabilityChanged(available);
    }
}

void RepositoryLibraryOutlineView::showBranchDetailsForSelection() {
    const auto ids = selectedNodeIDs();
    if (ids.size() != 1) {
        return;
    }
    const QModelIndex index = model_->indexOf(*ids.begin());
    const QRect row = tree_->visualRect(index);
    // Only a row on screen can anchor the details.
    if (!row.isValid() || !tree_->viewport()->rect().intersects(row)) {
        return;
    }
    showBranchDetails(*ids.begin(), row);
}

// deleteLater keeps the popover alive until control is back in the event loop, so this may run
// from one of its own handlers. Clearing the pointer makes a second call harmless.
void RepositoryLibraryOutlineView::closeBranchDetails() {
    if (branchPopover_) {
        branchPopover_->close();
        branchPopover_->deleteLater();
    }
    branchPopover_.clear();
}

// The anchor is in viewport coordinates. The details are made before the old popover closes, so a
// row without details leaves an open popover alone.
void RepositoryLibraryOutlineView::showBranchDetails(const RepositoryLibraryNodeID& id, const QRect& anchor) {
    const LibraryOutlineItem* item = model_->item(id);
    if (item == nullptr || !item->node.repository) {
        return;
    }
    const auto details = LibraryBranchDetailsSnapshot::make(*item->node.repository);
    if (!details) {
        return;
    }
    closeBranchDetails();
    // Centres the popover under the row. With a popover 300 wide and a row centred at x 200, its
    // left edge lies at 50. The point is passed on as a rectangle of one pixel.
    const QPoint below = tree_->viewport()->mapToGlobal(
        QPoint(anchor.center().x() - LibraryBranchDetailsView::popoverWidth / 2, anchor.bottom()));
    branchPopover_ = LibraryBranchDetailsView::popUp(*details, QRect(below, QSize(1, 1)), this);
}

} // namespace vandrel
