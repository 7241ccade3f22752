#pragma once

#include "VandrelDomain/Diff/IntralineDiffBuilder.hpp"
#include "VandrelUI/Diff/DiffSurfaceValues.hpp"

#include <QAbstractTableModel>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vandrel {

// One visual row of the diff table: a hunk's header, or one line (unified) or one pair of lines (split).
// Rows are per line, never per hunk, so a hunk of a million lines is a million uniform rows rather than
// one section taller than a header view can hold.
struct DiffVisualRow {
    static constexpr std::int32_t absent = -1;

    std::uint32_t hunk = 0;
    bool isHeader = false;
    // Indexes into the hunk's lines. Unified rows use `old` for their one line.
    std::int32_t old = absent;
    std::int32_t neu = absent;
};

// Hands each visual row of the file in the mode to `visit`, in order, with its index.
template <class Visit>
void forEachDiffVisualRow(const FileDiff& file, DiffPresentationMode mode, Visit&& visit) {
    int row = 0;
    for (std::uint32_t index = 0; index < file.hunks.size(); ++index) {
        const DiffHunk& hunk = file.hunks[index];
        visit(row++, DiffVisualRow{.hunk = index, .isHeader = true});
        if (mode == DiffPresentationMode::unified) {
            for (std::size_t line = 0; line < hunk.lines.size(); ++line) {
                visit(row++, DiffVisualRow{.hunk = index, .old = static_cast<std::int32_t>(line)});
            }
        } else {
            SplitHunkRow::forEachPair(hunk, [&](const SplitHunkRow& pair) {
                const auto side = [](const std::optional<std::size_t>& line) {
                    return line ? static_cast<std::int32_t>(*line) : DiffVisualRow::absent;
                };
                visit(row++, DiffVisualRow{.hunk = index, .old = side(pair.old), .neu = side(pair.neu)});
            });
        }
    }
}

// The visual rows of one file in one presentation mode; one column, painted by the diff row delegate.
class DiffRowModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DiffRowModel(QObject* parent = nullptr);

    void setFile(std::shared_ptr<const FileDiff> file, DiffPresentationMode mode);
    const FileDiff* file() const noexcept { return file_.get(); }
    DiffPresentationMode mode() const noexcept { return mode_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const DiffVisualRow& visualRow(int row) const { return rows_.at(static_cast<std::size_t>(row)); }
    const DiffHunk& hunk(const DiffVisualRow& row) const { return file_->hunks[row.hunk]; }
    // The first visual row (the header) of each hunk.
    const std::vector<int>& hunkStartRows() const noexcept { return hunkStartRows_; }
    // The line of a pane of the row: the old side (or the unified line), or the new side.
    const DiffLine* line(const DiffVisualRow& row, bool newSide) const;
    std::int64_t lineID(const DiffVisualRow& row, bool newSide) const;

    // Every line on the row, and only its additions and deletions.
    std::unordered_set<std::int64_t> lineIDs(int row) const;
    std::unordered_set<std::int64_t> changedLineIDs(int row) const;
    bool hasChange(int row) const;
    // The first row of the hunk that holds one of the lines, or -1; finds it without gathering each
    // row's lines, so that a hunk of a million rows is searched in a moment.
    int firstRowHolding(std::uint32_t hunk, const std::unordered_set<std::int64_t>& lineIDs) const;
    // The intraline spans of the row's hunk, computed on first use.
    const std::unordered_map<std::int64_t, IntralineSpan>& spans(std::uint32_t hunk) const;
    // Plain text of the row: each line without its marker.
    QString plainText(int row) const;

private:
    std::shared_ptr<const FileDiff> file_{};
    DiffPresentationMode mode_ = DiffPresentationMode::unified;
    std::vector<DiffVisualRow> rows_{};
    std::vector<int> hunkStartRows_{};
    mutable std::unordered_map<std::uint32_t, std::unordered_map<std::int64_t, IntralineSpan>> spans_;
};

// The line's content after its marker, decoded for display.
QString diffLineContent(const DiffHunk& hunk, const DiffLine& line);
bool isChange(const DiffLine& line);

} // namespace vandrel
