#include "VandrelUI/History/HistoryTableModel.hpp"

#include "VandrelPlatform/MemoryAllocator.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"

#include <QDateTime>
#include <QLocale>
#include <QStringList>
#include <algorithm>
#include <ctime>
#include <span>
#include <utility>

namespace vandrel {

namespace {

// An appended page from which on the memory its layout freed is handed back to the system: the
// window's pages grow to 6,400 commits while the user scrolls on.
constexpr std::size_t largePage = 3'200;

QDateTime dateTime(Date date) {
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(date.unixSeconds()));
}

// The local date and time of a moment for the list's columns. The C library's conversion reads the
// time zone once; Qt's rereads the zone file at every call, which drawing each row's date would pay.
std::pair<QDate, QTime> localDateAndTime(Date date) {
    const auto seconds = static_cast<std::time_t>(date.unixSeconds());
    std::tm local{};
    if (::localtime_r(&seconds, &local) == nullptr) {
        const QDateTime converted = dateTime(date);
        return {converted.date(), converted.time()};
    }
    return {QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
            QTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59))};
}

using Rows = HistoryTableModel::Rows;

// Whether `longer` begins with every row of `shorter`; a list that shares its pages answers by them.
template <class List>
bool extendsRows(const List& longer, const List& shorter) {
    if constexpr (requires { longer.startsWith(shorter); }) {
        return longer.startsWith(shorter);
    } else {
        return shorter.size() <= longer.size() && std::equal(shorter.begin(), shorter.end(), longer.begin());
    }
}

bool sameShape(const Rows& a, const Rows& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t index = 0; index < a.size(); ++index) {
        const CommitSummary first = a[index];
        const CommitSummary second = b[index];
        if (first.objectID != second.objectID || first.parentIDs != second.parentIDs) {
            return false;
        }
    }
    return true;
}

} // namespace

HistoryTableModel::HistoryTableModel(QObject* parent) : QAbstractTableModel(parent) {}

int HistoryTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(commits_.size());
}

int HistoryTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(Column::numberOfColumns);
}

QVariant HistoryTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) {
        return {};
    }
    if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole) {
        return section == graph && !graphHeaderText_.isEmpty() ? QVariant(graphHeaderText_) : QVariant();
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    switch (section) {
    case graph:
        return graphTitle_;
    case description:
        return QStringLiteral("Description");
    case commit:
        return QStringLiteral("Commit");
    case author:
        return QStringLiteral("Author");
    case date:
        return QStringLiteral("Date");
    default:
        return {};
    }
}

QVariant HistoryTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) {
        return {};
    }
    const CommitSummary& summary = commitAt(index.row());
    if (role == Qt::ToolTipRole) {
        return index.column() == description ? QVariant() : QVariant(plainToolTip(commitToolTip(summary)));
    }
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case description:
            return QString::fromStdString(summary.subject);
        case commit:
            return QString::fromStdString(summary.objectID.abbreviated());
        case author:
            return QString::fromStdString(summary.authorName);
        case date:
            return listDate(summary);
        default:
            return {};
        }
    }
    if (role == Qt::AccessibleTextRole) {
        switch (index.column()) {
        case graph: {
            const PackedCommitGraph::Row row = graphRowAt(index.row());
            return QStringLiteral("Commit graph lane %1 of %2").arg(row.nodeLane + 1).arg(row.laneCount);
        }
        case description:
            return QStringLiteral("Commit message: ") + QString::fromStdString(summary.subject);
        case commit:
            return QStringLiteral("Commit hash: ") + QString::fromStdString(summary.objectID.text().str());
        case author:
            return QStringLiteral("Author: %1, %2")
                .arg(QString::fromStdString(summary.authorName), QString::fromStdString(summary.authorEmail));
        case date:
            return QStringLiteral("Committed: ") + detailDate(summary.effectiveDate());
        default:
            return {};
        }
    }
    return {};
}

void HistoryTableModel::setGraphTitle(const QString& title, const QString& headerText) {
    if (title != graphTitle_ || headerText != graphHeaderText_) {
        graphTitle_ = title;
        graphHeaderText_ = headerText;
        emit headerDataChanged(Qt::Horizontal, graph, graph);
    }
}

bool HistoryTableModel::isHEAD(int row) const {
    return head_.objectID && *head_.objectID == objectIDAt(row);
}

int HistoryTableModel::rowOf(const GitObjectID& commit) const {
    // The list's own index, shared with the snapshot it came from.
    const std::optional<std::size_t> row = commits_.rowOf(commit);
    return row ? static_cast<int>(*row) : -1;
}

std::vector<HistoryReferenceLabel> HistoryTableModel::labelsFor(const CommitSummary& summary) const {
    return index_.build(summary, head_);
}

const std::vector<HistoryReferenceLabel>& HistoryTableModel::labelsAt(int row) const {
    static const std::vector<HistoryReferenceLabel> none;
    const auto labels = labels_.find(static_cast<std::size_t>(row));
    return labels == labels_.end() ? none : labels->second;
}

void HistoryTableModel::setLabels(std::size_t row, std::vector<HistoryReferenceLabel> labels) {
    if (labels.empty()) {
        labels_.erase(row);
    } else {
        labels_.insert_or_assign(row, std::move(labels));
    }
}

void HistoryTableModel::layOutGraph(std::size_t from) {
    // Laid out a few hundred rows at a time, each made from its page for the chunk only.
    constexpr std::size_t chunk = 512;
    std::vector<CommitSummary> made;
    made.reserve(std::min(chunk, commits_.size() - std::min(from, commits_.size())));
    for (std::size_t start = from; start < commits_.size(); start += chunk) {
        // Each row is made from its page once, for its graph row and its labels alike.
        const std::size_t end = std::min(commits_.size(), start + chunk);
        made.clear();
        for (std::size_t index = start; index < end; ++index) {
            made.push_back(commits_[index]);
        }
        // Packed as they are laid out, without the pass-through edges of each row: a row of a wide graph
        // would otherwise make an edge and copy an object ID for every lane it crosses.
        PackedCommitGraph::Appender rows(graph_);
        continuation_.appendShapes(std::span<const CommitSummary>(made),
                                   [&rows](const CommitGraphRowShape& row) { rows.add(row); });
        rows.finish();
        for (std::size_t index = start; index < end; ++index) {
            setLabels(index, labelsFor(made[index - start]));
        }
    }
}

void HistoryTableModel::layOutAll() {
    graph_.clear();
    continuation_ = CommitGraphLayoutContinuation{};
    labels_.clear();
    layOutGraph(0);
}

HistoryTableModel::Change HistoryTableModel::apply(const Rows& commits,
                                                   const std::vector<GitReference>& references,
                                                   const BranchState& head, std::vector<int>* changedRows) {
    const bool referencesKept = hasIndex_ && index_.matches(references);
    const bool headChanged = head.headName != head_.headName || head.objectID != head_.objectID;
    const BranchState previousHead = head_;
    head_ = head;
    if (!referencesKept) {
        index_ = HistoryReferenceIndex(references);
        hasIndex_ = true;
    }
    const bool labelsMayChange = !referencesKept || headChanged;

    // Rows already shown whose labels or HEAD mark changed.
    const auto relabel = [&](std::size_t count, std::vector<int>& changed) {
        for (std::size_t index = 0; index < count; ++index) {
            const CommitSummary summary = commits_[index];
            std::vector<HistoryReferenceLabel> labels = labelsFor(summary);
            const bool wasHEAD = previousHead.objectID && *previousHead.objectID == summary.objectID;
            const bool nowHEAD = head_.objectID && *head_.objectID == summary.objectID;
            if (labels != labelsAt(static_cast<int>(index)) || wasHEAD != nowHEAD) {
                setLabels(index, std::move(labels));
                changed.push_back(static_cast<int>(index));
            }
        }
    };
    const auto announce = [&](const std::vector<int>& changed) {
        for (const int row : changed) {
            emit dataChanged(index(row, 0), index(row, columnCount() - 1));
        }
    };

    std::vector<int> changed;
    if (commits.size() > commits_.size() && !commits_.empty() && extendsRows(commits, commits_)) {
        const std::size_t before = commits_.size();
        if (labelsMayChange) {
            relabel(before, changed);
            announce(changed);
        }
        beginInsertRows({}, static_cast<int>(before), static_cast<int>(commits.size()) - 1);
        commits_ = commits;
        layOutGraph(before);
        endInsertRows();
        // Laying out a large page made and freed a row and its graph edges per commit: hand the freed
        // memory back rather than keep it resident beside the packed rows.
        if (commits_.size() - before >= largePage) {
            releaseFreedMemory();
        }
        if (changedRows != nullptr) {
            *changedRows = std::move(changed);
        }
        return Change::appended;
    }
    // Lists sharing their pages compare equal page by page, without a look at the rows.
    const bool sameRows = commits == commits_;
    if (sameRows || sameShape(commits, commits_)) {
        // Same commits and parents: the graph stands; only rows whose content, labels or HEAD mark
        // changed are announced.
        for (std::size_t index = 0; !sameRows && index < commits.size(); ++index) {
            if (!(commits[index] == commits_[index])) {
                changed.push_back(static_cast<int>(index));
            }
        }
        commits_ = commits;
        if (labelsMayChange) {
            relabel(commits_.size(), changed);
        }
        std::sort(changed.begin(), changed.end());
        changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
        announce(changed);
        if (changedRows != nullptr) {
            *changedRows = changed;
        }
        return changed.empty() ? Change::none : Change::rows;
    }
    beginResetModel();
    commits_ = commits;
    layOutAll();
    endResetModel();
    return Change::reset;
}

QString HistoryTableModel::listDate(const CommitSummary& summary) {
    return QLocale().toString(localDateAndTime(summary.effectiveDate()).first, QLocale::ShortFormat);
}

QString HistoryTableModel::listTime(const CommitSummary& summary) {
    return QLocale().toString(localDateAndTime(summary.effectiveDate()).second, QLocale::ShortFormat);
}

QString HistoryTableModel::detailDate(Date date) {
    return QLocale().toString(dateTime(date), QLocale::LongFormat);
}

QString HistoryTableModel::commitToolTip(const CommitSummary& summary) {
    return QStringList{QString::fromStdString(summary.subject),
                       QString::fromStdString(summary.objectID.text().str()),
                       QString::fromStdString(summary.authorName + " <" + summary.authorEmail + ">"),
                       QStringLiteral("Committed: ") + detailDate(summary.effectiveDate()),
                       QStringLiteral("Authored: ") + detailDate(summary.authoredAt)}
        .join(QLatin1Char('\n'));
}

} // namespace vandrel

#include "moc_HistoryTableModel.cpp"
