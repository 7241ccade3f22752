#include "VandrelUI/Library/Outline/LibraryBranchLayout.hpp"

#include <QFontMetricsF>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <charconv>
#include <variant>

namespace vandrel {

LibraryRowColumns LibraryRowColumns::make(double width) {
    LibraryRowColumns columns;
    columns.titleWidth = std::clamp(0.25 * width, 180.0, 360.0);
    columns.branchX = columns.titleWidth + 46;
    columns.branchWidth = std::max(0.0, (width - 216) - (columns.titleWidth + 46));
    columns.recencyX = width - 200;
    columns.isWide = width >= 1000;
    return columns;
}

namespace {

// How many UTF-16 units of `text` fit on a first line of `width` under the wrap mode.
int suggestedBreak(const QString& text, const QFont& font, double width, QTextOption::WrapMode mode) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(mode);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    int length = 0;
    if (line.isValid()) {
        line.setLineWidth(width);
        length = line.textLength();
    }
    layout.endLayout();
    return length;
}

} // namespace

LibraryBranchTextLayout LibraryBranchTextLayout::make(const QString& text, const QFont& font, double width) {
    const double available = std::max(0.0, width - 6);
    const QFontMetricsF metrics(font);
    const auto restWidth = [&](int from) { return metrics.horizontalAdvance(text.mid(from)); };
    if (metrics.horizontalAdvance(text) <= available) {
        return {.first = text, .second = {}, .overflows = false};
    }
    const int lineBreak = suggestedBreak(text, font, available, QTextOption::WrapAtWordBoundaryOrAnywhere);
    const int clusterBreak = suggestedBreak(text, font, available, QTextOption::WrapAnywhere);
    int split = clusterBreak;
    if (lineBreak > 0) {
        if (restWidth(lineBreak) <= available) {
            split = lineBreak;
        } else if (restWidth(clusterBreak) <= available) {
            split = clusterBreak;
        } else {
            split = lineBreak;
        }
    }
    if (split < text.size()) {
        return {
            .first = text.left(split), .second = text.mid(split), .overflows = restWidth(split) > available};
    }
    return {.first = text, .second = {}, .overflows = false};
}

std::string libraryBranchLayoutKey(double width, VandrelDensity density, std::string_view text) {
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, width).ptr;
    std::string number(buffer, end);
    if (number.find_first_of(".eE") == std::string::npos) {
        number += ".0";
    }
    return number + "|" + std::string(density == VandrelDensity::compact ? "compact" : "comfortable") + "|" +
           std::string(text);
}

std::optional<LibraryBranchDetailsSnapshot>
LibraryBranchDetailsSnapshot::make(const RepositoryLibrarySnapshot::Repository& repository) {
    if (!repository.summary) {
        return std::nullopt;
    }
    namespace Text = LibraryBranchDetailsText;
    const bool lastKnown = repository.availability != RepositoryAvailability::available;
    LibraryBranchDetailsSnapshot snapshot{.repositoryName = repository.visibleName(),
                                          .path = repository.url.path(),
                                          .heading = {},
                                          .value = {},
                                          .copyTitle = {},
                                          .checkedAt = repository.summary->observedAt,
                                          .isLastKnown = lastKnown};
    const auto pick = [&](std::string_view current, std::string_view known) {
        return std::string(lastKnown ? known : current);
    };
    std::visit(
        [&](const auto& head) {
            using Case = std::decay_t<decltype(head)>;
            if constexpr (std::is_same_v<Case, RepositoryLauncherHead::Named>) {
                snapshot.heading = pick(Text::currentBranch, Text::lastKnownBranch);
                snapshot.value = head.name;
                snapshot.copyTitle = pick(Text::copyBranchName, Text::copyLastKnownBranchName);
            } else if constexpr (std::is_same_v<Case, RepositoryLauncherHead::Detached>) {
                snapshot.heading = pick(Text::detachedHead, Text::lastKnownDetachedHead);
                snapshot.value = head.objectID.text().str();
                snapshot.copyTitle = pick(Text::copyHeadObjectID, Text::copyLastKnownHeadObjectID);
            } else {
                snapshot.heading = pick(Text::currentUnborn, Text::lastKnownUnborn);
                snapshot.value = head.name;
                snapshot.copyTitle = pick(Text::copyBranchName, Text::copyLastKnownBranchName);
            }
        },
        repository.summary->head.value);
    return snapshot;
}

} // namespace vandrel
