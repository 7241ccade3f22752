/*
 * Flattens the hunks of one file into uniform table rows and answers what each row holds. setFile
 * rebuilds the rows and the header positions inside a model reset, and the other methods read
 * them. Rows store indexes into a hunk's lines rather than the lines themselves, so they mean
 * something only together with the file and mode they were built from. Most row queries go through
 * line(), which decides what each side of a row shows.
 */
#include "VandrelUI/Diff/DiffRowModel.hpp"

#include <algorithm>

namespace vandrel {

namespace {

// Passed to fromUtf8 through data() with no length, so these must stay views of whole,
// null-terminated literals.
constexpr std::string_view accessibleAdded = "Added";
constexpr std::string_view accessibleDeleted = "Deleted";

} // namespace

bool isChange(const DiffLine& line) {
    return line.kind() == DiffLineKind::addition || line.kind() == DiffLineKind::deletion;
}

// The marker is the first byte and is cut before decoding. An empty text is passed on as it is,
// since substr(1) on it would throw.
QString diffLineContent(const DiffHunk& hunk, const DiffLine& line) {
    const std::string_view text = hunk.text(line);
    return decodedText(text.empty() ? text : text.substr(1));
}

DiffRowModel::DiffRowModel(QObject* parent) : QAbstractTableModel(parent) {}

// A null file leaves an empty model. The span cache is keyed by hunk number alone, so it has to be
// cleared here or a new file would show the old file's spans.
void DiffRowModel::setFile(std::shared_ptr<const FileDiff> file, DiffPresentationMode mode) {
    beginResetModel();
    file_ = std::move(file);
    mode_ = mode;
    rows_.clear();
    hunkStartRows_.clear();
    spans_.clear();
    if (file_) {
        // One row per line plus a header is exact for unified and an upper bound for split: two
        // deletions followed by three additions reserve six rows and fill four.
        std::size_t total = 0;
        for (const DiffHunk& hunk : file_->hunks) {
            total += hunk.lines.size() + 1;
        }
        rows_.reserve(total);
        forEachDiffVisualRow(*file_, mode_, [&](int row, const DiffVisualRow& visual) {
            if (visual.isHeader) {
                hunkStartRows_.push_back(row);
            }
            rows_.push_back(visual);
        });
    }
    endResetModel();
}

int DiffRowModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int DiffRowModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 1;
}

// Unified rows have no new side, so callers that loop over both sides meet their line once. An
// unchanged line in split mode gives the same pointer for both sides, which plainText and data use
// to avoid repeating it.
const DiffLine* DiffRowModel::line(const DiffVisualRow& row, bool newSide) const {
    if (row.isHeader) {
        return nullptr;
    }
    const std::int32_t index = newSide && mode_ == DiffPresentationMode::split ? row.neu : row.old;
    if (newSide && mode_ == DiffPresentationMode::unified) {
        return nullptr;
    }
    return index == DiffVisualRow::absent ? nullptr : &hunk(row).lines[static_cast<std::size_t>(index)];
}

// Call only for a side where line() is not null: an absent index is -1 and names no line.
std::int64_t DiffRowModel::lineID(const DiffVisualRow& row, bool newSide) const {
    const std::int32_t index = newSide ? row.neu : row.old;
    return hunk(row).lineID(static_cast<std::size_t>(index));
}

// In split mode an unchanged line is inserted from both sides, and the set keeps its id once.
std::unordered_set<std::int64_t> DiffRowModel::lineIDs(int row) const {
    std::unordered_set<std::int64_t> ids;
    const DiffVisualRow& visual = visualRow(row);
    for (const bool newSide : {false, true}) {
        if (line(visual, newSide) != nullptr) {
            ids.insert(lineID(visual, newSide));
        }
    }
    return ids;
}

std::unordered_set<std::int64_t> DiffRowModel::changedLineIDs(int row) const {
    std::unordered_set<std::int64_t> ids;
    const DiffVisualRow& visual = visualRow(row);
    for (const bool newSide : {false, true}) {
        const DiffLine* shown = line(visual, newSide);
        if (shown != nullptr && isChange(*shown)) {
            ids.insert(lineID(visual, newSide));
        }
    }
    return ids;
}

// Turns the ids into line indexes, then finds the row by arithmetic in unified mode and by a scan
// in split mode. With the header on row 10 and firstLineID 100, ids 103 and 105 become indexes 3
// and 5, and the unified answer is 10 + 1 + 3 = 14.
int DiffRowModel::firstRowHolding(std::uint32_t hunk, const std::unordered_set<std::int64_t>& lineIDs) const {
    if (file_ == nullptr || hunk >= hunkStartRows_.size() || lineIDs.empty()) {
        return -1;
    }
    const DiffHunk& lines = file_->hunks[hunk];
    const int start = hunkStartRows_[hunk];
    const int end = hunk + 1 < hunkStartRows_.size() ? hunkStartRows_[hunk + 1] : rowCount();
    // The lines as indexes into the hunk, which is what the rows hold.
    std::vector<std::int32_t> indexes;
    for (const std::int64_t id : lineIDs) {
        // Ids from other hunks fall below zero or past the end and are dropped; the signed type
        // keeps the lower check meaningful.
        const std::int64_t index = id - lines.firstLineID;
        if (index >= 0 && index < static_cast<std::int64_t>(lines.lines.size())) {
            indexes.push_back(static_cast<std::int32_t>(index));
        }
    }
    if (indexes.empty()) {
        return -1;
    }
    if (mode_ == DiffPresentationMode::unified) {
        // One row a line, in the hunk's order.
        return start + 1 + *std::min_element(indexes.begin(), indexes.end());
    }
    // Pairing breaks the link between index and row: after two deletions, the first addition has
    // index 2 but stands on the first row. Absent sides are -1 and never match, as the indexes are
    // all zero or more.
    for (int row = start + 1; row < end; ++row) {
        const DiffVisualRow& visual = rows_[static_cast<std::size_t>(row)];
        for (const std::int32_t index : indexes) {
            if (visual.old == index || visual.neu == index) {
                return row;
            }
        }
    }
    return -1;
}

// Same test as changedLineIDs, but it builds no set and stops at the first change.
bool DiffRowModel::hasChange(int row) const {
    const DiffVisualRow& visual = visualRow(row);
    for (const bool newSide : {false, true}) {
        const DiffLine* shown = line(visual, newSide);
        if (shown != nullptr && isChange(*shown)) {
            return true;
        }
    }
    return false;
}

// Needs a file and a hunk number within it. The returned reference survives later insertions into
// the map, but not the next setFile, which clears it.
const std::unordered_map<std::int64_t, IntralineSpan>& DiffRowModel::spans(std::uint32_t hunk) const {
    auto found = spans_.find(hunk);
    if (found == spans_.end()) {
        found = spans_.emplace(hunk, IntralineDiffBuilder::spans(file_->hunks[hunk])).first;
    }
    return found->second;
}

// A split row with a deletion beside an addition gives two lines of text, old first. Comparing
// pointers keeps an unchanged line from appearing twice.
QString DiffRowModel::plainText(int row) const {
    const DiffVisualRow& visual = visualRow(row);
    if (visual.isHeader) {
        return hunkHeaderLabel(hunk(visual).header);
    }
    const DiffLine* old = line(visual, false);
    const DiffLine* neu = line(visual, true);
    QStringList parts;
    if (old != nullptr) {
        parts << diffLineContent(hunk(visual), *old);
    }
    if (neu != nullptr && neu != old) {
        parts << diffLineContent(hunk(visual), *neu);
    }
    return parts.join(QLatin1Char('\n'));
}

QVariant DiffRowModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return plainText(index.row());
    }
    if (role == Qt::AccessibleTextRole) {
        const DiffVisualRow& visual = visualRow(index.row());
        if (visual.isHeader) {
            return QStringLiteral("Diff hunk ") + plainText(index.row());
        }
        QStringList parts;
        for (const bool newSide : {false, true}) {
            const DiffLine* shown = line(visual, newSide);
            if (shown == nullptr || (newSide && shown == line(visual, false))) {
                continue;
            }
            const bool added = shown->kind() == DiffLineKind::addition;
            if (isChange(*shown)) {
                const std::int64_t number =
                    (added ? shown->newLineNumber() : shown->oldLineNumber()).value_or(0);
                parts << QStringLiteral("%1, %2 line %3, %4")
                             .arg(
                                 QString::fromUtf8(added ? accessibleAdded.data() : accessibleDeleted.data()),
                                 added ? QStringLiteral("new") : QStringLiteral("old"))
                             .arg(number)
                             .arg(diffLineContent(hunk(visual), *shown));
            } else {
                parts << diffLineContent(hunk(visual), *shown);
            }
        }
        return parts.join(QStringLiteral("; "));
    }
    return {};
}

} // namespace vandrel

#include "moc_DiffRowModel.cpp"
