/*
 * These tests pin the outline row from its numbers up to its words: column positions, row
 * geometry, the two-line branch split, title matching, ages, status texts, quick action reasons
 * and branch details. Small builders make a clean repository and wrap it in a node, and each test
 * changes just the fields it is about. Row tests call configure before layout, since configure
 * supplies the content that layout places. Expected positions are exact numbers, while text is
 * measured with the row's own fonts so that the results do not hang on one font's height.
 */
#include "VandrelUI/Library/Outline/LibraryBranchLayout.hpp"
#include "VandrelUI/Library/Outline/LibraryQuickAction.hpp"
#include "VandrelUI/Library/Outline/LibraryRepositoryPresentation.hpp"
#include "VandrelUI/Library/Outline/LibraryRowDelegate.hpp"
#include "VandrelUI/Library/Outline/LibraryRowView.hpp"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <gtest/gtest.h>

namespace vandrel {
namespace library_row_layout_tests {

// Tolerance for positions computed in floating point; it absorbs rounding and nothing larger.
constexpr double epsilon = 1e-9;

// The neutral starting point: no upstream, no changes, no conflicts, no operation. A test that
// wants a state sets only the fields for it, so the text it expects can be traced to those fields.
RepositoryLauncherSummary summaryOf(RepositoryLauncherHead head) {
    return RepositoryLauncherSummary{.version = RepositoryLauncherSummary::currentVersion,
                                     .head = std::move(head),
                                     .upstream = std::nullopt,
                                     .aheadCount = 0,
                                     .behindCount = 0,
                                     .upstreamComparison = std::nullopt,
                                     .changedCount = 0,
                                     .stagedCount = 0,
                                     .unstagedCount = 0,
                                     .untrackedCount = 0,
                                     .conflictCount = 0,
                                     .operation = std::nullopt,
                                     .observedAt = Date{1000}};
}

RepositoryLauncherHead named(std::string name) {
    return {RepositoryLauncherHead::Named{.name = std::move(name), .objectID = GitObjectID{}}};
}

// Each call draws a new random id, so two results are different repositories even when all else is
// equal. A test that needs an equal row has to keep one result and reuse it.
RepositoryLibrarySnapshot::Repository
repositoryWith(std::optional<RepositoryLauncherSummary> summary,
               RepositoryAvailability availability = RepositoryAvailability::available) {
    return RepositoryLibrarySnapshot::Repository{.id = UUID::random(),
                                                 .url = *FileURL::fromPath("/tmp/project"),
                                                 .displayName = "project",
                                                 .alias = std::nullopt,
                                                 .groupID = std::nullopt,
                                                 .order = std::nullopt,
                                                 .lastOpenedAt = Date{0},
                                                 .summary = std::move(summary),
                                                 .availability = availability,
                                                 .automaticFetchEnabled = true};
}

// The same item goes into both the node's id and its kind, so the two agree on which repository
// and which occurrence the row stands for.
RepositoryLibraryNode repositoryNode(const RepositoryLibrarySnapshot::Repository& repository) {
    const RepositoryLibraryItemID item{.repositoryID = repository.id,
                                       .occurrence = RepositoryLibraryItemOccurrence::library};
    return RepositoryLibraryNode{.id = RepositoryLibraryNodeID::repository(item),
                                 .kind = {RepositoryLibraryNodeKind::Repository{item}},
                                 .title = repository.displayName,
                                 .subtitle = repository.url.path(),
                                 .repository = repository,
                                 .receipt = std::nullopt,
                                 .children = {},
                                 .remoteUpdate = std::nullopt};
}

TEST(LibraryRowLayoutTests, ColumnsFollowTheRowWidth) {
    struct Case {
        double width;
        double titleWidth, branchX, branchWidth, recencyX;
        bool wide;
    };
    // The numbers fit a title of a quarter of the width held between 180 and 360: 600 gives 180,
    // 1000 gives 250, 1600 gives 360. The branch starts at 30 + title + 16, recency at width -
    // 200, and the branch ends 16 before that. At 600 this is 226, 400 and 158. At 442 the branch
    // width comes out at exactly 0, and at 300 it would be negative and is held at 0.
    for (const Case& c : {Case{600, 180, 226, 158, 400, false}, Case{720, 180, 226, 278, 520, false},
                          Case{1600, 360, 406, 978, 1400, true}, Case{300, 180, 226, 0, 100, false},
                          Case{442, 180, 226, 0, 242, false}, Case{1000, 250, 296, 488, 800, true}}) {
        SCOPED_TRACE(c.width);
        const auto columns = LibraryRowColumns::make(c.width);
        EXPECT_NEAR(columns.textX, 30, epsilon);
        EXPECT_NEAR(columns.titleWidth, c.titleWidth, epsilon);
        EXPECT_NEAR(columns.branchX, c.branchX, epsilon);
        EXPECT_NEAR(columns.branchWidth, c.branchWidth, epsilon);
        EXPECT_NEAR(columns.recencyX, c.recencyX, epsilon);
        EXPECT_NEAR(columns.recencyWidth, 176, epsilon);
        EXPECT_EQ(columns.isWide, c.wide);
    }
}

TEST(LibraryRowLayoutTests, RepositoryRowPlacesBranchInfoAndStatusColumns) {
    struct Case {
        double width;
        double infoX;
        bool recencyShown;
        double workingX, workingWidth;
        double divergenceX, divergenceWidth;
        bool divergenceOnFirstLine;
    };
    // In the narrow rows working and divergence share one 176 wide column, one above the other. In
    // the wide row the column is halved, 1400 to 1488 and 1488 to 1576, which puts both on the
    // first line and leaves room for recency. The info button starts 20 before the branch column's
    // right end: 226 + 158 - 20 = 364 at width 600, and 226 + 0 - 20 = 206 at width 300.
    for (const Case& c :
         {Case{600, 364, false, 400, 176, 400, 176, false}, Case{1600, 1364, true, 1400, 88, 1488, 88, true},
          Case{300, 206, false, 100, 176, 100, 176, false}}) {
        SCOPED_TRACE(c.width);
        auto summary = summaryOf(named("feature/" + std::string(120, 'x')));
        LibraryRowView row;
        ASSERT_TRUE(row.configure(repositoryNode(repositoryWith(summary)), 0, VandrelDensity::comfortable, "",
                                  true, false, Date{0}));
        // 44 is the comfortable height of a repository row, matching the density given to
        // configure; the vertical positions below hold for this height.
        const auto& geometry = row.layout(c.width, 44);
        EXPECT_NEAR(geometry.icon.rect.x(), 4, epsilon);
        EXPECT_NEAR(geometry.icon.rect.y(), 13, epsilon);
        EXPECT_NEAR(geometry.branchInfo.rect.x(), c.infoX, epsilon);
        EXPECT_NEAR(geometry.branchInfo.rect.y(), 12, epsilon);
        EXPECT_EQ(geometry.recency.visible, c.recencyShown);
        EXPECT_NEAR(geometry.working.rect.x(), c.workingX, epsilon);
        EXPECT_NEAR(geometry.working.rect.width(), c.workingWidth, epsilon);
        EXPECT_NEAR(geometry.divergence.rect.x(), c.divergenceX, epsilon);
        EXPECT_NEAR(geometry.divergence.rect.width(), c.divergenceWidth, epsilon);
        // Compares baselines, not tops: top plus ascent stays the same whatever font the platform
        // supplies, while the top alone would move with it.
        const double divergenceBaseline =
            geometry.divergence.rect.top() + QFontMetricsF(row.rowFonts.divergence).ascent();
        EXPECT_NEAR(divergenceBaseline, c.divergenceOnFirstLine ? 16.5 : 34.0, epsilon);
        EXPECT_EQ(geometry.divergenceRightAligned, c.recencyShown);
        // The first baseline lies the line's depth below the row's top.
        const QFontMetricsF title(row.rowFonts.title);
        EXPECT_NEAR(geometry.title.rect.top() + title.ascent(), 16.5, epsilon);
        EXPECT_NEAR(geometry.separator.rect.left(), 30, epsilon);
        // The line runs from the text inset of 30 to 24 before the right edge, so a 600 wide row
        // gets 546. The lower bound keeps a very narrow row from expecting a negative width.
        EXPECT_NEAR(geometry.separator.rect.width(), std::max(0.0, c.width - 24 - 30), epsilon);
    }
}

TEST(LibraryRowLayoutTests, HeaderAndPriorityRowsHideTheBranchColumns) {
    RepositoryLibraryNode group{.id = RepositoryLibraryNodeID::group(UUID::random()),
                                .kind = {RepositoryLibraryNodeKind::Group{UUID::random()}},
                                .title = "Work",
                                .subtitle = std::nullopt,
                                .repository = std::nullopt,
                                .receipt = std::nullopt,
                                .children = {},
                                .remoteUpdate = std::nullopt};
    LibraryRowView header;
    header.configure(group, 12, VandrelDensity::compact, "", false, false, Date{0});
    // 24 is the compact height of a header row. The count starts 62 before the right edge, here at
    // 88, and the title has to end before it.
    const auto& headerGeometry = header.layout(150, 24);
    EXPECT_NEAR(headerGeometry.title.rect.width(), 80, epsilon);
    EXPECT_NEAR(headerGeometry.count.rect.x(), 150 - 62, epsilon);
    EXPECT_NEAR(headerGeometry.count.rect.top() + QFontMetricsF(header.rowFonts.count).ascent(), 15.5,
                epsilon);
    EXPECT_FALSE(headerGeometry.branch.visible || headerGeometry.working.visible ||
                 headerGeometry.separator.visible);
    EXPECT_EQ(header.count, QStringLiteral("12"));

    LibraryRowView missing;
    missing.configure(
        repositoryNode(repositoryWith(summaryOf(named("main")), RepositoryAvailability::missing)), 0,
        VandrelDensity::comfortable, "", true, false, Date{0});
    const auto& geometry = missing.layout(800, 44);
    EXPECT_FALSE(geometry.branch.visible || geometry.branchInfo.visible || geometry.recency.visible ||
                 geometry.divergence.visible);
    // With no branch to show, the message takes over the branch column and everything right of it.
    // At 800 the title is 200 wide, so the message starts at 30 + 200 + 16 = 246 and is 530 wide.
    EXPECT_NEAR(geometry.working.rect.x(), 246, epsilon);
    EXPECT_NEAR(geometry.working.rect.width(), 800 - 24 - 246, epsilon);
    EXPECT_EQ(missing.baseWorking, QStringLiteral("Repository moved or deleted"));
    EXPECT_EQ(missing.configuredIconRole, VandrelDesign::ColorRole::warning);
    // Empty parts keep their place in the label: the branch and the last part are empty here,
    // which gives the doubled comma and the trailing one.
    EXPECT_EQ(missing.accessibleLabel, QStringLiteral("project, , Repository moved or deleted, "));
}

TEST(LibraryRowLayoutTests, SeparatorShowsOnlyAwayFromTheSelection) {
    struct Case {
        bool shows, touches, emphasized, visible;
    };
    // The separator needs all three conditions: it is asked for, it does not touch the selection,
    // and the row is not emphasized. Each of the last three cases breaks exactly one of them.
    for (const Case& c : {Case{true, false, false, true}, Case{true, true, false, false},
                          Case{true, false, true, false}, Case{false, false, false, false}}) {
        LibraryRowView row;
        row.configure(repositoryNode(repositoryWith(std::nullopt)), 0, VandrelDensity::comfortable, "",
                      c.shows, c.touches, Date{0});
        EXPECT_EQ(row.separatorVisible(c.emphasized), c.visible);
    }
}

TEST(LibraryRowLayoutTests, ConfigurationSkipsEqualRowsUntilTheMinuteMoves) {
    const auto node = repositoryNode(repositoryWith(summaryOf(named("main"))));
    LibraryRowView row;
    // Times are compared by whole minutes: 600 and 659 both fall in minute 10, so the second call
    // reports no change, and 660 starts minute 11. The age texts depend on the time, so an
    // otherwise equal row must be configured again then.
    EXPECT_TRUE(row.configure(node, 0, VandrelDensity::comfortable, "", true, false, Date{600}));
    EXPECT_FALSE(row.configure(node, 0, VandrelDensity::comfortable, "", true, true, Date{659}));
    // The separator step runs even when the rest is skipped.
    EXPECT_TRUE(row.separatorTouchesSelection);
    EXPECT_TRUE(row.configure(node, 0, VandrelDensity::comfortable, "", true, true, Date{660}));

    // The branch split is kept while width, density and text stay.
    (void)row.layout(800, 44);
    (void)row.layout(800, 44);
    // Two layouts at width 800 cost one split; the new width of 900 makes the kept one useless and
    // costs a second.
    EXPECT_EQ(row.branchLayoutCount(), 1);
    (void)row.layout(900, 44);
    EXPECT_EQ(row.branchLayoutCount(), 2);
}

TEST(LibraryRowLayoutTests, BranchLayoutKeyWritesTheWidthWithAFraction) {
    // Width, density and text all go into the key, so a change in one of them leads to a different
    // entry. A whole number is still written with one decimal, 134 as 134.0, so that equal widths
    // give equal keys.
    EXPECT_EQ(libraryBranchLayoutKey(134, VandrelDensity::comfortable, "main"), "134.0|comfortable|main");
    EXPECT_EQ(libraryBranchLayoutKey(134.5, VandrelDensity::compact, "x"), "134.5|compact|x");
}

TEST(LibraryRowLayoutTests, BranchSplitPrefersWordBreaksWhenTheRestFits) {
    // With a fixed pitch font these plain letters all have the same advance, so widths can be
    // reasoned about as character counts.
    const QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QFontMetricsF metrics(font);
    const double character = metrics.horizontalAdvance(QStringLiteral("x"));
    // The half unit is slack, so that a text of exactly this many characters is not turned away by
    // rounding.
    const auto widthFor = [&](int characters) { return characters * character + 6 + 0.5; };

    const auto fits = LibraryBranchTextLayout::make(QStringLiteral("main"), font, widthFor(10));
    EXPECT_EQ(fits, (LibraryBranchTextLayout{.first = "main", .second = {}, .overflows = false}));

    // The whole text has 13 characters and the line holds 10. Breaking after the space leaves 8
    // and 5, which both fit, and the space stays with the first part.
    const auto words = LibraryBranchTextLayout::make(QStringLiteral("feature topic"), font, widthFor(10));
    EXPECT_EQ(words.first, QStringLiteral("feature "));
    EXPECT_EQ(words.second, QStringLiteral("topic"));
    EXPECT_FALSE(words.overflows);

    // The rest after the word break is too long, but the rest after the cluster break fits.
    const auto cluster = LibraryBranchTextLayout::make(QStringLiteral("ab cdefghijklm"), font, widthFor(10));
    EXPECT_EQ(cluster.first, QStringLiteral("ab cdefghi"));
    EXPECT_EQ(cluster.second, QStringLiteral("jklm"));

    // Here even a full first line leaves 17 characters. As no break makes the rest fit, the split
    // returns to the word break and reports the overflow.
    const auto overflow =
        LibraryBranchTextLayout::make(QStringLiteral("ab cdefghijklmnopqrstuvwxyz"), font, widthFor(10));
    EXPECT_EQ(overflow.first, QStringLiteral("ab "));
    EXPECT_TRUE(overflow.overflows);

    // A width of zero, as the branch column has in a narrow row, must still give a result and
    // count as overflowing.
    const auto none = LibraryBranchTextLayout::make(QStringLiteral("abc"), font, 0);
    EXPECT_TRUE(none.overflows);
}

TEST(LibraryRowLayoutTests, TitleMatchIgnoresCaseAndAccentsAndMarksTheFirstOnly) {
    struct Case {
        QString title, query;
        std::optional<std::pair<qsizetype, qsizetype>> match;
    };
    // A match is a start and a length in the title. "ai" occurs in Maintain at 1 and at 5, and the
    // first is reported. The query is trimmed before the search, so " DREL " matches 4 characters
    // from position 3, and a query of blanks matches nothing.
    for (const Case& c : {Case{QStringLiteral("\u00c9clair"), QStringLiteral("e"), std::pair{0, 1}},
                          Case{QStringLiteral("Maintain"), QStringLiteral("ai"), std::pair{1, 2}},
                          Case{QStringLiteral("Maintain"), QStringLiteral("   "), std::nullopt},
                          Case{QStringLiteral("Vandrel"), QStringLiteral(" DREL "), std::pair{3, 4}},
                          Case{QStringLiteral("Vandrel"), QStringLiteral("zz"), std::nullopt}}) {
        SCOPED_TRACE(c.title.toStdString() + "/" + c.query.toStdString());
        EXPECT_EQ(libraryTitleMatch(c.title, c.query), c.match);
    }
}

TEST(LibraryRowLayoutTests, RowHeightsComeFromFamilyAndDensity) {
    // The first argument chooses the family: true stands for header rows, false for repository
    // rows. The layout tests above pass 44 and 24 from this table.
    EXPECT_EQ(libraryRowHeight(false, VandrelDensity::comfortable), 44);
    EXPECT_EQ(libraryRowHeight(false, VandrelDensity::compact), 36);
    EXPECT_EQ(libraryRowHeight(true, VandrelDensity::comfortable), 28);
    EXPECT_EQ(libraryRowHeight(true, VandrelDensity::compact), 24);
}

TEST(LibraryRowLayoutTests, OpenedTextsByAge) {
    const Date now{1'000'000};
    // A negative argument gives a time after now, as when the clock was set back; the text for it
    // is the same as for a fresh opening.
    const auto ago = [&](double seconds) { return Date{now.secondsSince2001 - seconds}; };
    EXPECT_EQ(libraryOpenedText(ago(59), now), "Opened now");
    EXPECT_EQ(libraryOpenedText(ago(-30), now), "Opened now");
    // Ages are cut down to whole units, not rounded: 61 seconds is 1m, three hours and five
    // seconds is 3h, and 25 hours is 1d.
    EXPECT_EQ(libraryOpenedText(ago(61), now), "Opened 1m");
    EXPECT_EQ(libraryOpenedText(ago(3 * 3600 + 5), now), "Opened 3h");
    EXPECT_EQ(libraryOpenedText(ago(25 * 3600), now), "Opened 1d");
    // For eight days only the leading word is checked; the rest of the text is left open.
    EXPECT_NE(libraryOpenedText(ago(8 * 86400), now).find("Opened "), std::string::npos);
    EXPECT_EQ(libraryRelativeDateText(ago(30), now), "Just now");
    EXPECT_EQ(libraryRelativeDateText(ago(7200), now), "2 hours ago");
}

TEST(LibraryRowLayoutTests, PresentationTextsOfTheMainStates) {
    // Applies the change to a fresh clean summary on branch main, so the cases cannot influence
    // one another.
    const auto with = [](auto change) {
        auto summary = summaryOf(named("main"));
        change(summary);
        return summary;
    };
    struct Case {
        const char* name;
        RepositoryLibrarySnapshot::Repository repository;
        std::string branch, working, divergence;
        VandrelDesign::ColorRole role;
    };
    const auto tracking = [](RepositoryLauncherSummary& s) {
        s.upstream = "origin/main";
        s.upstreamComparison = UpstreamComparisonState::known;
    };
    // The cases also fix an order of precedence. Conflicts displace the change count: 4 changes
    // and 1 conflict read "1 conflict". An operation displaces both, and conflicts then move to
    // the divergence text, so 2 conflicts during step 3 of 7 read "Rebase 3/7" and "2 conflicts".
    // Without a step and a total the operation reads as paused. A detached head shows the first 8
    // characters of its object id, and a missing repository shows no branch even though its
    // summary has one.
    const std::vector<Case> cases{
        {"ahead and behind", repositoryWith(with([&](auto& s) {
             tracking(s);
             s.aheadCount = 2;
             s.behindCount = 5;
         })),
         "main", "Clean", "\u21912 \u21935", VandrelDesign::ColorRole::textSecondary},
        {"changes", repositoryWith(with([](auto& s) { s.changedCount = 3; })), "main", "3 changes",
         "No upstream", VandrelDesign::ColorRole::textSecondary},
        {"one change", repositoryWith(with([](auto& s) { s.changedCount = 1; })), "main", "1 change",
         "No upstream", VandrelDesign::ColorRole::textSecondary},
        {"conflicts win", repositoryWith(with([](auto& s) {
             s.changedCount = 4;
             s.conflictCount = 1;
         })),
         "main", "1 conflict", "No upstream", VandrelDesign::ColorRole::error},
        {"rebase", repositoryWith(with([](auto& s) {
             s.conflictCount = 2;
             s.operation = RepositoryLauncherOperationSummary{.kind = RepositoryOperationKind::rebase,
                                                              .phase = RepositoryOperationContextPhase{},
                                                              .step = 3,
                                                              .total = 7};
         })),
         "main", "Rebase 3/7", "2 conflicts", VandrelDesign::ColorRole::warning},
        {"paused merge", repositoryWith(with([](auto& s) {
             s.operation = RepositoryLauncherOperationSummary{.kind = RepositoryOperationKind::merge,
                                                              .phase = RepositoryOperationContextPhase{},
                                                              .step = std::nullopt,
                                                              .total = std::nullopt};
         })),
         "main", "Merge paused", "", VandrelDesign::ColorRole::warning},
        {"missing", repositoryWith(summaryOf(named("main")), RepositoryAvailability::missing), "",
         "Repository moved or deleted", "", VandrelDesign::ColorRole::warning},
        {"no summary", repositoryWith(std::nullopt), "Checking\u2026", "", "",
         VandrelDesign::ColorRole::textSecondary},
        {"detached",
         repositoryWith(summaryOf({RepositoryLauncherHead::Detached{GitObjectID{"0123456789abcdef"}}})),
         "Detached 01234567", "Clean", "No upstream", VandrelDesign::ColorRole::textSecondary},
        {"in step never fetched", repositoryWith(with(tracking)), "main", "Clean", "Cached",
         VandrelDesign::ColorRole::textSecondary},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto presentation = LibraryRepositoryPresentation::make(c.repository, std::nullopt, Date{2000});
        EXPECT_EQ(presentation.branch, c.branch);
        EXPECT_EQ(presentation.working, c.working);
        EXPECT_EQ(presentation.divergence, c.divergence);
        EXPECT_EQ(presentation.workingRole, c.role);
    }

    // A check running shows in place of the recency, and the comparison help names the upstream.
    const auto checking = LibraryRepositoryPresentation::make(
        repositoryWith(with(tracking)),
        LibraryAutomaticUpdateState{.isChecking = true, .result = std::nullopt}, Date{2000});
    EXPECT_EQ(checking.networkActivity, "Checking remote\u2026");
    // The two escapes are Unicode isolate marks around the upstream name; they keep a name with
    // right-to-left letters from reordering the sentence around it.
    EXPECT_EQ(checking.divergenceHelp,
              "Last known comparison with the local copy of \u2068origin/main\u2069. The remote has not "
              "been checked in this session.");
}

TEST(LibraryRowLayoutTests, QuickActionReasonsInOrder) {
    auto detached = repositoryWith(summaryOf({RepositoryLauncherHead::Detached{GitObjectID{"abc"}}}));
    auto noStatus = repositoryWith(std::nullopt);
    auto missing = repositoryWith(std::nullopt, RepositoryAvailability::missing);
    auto ready = repositoryWith(summaryOf(named("main")));
    using A = LibraryQuickAction;
    // The reasons are tried in a fixed order: selection, access, status, branch. The missing
    // repository has no status either, yet access is named first. Refresh passes without a status,
    // while push does not. A result of nullopt means the action is available, and the ready
    // repository gets it for a pull although its summary has no upstream.
    EXPECT_EQ(libraryQuickActionUnavailableReason(nullptr, A::fetch),
              LibraryQuickActionText::selectOneRepository);
    EXPECT_EQ(libraryQuickActionUnavailableReason(&missing, A::fetch),
              LibraryQuickActionText::restoreAccessFirst);
    EXPECT_EQ(libraryQuickActionUnavailableReason(&noStatus, A::refresh), std::nullopt);
    EXPECT_EQ(libraryQuickActionUnavailableReason(&noStatus, A::push),
              LibraryQuickActionText::refreshStatusFirst);
    EXPECT_EQ(libraryQuickActionUnavailableReason(&detached, A::pullMerge),
              LibraryQuickActionText::checkOutBranchFirst);
    EXPECT_EQ(libraryQuickActionUnavailableReason(&ready, A::pullRebase), std::nullopt);
}

TEST(LibraryRowLayoutTests, BranchDetailsHeadingsFollowHeadAndAvailability) {
    auto available = repositoryWith(summaryOf(named("topic")));
    auto unknown = repositoryWith(summaryOf(named("topic")), RepositoryAvailability::unknown);
    EXPECT_EQ(LibraryBranchDetailsSnapshot::make(available)->heading, "Current branch");
    EXPECT_EQ(LibraryBranchDetailsSnapshot::make(available)->copyTitle, "Copy Branch Name");
    // The summary is the same as above; availability alone changes the heading, because a branch
    // read earlier may no longer be the current one.
    EXPECT_EQ(LibraryBranchDetailsSnapshot::make(unknown)->heading, "Last known branch");
    // Without a summary there is no branch to describe, so the result is empty and callers have to
    // test it before reading from it.
    EXPECT_FALSE(LibraryBranchDetailsSnapshot::make(repositoryWith(std::nullopt)));
}

} // namespace library_row_layout_tests
} // namespace vandrel
