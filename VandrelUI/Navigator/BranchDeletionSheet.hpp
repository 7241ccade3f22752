#pragma once

#include "VandrelDomain/Commands/BranchDeletionTargets.hpp"

#include <QAbstractItemModel>
#include <QDialog>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QTreeView;
class QVBoxLayout;

namespace vandrel {

class RepositoryBranchDeletionStore;
class RepositoryStore;

// The clean-up candidates the sheet shows: one row per shown candidate, each with one child row, its
// "Review details". Rows are identified by reference, so the open details stay with their branch.
class BranchDeletionCandidateModel final : public QAbstractItemModel {
    Q_OBJECT

public:
    struct Row {
        BranchDeletionCandidate candidate;
        std::optional<BranchDeletionItem> item;
        bool selected = false;
        bool enabled = false;

        friend bool operator==(const Row&, const Row&) = default;
    };
    // The reference of a row and of its details row.
    static constexpr int referenceRole = Qt::UserRole + 1;

    explicit BranchDeletionCandidateModel(QObject* parent = nullptr);

    // Replaces the rows: the same references in the same order only change the rows that differ.
    void setRows(std::vector<Row> rows);
    const std::vector<Row>& rows() const noexcept { return rows_; }
    // The row an index (or its details row) shows; null for an invalid index.
    const Row* rowAt(const QModelIndex& index) const;
    static bool isDetails(const QModelIndex& index) { return index.isValid() && index.internalId() != 0; }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<Row> rows_;
};

// Paints a candidate row (its checkbox with the short branch name, the risk note and blockers of a
// selected branch, and the "Review details" disclosure) and its details row, every text plain and
// wrapped. The checkbox and the disclosure are hit-tested here; rows exist only as painted.
class BranchDeletionCandidateDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    BranchDeletionCandidateDelegate(QTreeView* view,
                                    std::function<void(const GitReferenceName&, bool)> selection);

    // Where the checkbox of a candidate row in `rowRect` sits, and the line that opens its details.
    QRect checkboxRect(const QStyleOptionViewItem& option) const;
    QRect disclosureRect(const QModelIndex& index, const QStyleOptionViewItem& option) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    struct Line;
    std::vector<Line> linesOf(const QModelIndex& index, const QStyleOptionViewItem& option) const;
    int textWidth(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    QTreeView* view_;
    std::function<void(const GitReferenceName&, bool)> selection_;
};

// The window-modal review in which the user deletes one branch or cleans up the gone branches of a
// folder ("vandrel.branchDeletion.sheet"). A view over the window's branch deletion store: it keeps no
// review state, every control calls one store operation and shows the store's value after it, and it
// cannot be dismissed while a deletion runs. Ctrl+Return deletes; Escape closes.
class BranchDeletionSheet final : public QDialog {
    Q_OBJECT

public:
    BranchDeletionSheet(RepositoryBranchDeletionStore& store, QWidget* parent);

    void reject() override;
    QSize sizeHint() const override { return {800, 560}; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void refreshSingle();
    void refreshCleanup();
    void refreshResults();
    void refreshFooter();
    void revealOutcome();

    RepositoryBranchDeletionStore& store_;
    QLabel* title_ = nullptr;
    QScrollArea* body_ = nullptr;
    QWidget* results_ = nullptr;
    QVBoxLayout* resultsColumn_ = nullptr;
    QWidget* error_ = nullptr;
    QLabel* errorMessage_ = nullptr;
    QPushButton* refreshPreview_ = nullptr;

    QWidget* single_ = nullptr;
    QWidget* branchSection_ = nullptr;
    QLabel* branchName_ = nullptr;
    QLabel* branchObjectID_ = nullptr;
    QCheckBox* local_ = nullptr;
    QLabel* localBlocker_ = nullptr;
    QCheckBox* remote_ = nullptr;
    QLabel* remoteMissing_ = nullptr;
    QLabel* localNote_ = nullptr;
    QLabel* bothNote_ = nullptr;
    QWidget* remoteSection_ = nullptr;
    QWidget* remoteTarget_ = nullptr;
    QLabel* remoteName_ = nullptr;
    QLabel* remoteReference_ = nullptr;
    QLabel* remoteAddress_ = nullptr;
    QLabel* observedTitle_ = nullptr;
    QLabel* observedObjectID_ = nullptr;
    QLabel* observedNote_ = nullptr;
    QLabel* uncheckedNote_ = nullptr;
    QPushButton* checkRemote_ = nullptr;
    QLabel* remoteUnavailable_ = nullptr;
    QWidget* comparison_ = nullptr;
    QVBoxLayout* comparisonColumn_ = nullptr;

    QWidget* cleanup_ = nullptr;
    QLabel* scopeTitle_ = nullptr;
    QLabel* searchNote_ = nullptr;
    QLineEdit* search_ = nullptr;
    QWidget* countRow_ = nullptr;
    QLabel* counts_ = nullptr;
    QTreeView* candidates_ = nullptr;
    BranchDeletionCandidateModel* candidateModel_ = nullptr;
    QLabel* emptyMessage_ = nullptr;
    QWidget* excluded_ = nullptr;
    QToolButton* excludedToggle_ = nullptr;
    QWidget* excludedList_ = nullptr;
    QVBoxLayout* excludedColumn_ = nullptr;

    QWidget* blockers_ = nullptr;
    QVBoxLayout* blockersColumn_ = nullptr;
    QWidget* acknowledgeRow_ = nullptr;
    QCheckBox* acknowledge_ = nullptr;
    QLabel* acknowledgeText_ = nullptr;

    QLabel* activity_ = nullptr;
    QLabel* status_ = nullptr;
    QWidget* selectionCounts_ = nullptr;
    QLabel* selectedCount_ = nullptr;
    QLabel* hiddenCount_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* reviewRemaining_ = nullptr;
    QPushButton* done_ = nullptr;

    // What the plain-widget lists were last built from, so that they are rebuilt only on a change.
    std::optional<std::vector<BranchDeletionCandidate>> shownExcluded_;
    std::optional<std::vector<std::string>> shownBlockers_;
    std::optional<std::pair<std::optional<BranchDeletionItem>, bool>> shownComparison_;
    std::optional<std::tuple<std::optional<BranchDeletionResult>, std::optional<BranchDeletionPreview>, bool>>
        shownResults_;
    // The details rows open, by reference.
    QSet<QString> expanded_;
    // The outcome seen last and the reveal it asked for: a newer change makes an older reveal stale.
    std::optional<std::string> seenError_;
    std::optional<BranchDeletionResult> seenResult_;
    bool hasSeenOutcome_ = false;
    std::uint64_t revealToken_ = 0;
};

// Shows the window's branch deletion sheet while its store presents a review, holding the window's
// automatic fetch while it is up. Lives as long as the workspace.
class BranchDeletionPresenter final : public QObject {
    Q_OBJECT

public:
    BranchDeletionPresenter(std::shared_ptr<RepositoryStore> store, QWidget* window);
    BranchDeletionSheet* sheet() const { return sheet_; }

private:
    void follow();

    std::weak_ptr<RepositoryStore> store_;
    QPointer<RepositoryBranchDeletionStore> deletion_;
    QWidget* window_ = nullptr;
    QPointer<BranchDeletionSheet> sheet_;
};

} // namespace vandrel
