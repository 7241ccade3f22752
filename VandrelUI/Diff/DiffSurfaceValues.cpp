/*
 * Works out the values the diff surface draws from: the mode that fits, gutter widths, colours,
 * scroll limits and display text. Nearly all of it is computed afresh from the arguments; the
 * exceptions are the number font, built once, and the draw gate, which has to be armed with a
 * revision before a draw of it can be claimed. Snapshot equality goes through sameFile, so that
 * files are compared by content rather than by address.
 */
#include "VandrelUI/Diff/DiffSurfaceValues.hpp"

#include "VandrelPlatform/Text.hpp"
#include "VandrelUI/Foundation/TextFindBar.hpp"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

namespace vandrel {

DiffPresentationMode effectivePresentationMode(DiffPresentationMode stored, double viewportWidth) {
    // A NaN width fails the comparison and so shows unified.
    return viewportWidth >= splitPresentationMinimumWidth ? stored : DiffPresentationMode::unified;
}

// Pairing merges lines and never adds rows, so the line count is enough to reserve.
std::vector<SplitHunkRow> SplitHunkRow::pairs(const DiffHunk& hunk) {
    std::vector<SplitHunkRow> rows;
    rows.reserve(hunk.lines.size());
    forEachPair(hunk, [&](const SplitHunkRow& row) { rows.push_back(row); });
    return rows;
}

// Built on the first call and kept, so a later change of the system's fixed font does not reach
// it. The column widths are measured with this font, so numbers drawn in a wider one may not fit.
const QFont& DiffNumberColumns::numberFont() {
    static const QFont font = [] {
        QFont made = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        made.setPointSizeF(10);
        return made;
    }();
    return font;
}

// Measures as many eights as the number has digits, so 1234 is measured as "8888" and numbers of
// equal length get equal columns. Negative input counts as 0, which keeps a minus sign out of the
// digit count. A measured 30.2 gives 31 + 8 = 39, while 24.5 gives 33 and is raised to the minimum
// of 38.
DiffNumberColumns DiffNumberColumns::forMaxLineNumber(std::int64_t maxLineNumber) {
    const std::int64_t number = std::max<std::int64_t>(maxLineNumber, 0);
    const QString sample(static_cast<qsizetype>(std::to_string(number).size()), QLatin1Char('8'));
    const double width = QFontMetricsF(numberFont()).horizontalAdvance(sample);
    return DiffNumberColumns{.numberWidth = std::max(std::ceil(width) + 8, minimumNumberWidth),
                             .actionWidth = markerWidth};
}

// Visits every line of the file, so the cost grows with its length. A side without a number counts
// as 0.
DiffNumberColumns DiffNumberColumns::forFile(const FileDiff& file) {
    std::int64_t largest = 0;
    for (const DiffHunk& hunk : file.hunks) {
        for (const DiffLine& line : hunk.lines) {
            largest = std::max({largest, line.oldLineNumber().value_or(0), line.newLineNumber().value_or(0)});
        }
    }
    return forMaxLineNumber(largest);
}

// The text colour of the application palette is the fallback handed to each lookup, or black when
// no application object exists. The find colours depend only on whether the appearance is dark.
DiffPalette DiffPalette::make(const VandrelAppearance& appearance) {
    const QColor fallback = QApplication::instance() != nullptr
                                ? QApplication::palette().color(QPalette::Text)
                                : QColor(Qt::black);
    const auto resolve = [&](std::string_view name) {
        return VandrelDesign::resolvedColor(name, appearance, fallback);
    };
    using VandrelDesign::ColorRole;
    return DiffPalette{
        .background = resolve(VandrelDesign::assetName(ColorRole::diffSurface)),
        .foreground = resolve(VandrelDesign::assetName(ColorRole::diffTextPrimary)),
        .lineNumber = resolve(VandrelDesign::assetName(ColorRole::diffLineNumber)),
        .addedRow = resolve(VandrelDesign::assetName(ColorRole::diffAddedRow)),
        .deletedRow = resolve(VandrelDesign::assetName(ColorRole::diffDeletedRow)),
        .addedSpan = resolve(VandrelDesign::assetName(ColorRole::diffAddedSpan)),
        .deletedSpan = resolve(VandrelDesign::assetName(ColorRole::diffDeletedSpan)),
        .addedMarker = resolve(VandrelDesign::assetName(ColorRole::diffAddedMarker)),
        .deletedMarker = resolve(VandrelDesign::assetName(ColorRole::diffDeletedMarker)),
        .header = resolve(VandrelDesign::assetName(ColorRole::surfaceRaised)),
        .separator = resolve(VandrelDesign::assetName(ColorRole::divider)),
        .findMatch = TextFindColours::of(appearance.isDark).match,
        .currentFindMatch = TextFindColours::of(appearance.isDark).current,
        .currentFindText = TextFindColours::of(appearance.isDark).currentText,
    };
}

// Two null files are equal, and a null file never equals a real one. Distinct objects are compared
// in full, which is slow for large files.
bool sameFile(const std::shared_ptr<const FileDiff>& first, const std::shared_ptr<const FileDiff>& second) {
    if (first == second) {
        return true;
    }
    return first && second && *first == *second;
}

// Written out because a defaulted comparison would compare the file pointers, and an equal file
// loaded again would count as a change. A field added to the snapshot must be added here too, or
// changes to it go unnoticed.
bool operator==(const DiffSurfaceSnapshot& first, const DiffSurfaceSnapshot& second) {
    return sameFile(first.file, second.file) && first.mode == second.mode && first.staged == second.staged &&
           first.isReadOnly == second.isReadOnly &&
           first.showsPartialControls == second.showsPartialControls &&
           first.canPartiallyStage == second.canPartiallyStage &&
           first.selectedLineIDs == second.selectedLineIDs && first.selectedHunkID == second.selectedHunkID &&
           first.anchor == second.anchor && first.anchorRevision == second.anchorRevision &&
           first.density == second.density && first.wrapsLines == second.wrapsLines &&
           first.isPresented == second.isPresented && first.isLoading == second.isLoading &&
           first.visibleDrawRevision == second.visibleDrawRevision;
}

// Arming the same revision again keeps its claim, so repeated updates do not report it twice.
// Arming while not ready clears the revision and the claim, after which the same revision can be
// armed and claimed anew.
void DiffVisibleDrawGate::arm(const std::optional<QUuid>& candidate, bool ready) {
    const std::optional<QUuid> armed = ready ? candidate : std::nullopt;
    if (armed != revision) {
        revision = armed;
        claimed = false;
    }
}

// A draw of any revision but the armed one is refused, and a refused claim changes nothing, so a
// later matching draw can still succeed.
bool DiffVisibleDrawGate::claim(const QUuid& drawn, bool ready) {
    if (!ready || !revision || *revision != drawn || claimed) {
        return false;
    }
    claimed = true;
    return true;
}

std::pair<double, double> clampedScrollOrigin(double x, double y, double documentWidth, double documentHeight,
                                              double viewportWidth, double viewportHeight) {
    const auto clean = [](double value) { return std::isfinite(value) && value >= 0 ? value : 0.0; };
    const auto axis = [&](double coordinate, double document, double viewport) {
        // A document of 1000 in a viewport of 300 has a limit of 700, so a coordinate of 900
        // becomes 700. A viewport larger than the document gives 0. If the viewport size is
        // negative or not finite, the document's full size is the limit.
        const double limit = std::isfinite(viewport) && viewport >= 0
                                 ? std::max(0.0, clean(document) - viewport)
                                 : clean(document);
        return std::min(limit, clean(coordinate));
    };
    return {axis(x, documentWidth, viewportWidth), axis(y, documentHeight, viewportHeight)};
}

// The match is case-sensitive and at the start only, so "UNSTAGED" is not mistaken for "STAGED".
// Any other title, an empty one included, gives "READ ONLY".
std::string shortScopeTitle(std::string_view scopeTitle) {
    for (const std::string_view prefix : {"UNSTAGED", "STAGED", "UNTRACKED"}) {
        if (scopeTitle.starts_with(prefix)) {
            return std::string(prefix);
        }
    }
    return "READ ONLY";
}

// Each "@@" is removed wherever it stands, and spaces inside the label are kept: "@@ -1,4 +1,6 @@
// run()" becomes "-1,4 +1,6  run()" with two spaces before the name. A label of blanks alone comes
// out empty.
QString hunkHeaderLabel(std::string_view header) {
    QString label = decodedText(header);
    label.remove(QStringLiteral("@@"));
    // Horizontal whitespace only: tabs and the space separators; line breaks stay.
    const auto horizontal = [](QChar character) {
        return character == QLatin1Char('\t') || character.category() == QChar::Separator_Space;
    };
    qsizetype start = 0;
    qsizetype end = label.size();
    while (start < end && horizontal(label[start])) {
        ++start;
    }
    while (end > start && horizontal(label[end - 1])) {
        --end;
    }
    return label.mid(start, end - start);
}

// Valid text is decoded directly, and only ill-formed bytes pay for a repaired copy. Lengths are
// passed explicitly because a string_view need not end in a null byte.
QString decodedText(std::string_view bytes) {
    if (isValidUTF8(bytes)) {
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
    const std::string repaired = repairUTF8(bytes);
    return QString::fromUtf8(repaired.data(), static_cast<qsizetype>(repaired.size()));
}

} // namespace vandrel
