#pragma once

#include "VandrelDomain/History/CommitGraphLayout.hpp"
#include "VandrelDomain/History/GitReference.hpp"
#include "VandrelDomain/Records/RepositorySnapshot.hpp"
#include "VandrelDomain/WorkingTree/RepositoryStatus.hpp"
#include "VandrelUI/History/HistoryReferenceLabels.hpp"
#include "VandrelUI/History/PackedCommitGraph.hpp"

#include <QAbstractTableModel>
#include <QString>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace vandrel {

// The rows of the history table: one per loaded commit, newest first, in five columns. It keeps the
// graph rows and the reference labels of every commit, and takes each new history as a change of as
// few rows as it can: an appended page is inserted after the rows laid out before it (its lanes
// continue theirs), a change of references or HEAD updates only the rows whose labels or HEAD mark
// changed, and only a history that is not the same list is reset.
class HistoryTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    // The loaded history as a snapshot holds it.
    using Rows = decltype(RepositorySnapshot::history);

    enum Column : int { graph = 0, description, commit, author, date, numberOfColumns };

    // What one `apply` changed.
    enum class Change { none, rows, appended, reset };

    explicit HistoryTableModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Takes the history, references and HEAD of a new snapshot; `changedRows` receives the rows whose
    // content changed in place (for `Change::rows`).
    Change apply(const Rows& commits, const std::vector<GitReference>& references, const BranchState& head,
                 std::vector<int>* changedRows = nullptr);

    const Rows& commits() const noexcept { return commits_; }
    // Made from the list's compact pages at each call.
    CommitSummary commitAt(int row) const { return commits_[static_cast<std::size_t>(row)]; }
    GitObjectID objectIDAt(int row) const { return commits_.objectIDAt(static_cast<std::size_t>(row)); }
    PackedCommitGraph::Row graphRowAt(int row) const { return graph_.row(static_cast<std::size_t>(row)); }
    // Empty for a row that no reference names.
    const std::vector<HistoryReferenceLabel>& labelsAt(int row) const;
    bool isHEAD(int row) const;
    std::int64_t maximumLaneCount() const noexcept { return graph_.maximumLaneCount(); }
    // The first row holding the commit, or -1.
    int rowOf(const GitObjectID& commit) const;

    // The Graph column's title, which tells whether every lane fits, and its header text: the lane count
    // and whether the graph is partially hidden, its tool tip and accessibility label.
    void setGraphTitle(const QString& title, const QString& headerText);

    // Five lines: subject, full ID, author with e-mail, committed and authored dates.
    static QString commitToolTip(const CommitSummary& commit);
    // The date shown for a commit: committed, else authored.
    static QString listDate(const CommitSummary& commit);
    static QString listTime(const CommitSummary& commit);
    static QString detailDate(Date date);

private:
    void layOutAll();
    // Lays out the graph rows of the commits from `from` on, after the rows laid out before them, and
    // sets their labels.
    void layOutGraph(std::size_t from);
    std::vector<HistoryReferenceLabel> labelsFor(const CommitSummary& commit) const;

    Rows commits_;
    PackedCommitGraph graph_;
    CommitGraphLayoutContinuation continuation_;
    HistoryReferenceIndex index_;
    bool hasIndex_ = false;
    QString graphTitle_ = QStringLiteral("Graph");
    QString graphHeaderText_;
    BranchState head_;
    void setLabels(std::size_t row, std::vector<HistoryReferenceLabel> labels);
    // The labels of the rows that have any: most commits have none, and an entry per row would cost
    // more than the rest of the row's graph.
    std::unordered_map<std::size_t, std::vector<HistoryReferenceLabel>> labels_;
};

} // namespace vandrel
