/*
 * Turns a library node into the texts, fonts, colours and rectangles of one outline row, without
 * painting anything. Configuring comes first and rebuilds the texts only when an input has
 * changed; laying out then places them for a given size, using the fonts, flags and branch text
 * that configuring left behind. Headings get a single line, while other rows have two lines in
 * columns, with columns dropped or merged when space is short or a state needs the room. The free
 * functions at the top word the times shown in the row and its tooltips.
 */
#include "VandrelUI/Library/Outline/LibraryRowView.hpp"

#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Library/Outline/LibraryRepositoryPresentation.hpp"

#include <QDateTime>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace vandrel {

namespace {

using Role = VandrelDesign::ColorRole;

// Sizes are given in the design's points, which are pixels at the default resolution.
QFont systemFont(double pixels, QFont::Weight weight = QFont::Normal) {
    // Converts to typographic points at 96 pixels per inch: 13 pixels become 9.75 points.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(pixels * 72.0 / 96.0);
    font.setWeight(weight);
    return font;
}

QFont monospacedFont(double pixels) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(pixels * 72.0 / 96.0);
    return font;
}

bool isHeader(const RepositoryLibraryNodeKind& kind) {
    return std::holds_alternative<RepositoryLibraryNodeKind::Group>(kind.value) ||
           std::holds_alternative<RepositoryLibraryNodeKind::Section>(kind.value);
}

// Kind is tested before id. The two special sections are known only by their ids, and whatever is
// left, such as groups and other sections, gets the folder.
LibraryRowSymbol symbolOf(const RepositoryLibraryNode& node) {
    if (std::holds_alternative<RepositoryLibraryNodeKind::Repository>(node.kind.value)) {
        return LibraryRowSymbol::repository;
    }
    if (std::holds_alternative<RepositoryLibraryNodeKind::Removed>(node.kind.value)) {
        return LibraryRowSymbol::removedRepository;
    }
    if (node.id == RepositoryLibraryNodeID::recentSection()) {
        return LibraryRowSymbol::clock;
    }
    if (node.id == RepositoryLibraryNodeID::removedSection()) {
        return LibraryRowSymbol::trash;
    }
    return LibraryRowSymbol::folder;
}

// Looks at the entry itself without following links, so a link with a missing target still counts
// as present. Any error, for instance a folder that may not be read, counts as absent.
bool existsOnDisk(const FileURL& url) {
    std::error_code error;
    return std::filesystem::symlink_status(url.path(), error).type() !=
               std::filesystem::file_type::not_found &&
           !error;
}

// The label placed on a baseline depth: its top is the depth less the font's ascent.
LibraryRowGeometry::Frame onDepth(const QFont& font, double depth, double x, double width) {
    const QFontMetricsF metrics(font);
    // Rounded up and at least 1, so the frame never cuts the line or collapses.
    const double height = std::ceil(std::max(metrics.height(), 1.0));
    return {.rect = QRectF(x, depth - metrics.ascent(), width, height), .visible = true};
}

} // namespace

// Picks the largest unit that fits and cuts off the rest. 90,000 seconds become "1 day ago" and a
// date two hours ahead becomes "in 2 hours". A month is 30 days and a year 365, so 364 days read
// as "12 months ago".
std::string libraryRelativeDateText(Date date, Date now) {
    const double seconds = now.secondsSince2001 - date.secondsSince2001;
    if (std::abs(seconds) < 60) {
        return std::string(LibraryRowText::justNow);
    }
    const double magnitude = std::abs(seconds);
    struct Unit {
        double seconds;
        const char* name;
    };
    // The order from large to small matters, since the first unit that fits is used.
    static constexpr Unit units[] = {{31'536'000, "year"}, {2'592'000, "month"}, {604'800, "week"},
                                     {86'400, "day"},      {3'600, "hour"},      {60, "minute"}};
    for (const auto& unit : units) {
        if (magnitude >= unit.seconds) {
            const auto count = static_cast<long long>(magnitude / unit.seconds);
            const std::string amount = std::to_string(count) + " " + unit.name + (count == 1 ? "" : "s");
            return seconds > 0 ? amount + " ago" : "in " + amount;
        }
    }
    // Reached only when the difference is not a number; from 60 seconds on the minute unit always
    // fits.
    return std::string(LibraryRowText::justNow);
}

// The short form for the row: 7,000 seconds give "1h" after the prefix. A week or more gives the
// local calendar day without a year.
std::string libraryOpenedText(Date lastOpenedAt, Date now) {
    const double difference = now.secondsSince2001 - lastOpenedAt.secondsSince2001;
    const auto whole = [&](double unit) { return std::to_string(static_cast<long long>(difference / unit)); };
    const std::string opened(LibraryRowText::opened);
    // Not an absolute value, so a time in the future, as after a clock change, also reads as just
    // opened.
    if (difference < 60) {
        return std::string(LibraryRowText::openedNow);
    }
    if (difference < 3'600) {
        return opened + whole(60) + "m";
    }
    if (difference < 86'400) {
        return opened + whole(3'600) + "h";
    }
    if (difference < 604'800) {
        return opened + whole(86'400) + "d";
    }
    const QDate day =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(lastOpenedAt.unixSeconds() * 1000)).date();
    return opened + QLocale().toString(day, QStringLiteral("MMM d")).toStdString();
}

// These three are baseline distances from the top of the row, chosen by density only. They have to
// fit the heights that libraryRowHeight gives.
double LibraryRowView::singleLineDepth(VandrelDensity density) {
    return density == VandrelDensity::compact ? 15.5 : 18.0;
}
double LibraryRowView::firstLineDepth(VandrelDensity density) {
    return density == VandrelDensity::compact ? 13.5 : 16.5;
}
double LibraryRowView::secondLineDepth(VandrelDensity density) {
    return density == VandrelDensity::compact ? 28.5 : 34.0;
}

// Items, meaning nodes with a repository or a receipt, get the larger and lighter title; other
// nodes get the small, heavier one. The branch font depends on density alone, which the branch
// layout cache in layout relies on.
LibraryRowFonts LibraryRowView::fonts(VandrelDensity density, bool hasItem, bool workingMedium) {
    const bool compact = density == VandrelDensity::compact;
    const auto size = [&](double comfortable, double small) { return compact ? small : comfortable; };
    return LibraryRowFonts{
        .title =
            hasItem ? systemFont(size(13, 12), QFont::Medium) : systemFont(size(11, 10), QFont::DemiBold),
        .subtitle = systemFont(size(10.5, 9.5)),
        .branch = monospacedFont(size(11.5, 10.5)),
        .working = systemFont(size(11.5, 10.5), workingMedium ? QFont::Medium : QFont::Normal),
        .divergence = monospacedFont(size(11.5, 10.5)),
        .recency = systemFont(size(10.5, 9.5)),
        .count = systemFont(size(11, 10), QFont::Medium),
        .iconSize = hasItem ? size(13, 12) : size(12, 11),
    };
}

bool LibraryRowView::separatorVisible(bool emphasized) const {
    return configuredShowsSeparator && !separatorTouchesSelection && !emphasized;
}

// Returns whether anything was rebuilt. It is called for paints, tooltips and hit tests alike, so
// the equality test keeps the presentation work and the disk lookup below from running each time.
bool LibraryRowView::configure(const RepositoryLibraryNode& node, std::int64_t childCount,
                               VandrelDensity newDensity, std::string_view query, bool showsSeparator,
                               bool touchesSelection, Date now) {
    // Not part of the compared configuration, so it must be stored before the early return. Moving
    // the selection then changes the separator without rebuilding the texts.
    separatorTouchesSelection = touchesSelection;
    LibraryRowConfiguration configuration{
        .id = node.id,
        .kind = node.kind,
        .title = node.title,
        .subtitle = node.subtitle,
        .repository = node.repository,
        .receipt = node.receipt,
        .remoteUpdate = node.remoteUpdate,
        .childCount = childCount,
        .density = newDensity,
        .query = std::string(query),
        .showsSeparator = showsSeparator,
        .minute = static_cast<std::int64_t>(std::floor(now.unixSeconds() / 60)),
    };
    // The time is compared in whole minutes: 125 and 179 seconds both count as minute 2 and leave
    // the row alone. Relative times thus move on at most once a minute unless something else
    // changes.
    if (configuration_ == configuration) {
        return false;
    }
    // The configuration is moved from here, so the code below reads the node and the parameters
    // instead.
    configuration_ = std::move(configuration);

    density = newDensity;
    nodeID = node.id;
    divergenceHelp.clear();
    hasBranchDetails = node.repository && LibraryBranchDetailsSnapshot::make(*node.repository).has_value();
    nodeKind = node.kind;
    configuredShowsSeparator = showsSeparator;

    const bool hasItem = node.repository.has_value() || node.receipt.has_value();
    symbol = symbolOf(node);
    configuredIconRole = Role::iconSecondary;
    if (node.repository) {
        // The same four states that set hasPriorityAvailability further down. Unknown is not
        // treated as a problem and keeps the normal icon colour.
        switch (node.repository->availability) {
        case RepositoryAvailability::missing:
        case RepositoryAvailability::permissionRequired:
        case RepositoryAvailability::invalidRepository:
        case RepositoryAvailability::unavailable:
            configuredIconRole = Role::warning;
            break;
        case RepositoryAvailability::unknown:
        case RepositoryAvailability::available:
            break;
        }
    }
    configuredTitle = visibleName(node.title);
    configuredQuery = qtText(query);
    subtitle = visibleName(node.subtitle.value_or(std::string()));
    subtitleVisible = hasItem;

    // The row view is reused, so what an earlier state left must go. A node that now carries a
    // receipt would otherwise keep its old branch and recency texts.
    branchText.clear();
    branchTooltip.clear();
    baseWorking.clear();
    baseDivergence.clear();
    recency.clear();
    recencyTooltip.clear();
    hasPriorityAvailability = false;
    hasActiveOperation = false;
    configuredWorkingRole = Role::textSecondary;
    bool workingMedium = false;

    if (node.repository) {
        const auto& repository = *node.repository;
        const auto presentation = LibraryRepositoryPresentation::make(repository, node.remoteUpdate, now);
        branchText = QString::fromStdString(presentation.branch);
        branchTooltip = QString::fromStdString(presentation.fullBranch);
        baseWorking = QString::fromStdString(presentation.working);
        baseDivergence = QString::fromStdString(presentation.divergence);
        configuredWorkingRole = presentation.workingRole;
        hasPriorityAvailability = repository.availability != RepositoryAvailability::unknown &&
                                  repository.availability != RepositoryAvailability::available;
        // A running operation also sets the heavier font and makes layout hide the recency, giving
        // the working text the full column.
        hasActiveOperation = repository.summary && repository.summary->operation;
        workingMedium = hasActiveOperation;
        divergenceHelp = QString::fromStdString(presentation.divergenceHelp.value_or(std::string()));
        // Network activity takes the place of the opening time, and its tooltip explains the
        // divergence instead. Otherwise the row shows the short time and the tooltip the worded
        // one, such as "1h" against "1 hour ago".
        if (presentation.networkActivity) {
            recency = QString::fromStdString(*presentation.networkActivity);
            recencyTooltip = divergenceHelp;
        } else {
            recency = QString::fromStdString(libraryOpenedText(repository.lastOpenedAt, now));
            recencyTooltip = qtText(LibraryRowText::lastOpened) +
                             QString::fromStdString(libraryRelativeDateText(repository.lastOpenedAt, now));
        }
        QStringList parts{configuredTitle, branchText, baseWorking, baseDivergence};
        // The opening time is left out of the accessible label; recency is added only when it
        // reports activity.
        if (presentation.networkActivity) {
            parts.append(recency);
        }
        accessibleLabel = parts.join(QStringLiteral(", "));
    } else if (node.receipt) {
        const auto& receipt = *node.receipt;
        // A receipt has no branch or divergence to show, so it uses the layout in which the
        // working text takes over those columns.
        hasPriorityAvailability = true;
        // The receipt's time is judged by the clock now, as the removal sheet judges it.
        const Date clock =
            Date::fromUnixSeconds(static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000);
        const std::string when = libraryRelativeDateText(receipt.removedAt, clock);
        // Three outcomes: no trash location was recorded, the item is still there, or it is gone.
        // Only the first two mention the time. The disk is looked at here, so a change there shows
        // at the next rebuild.
        if (!receipt.resultingTrashURL) {
            baseWorking = qtText(LibraryRowText::removedFromLibrary) + QString::fromStdString(when);
        } else if (existsOnDisk(*receipt.resultingTrashURL)) {
            baseWorking = qtText(LibraryRowText::inTrash) + QString::fromStdString(when);
        } else {
            baseWorking = qtText(LibraryRowText::noLongerInTrash);
        }
        accessibleLabel = configuredTitle + QStringLiteral(", ") + baseWorking;
    } else {
        accessibleLabel = configuredTitle;
    }
    // Zero becomes an empty text, which the delegate does not draw.
    count = childCount == 0 ? QString() : QString::number(childCount);
    // Comes last because the weight of the working font is known only after the repository branch
    // above.
    rowFonts = fonts(newDensity, hasItem, workingMedium);
    return true;
}

// The result refers to a member that the next call overwrites, so it is good only until this row
// is laid out again. Configure must have run before, since fonts, kind and flags come from there.
const LibraryRowGeometry& LibraryRowView::layout(double width, double height, double devicePixelRatio) {
    LibraryRowGeometry& g = geometry_;
    g = LibraryRowGeometry{};
    g.icon = {.rect = QRectF(4, (height - 18) * 0.5, 18, 18), .visible = true};
    if (isHeader(nodeKind)) {
        const double depth = singleLineDepth(density);
        // At a width of 300 the title runs from 30 to 212 and the count from 238 to 276, which
        // leaves 24 at the right edge. The title keeps at least 80 in narrow views.
        g.title = onDepth(rowFonts.title, depth, 30, std::max(width - 118, 80.0));
        g.subtitle.visible = false;
        g.count = onDepth(rowFonts.count, depth, width - 62, 38);
        for (auto* hidden :
             {&g.branch, &g.branchContinuation, &g.branchInfo, &g.working, &g.divergence, &g.recency}) {
            hidden->visible = false;
        }
        g.separator = {.rect = QRectF(), .visible = false};
        return g;
    }
    // Labels of one line share a baseline, not a top edge, so the title and the monospaced branch
    // align despite their different fonts.
    const double d1 = firstLineDepth(density);
    const double d2 = secondLineDepth(density);
    const LibraryRowColumns columns = LibraryRowColumns::make(width);
    g.title = onDepth(rowFonts.title, d1, columns.textX, columns.titleWidth);
    g.subtitle = onDepth(rowFonts.subtitle, d2, columns.textX, columns.titleWidth);
    g.subtitle.visible = subtitleVisible;

    // Keeps 24 free for the info button, 20 wide with a gap of 4, even when it is hidden. The
    // split therefore does not depend on its own overflow result. A column of 150 leaves 126 for
    // text and puts the button at 130.
    const double branchWidth = std::max(0.0, columns.branchWidth - 24);
    const std::string key = libraryBranchLayoutKey(branchWidth, density, branchText.toStdString());
    // Splitting the branch name needs measuring, so it is repeated only for a new width, density
    // or text. A height change alone keeps the old split.
    if (key != branchLayoutKey) {
        branchLayoutKey = key;
        branchLayout = LibraryBranchTextLayout::make(branchText, rowFonts.branch, branchWidth);
        ++branchLayoutCount_;
    }
    g.branch = onDepth(rowFonts.branch, d1, columns.branchX, branchWidth);
    g.branchContinuation = onDepth(rowFonts.branch, d2, columns.branchX, branchWidth);
    g.branchInfo = {.rect = QRectF(columns.branchX + columns.branchWidth - 20, (height - 20) * 0.5, 20, 20),
                    .visible = hasBranchDetails && branchLayout && branchLayout->overflows};
    g.branchContinuation.visible = branchLayout && !branchLayout->second.isEmpty();
    g.recency = onDepth(rowFonts.recency, d2, columns.recencyX, std::max(0.0, columns.recencyWidth));

    // Overrides the frames set above, so it has to follow them. The availability or receipt text
    // then gets the first line from the branch column to 24 before the right edge.
    if (hasPriorityAvailability) {
        g.branch.visible = false;
        g.branchContinuation.visible = false;
        g.branchInfo.visible = false;
        g.recency.visible = false;
        g.divergence.visible = false;
        g.working =
            onDepth(rowFonts.working, d1, columns.branchX, std::max(0.0, width - 24 - columns.branchX));
    } else {
        // In a wide row without an operation, the working text and divergence share the first
        // line, 88 each, above the recency. Otherwise the working text takes the whole column and
        // divergence moves to the second line, which is free because the recency is hidden.
        const bool showsRecency = columns.isWide && !hasActiveOperation;
        g.recency.visible = showsRecency;
        g.working = onDepth(rowFonts.working, d1, columns.recencyX, showsRecency ? 88 : columns.recencyWidth);
        g.divergenceRightAligned = showsRecency;
        g.divergence = showsRecency
                           ? onDepth(rowFonts.divergence, d1, columns.recencyX + 88, 88)
                           : onDepth(rowFonts.divergence, d2, columns.recencyX, columns.recencyWidth);
    }
    // Only headings show the count, even if this node has children.
    g.count = {.rect = QRectF(), .visible = false};
    // The separator is one device pixel thick: at ratio 2 it is 0.5 high and starts at 43.5 in a
    // row of 44. A ratio that is not positive is taken as 2, which avoids dividing by zero.
    const double scale = devicePixelRatio > 0 ? devicePixelRatio : 2;
    const double x = g.title.rect.left();
    g.separator = {.rect = QRectF(x, height - 1 / scale, std::max(0.0, width - 24 - x), 1 / scale),
                   .visible = configuredShowsSeparator};
    return g;
}

} // namespace vandrel
