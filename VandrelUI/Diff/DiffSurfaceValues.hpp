#pragma once

#include "VandrelDomain/Diff/DiffDocument.hpp"
#include "VandrelDomain/Diff/DiffRequest.hpp"
#include "VandrelUI/Diff/DiffReviewValues.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"

#include <QColor>
#include <QFont>
#include <QUuid>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

// The values the diff surface and its table share: presentation choices, the snapshot the table draws,
// split pairing, gutter widths, colours and the scroll clamp.
namespace vandrel {

// One visual row of the side-by-side view; at least one side is present.
struct SplitHunkRow {
    // Indexes into the hunk's lines.
    std::optional<std::size_t> old{};
    std::optional<std::size_t> neu{};

    friend bool operator==(const SplitHunkRow&, const SplitHunkRow&) = default;

    // Unchanged lines stand on both sides; a run of deletions stands beside the run of additions right
    // after it, line by line, the shorter side padded with absent rows.
    static std::vector<SplitHunkRow> pairs(const DiffHunk& hunk);
    // The same rows, in order, handed to `visit` one by one rather than gathered: a hunk of a million
    // lines then needs no list of them beside the caller's own.
    template <class Visit>
    static void forEachPair(const DiffHunk& hunk, Visit&& visit);
};

template <class Visit>
void SplitHunkRow::forEachPair(const DiffHunk& hunk, Visit&& visit) {
    const std::size_t count = hunk.lines.size();
    std::size_t index = 0;
    while (index < count) {
        const DiffLineKind kind = hunk.lines[index].kind();
        if (kind != DiffLineKind::deletion && kind != DiffLineKind::addition) {
            visit(SplitHunkRow{.old = index, .neu = index});
            ++index;
            continue;
        }
        const std::size_t deletionsStart = index;
        while (index < count && hunk.lines[index].kind() == DiffLineKind::deletion) {
            ++index;
        }
        const std::size_t additionsStart = index;
        while (index < count && hunk.lines[index].kind() == DiffLineKind::addition) {
            ++index;
        }
        const std::size_t deletions = additionsStart - deletionsStart;
        const std::size_t additions = index - additionsStart;
        for (std::size_t k = 0; k < std::max(deletions, additions); ++k) {
            visit(SplitHunkRow{
                .old = k < deletions ? std::optional(deletionsStart + k) : std::nullopt,
                .neu = k < additions ? std::optional(additionsStart + k) : std::nullopt,
            });
        }
    }
}

// The widths of the gutter's line-number columns and of its marker column.
struct DiffNumberColumns {
    static constexpr double minimumNumberWidth = 38;
    static constexpr double markerWidth = 24;

    double numberWidth = minimumNumberWidth;
    double actionWidth = markerWidth;

    // Wide enough for the largest line number in the gutter's number font, never under the minimum.
    static DiffNumberColumns forMaxLineNumber(std::int64_t maxLineNumber);
    static DiffNumberColumns forFile(const FileDiff& file);
    static const QFont& numberFont();

    double gutterWidth() const noexcept { return actionWidth + 2 * numberWidth; }

    friend bool operator==(const DiffNumberColumns&, const DiffNumberColumns&) = default;
};

// The diff's colours for one appearance; resolved again whenever the appearance changes.
struct DiffPalette {
    QColor background{};
    QColor foreground{};
    QColor lineNumber{};
    QColor addedRow{};
    QColor deletedRow{};
    QColor addedSpan{};
    QColor deletedSpan{};
    QColor addedMarker{};
    QColor deletedMarker{};
    QColor header{};
    QColor separator{};
    // Behind every match of a find, and behind its current match with the text selection's colours.
    QColor findMatch{};
    QColor currentFindMatch{};
    QColor currentFindText{};

    static DiffPalette make(const VandrelAppearance& appearance);
};

// Row geometry by density.
struct DiffRowMetrics {
    int headerHeight = 28;
    int lineHeight = 20;

    static DiffRowMetrics of(VandrelDensity density) {
        return density == VandrelDensity::compact ? DiffRowMetrics{.headerHeight = 24, .lineHeight = 18}
                                                  : DiffRowMetrics{};
    }
};

// Everything the table shows for one update of the surface.
struct DiffSurfaceSnapshot {
    // Shared, not copied: a file of a million lines is handed on at every update. Compared by value.
    std::shared_ptr<const FileDiff> file{};
    DiffPresentationMode mode = DiffPresentationMode::unified;
    bool staged = false;
    bool isReadOnly = false;
    bool showsPartialControls = false;
    bool canPartiallyStage = false;
    std::unordered_set<std::int64_t> selectedLineIDs{};
    std::optional<std::int64_t> selectedHunkID{};
    std::optional<DiffAnchor> anchor{};
    std::int64_t anchorRevision = 0;
    VandrelDensity density = VandrelDensity::comfortable;
    bool wrapsLines = false;
    bool isPresented = true;
    bool isLoading = false;
    std::optional<QUuid> visibleDrawRevision{};

    friend bool operator==(const DiffSurfaceSnapshot& first, const DiffSurfaceSnapshot& second);
};

// Whether two shared files hold the same diff; the same object is equal without comparing lines.
bool sameFile(const std::shared_ptr<const FileDiff>& first, const std::shared_ptr<const FileDiff>& second);

// Reports the first visible draw of each armed revision once.
struct DiffVisibleDrawGate {
    std::optional<QUuid> revision{};
    bool claimed = false;

    void arm(const std::optional<QUuid>& candidate, bool ready);
    bool claim(const QUuid& drawn, bool ready);
};

// The scroll origin kept inside [0, document - viewport] on each axis; non-finite input gives 0.
std::pair<double, double> clampedScrollOrigin(double x, double y, double documentWidth, double documentHeight,
                                              double viewportWidth, double viewportHeight);

// The header's short scope label when the whole title does not fit.
std::string shortScopeTitle(std::string_view scopeTitle);

// The hunk header as its row shows it: the "@@" markers removed, horizontal whitespace trimmed.
QString hunkHeaderLabel(std::string_view header);

// Bytes decoded as UTF-8 with ill-formed sequences replaced.
QString decodedText(std::string_view bytes);

} // namespace vandrel
