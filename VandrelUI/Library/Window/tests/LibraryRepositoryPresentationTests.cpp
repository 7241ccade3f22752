/*
 * Runs LibraryRepositoryPresentation::make over a table of repository states and compares the
 * resulting texts, colour role, help and network activity with the expected ones. Every row starts
 * from the same repository on branch main, and its setUp function changes that repository, the
 * optional automatic-update state, or neither. The loop after the table makes the presentation
 * with the shared now and a fixed locale, so a row has to state just its difference from the
 * default. A second test covers libraryCheckDateText, which writes a check date in the form of a
 * given locale.
 */
#include "VandrelUI/Library/Window/LibraryRepositoryPresentation.hpp"
#include "VandrelUI/Library/Window/tests/LibraryWindowTestSupport.hpp"

#include <QDateTime>
#include <functional>
#include <gtest/gtest.h>

namespace vandrel::library_window_testing {
namespace library_repository_presentation_tests {

using Role = VandrelDesign::ColorRole;
using Outcome = RepositoryLibraryAutomaticFetchOutcome;

// Expected help when an upstream is compared but no successful fetch date is known. Rows with a
// fetch outcome, or with automatic fetch off, append their own text to it. The U+2068 and U+2069
// pair isolates the branch name, so a right-to-left name can't reorder the words around it.
const std::string neverChecked =
    "Last known comparison with the local copy of \u2068origin/main\u2069. The remote has "
    "not been checked in this session.";

// One row of the table: setUp prepares the input, the fields after it hold what the presentation
// must contain. When datedHelp is set, help is not compared at all, so rows with a date leave it
// as nullopt.
struct Case {
    const char* name;
    std::function<void(RepositoryLibrarySnapshot::Repository&, std::optional<LibraryAutomaticUpdateState>&)>
        setUp;
    // Serves as the expected fullBranch too, except in the row that has no summary.
    std::string branch;
    std::string working;
    std::string divergence;
    Role role;
    // Exact help, or, for a help with a check date, its start and end.
    std::optional<std::string> help;
    // A nullopt here is an expectation of its own: the presentation must report no activity.
    std::optional<std::string> networkActivity;
    std::optional<std::pair<std::string, std::string>> datedHelp = std::nullopt;
};

// Dereferences without a check, so summary must hold a value; a row that resets it can't use this
// helper afterwards. The reference points into the repository, so writes through it change the
// object under test.
RepositoryLauncherSummary& summaryOf(RepositoryLibrarySnapshot::Repository& repository) {
    return *repository.summary;
}

TEST(LibraryRepositoryPresentationTests, PresentsEachRepositoryStateAsTheLibraryReadsIt) {
    // Stops just before the date, whose text varies with now and the time zone. Dated rows check
    // this start and the closing full stop and leave the middle open.
    const std::string compared =
        "Compared with the local copy of \u2068origin/main\u2069. Last successful remote check: ";
    // The values are positional: branch, working, divergence, role, help, network activity and,
    // for dated rows, the pair for datedHelp. The first three are all strings, so swapping two of
    // them still compiles.
    const std::vector<Case> cases = {
        {"missing, with a stored branch",
         [](auto& r, auto&) { r.availability = RepositoryAvailability::missing; }, "",
         "Repository moved or deleted", "", Role::warning, std::nullopt, std::nullopt},
        {"permission required",
         [](auto& r, auto&) { r.availability = RepositoryAvailability::permissionRequired; }, "",
         "Grant Access\u2026", "", Role::warning, std::nullopt, std::nullopt},
        {"not a repository",
         [](auto& r, auto&) { r.availability = RepositoryAvailability::invalidRepository; }, "",
         "Not a Git repository", "", Role::warning, std::nullopt, std::nullopt},
        {"unavailable, while checking",
         []([[maybe_unused]] auto& r, auto& u) {
             // Availability wins over the summary, which is still present here: branch and
             // divergence become empty and the working text names the problem. The running check
             // set below goes unreported too.
             r.availability = RepositoryAvailability::unavailable;
             u = LibraryAutomaticUpdateState{.isChecking = true, .result = std::nullopt};
         },
         "", "Status unavailable", "", Role::warning, std::nullopt, std::nullopt},
        {"no summary yet", [](auto& r, auto&) { r.summary.reset(); }, "Checking\u2026", "", "",
         Role::textSecondary, std::nullopt, std::nullopt},
        {"detached with a short name",
         [](auto& r, auto&) { summaryOf(r).head = {RepositoryLauncherHead::Detached{GitObjectID{"abc12"}}}; },
         "Detached abc12", "Clean", "Cached", Role::textSecondary, neverChecked, std::nullopt},
        {"detached",
         [](auto& r, auto&) {
             // A long object ID is cut to its first 8 characters, here 01234567, while the 5
             // characters of abc12 above stay whole.
             summaryOf(r).head = {RepositoryLauncherHead::Detached{GitObjectID{"0123456789abcdef0123"}}};
         },
         "Detached 01234567", "Clean", "Cached", Role::textSecondary, neverChecked, std::nullopt},
        {"unborn", [](auto& r, auto&) { summaryOf(r).head = {RepositoryLauncherHead::Unborn{"trunk"}}; },
         "Unborn \u2068trunk\u2069", "Clean", "Cached", Role::textSecondary, neverChecked, std::nullopt},
        {"rebase 3 of 7 with 2 conflicts, remote ignored",
         []([[maybe_unused]] auto& r, auto& u) {
             // Step 3 of 7 gives "Rebase 3/7". An operation in progress takes the working text,
             // which pushes the conflicts into the divergence text.
             summaryOf(r).operation = RepositoryLauncherOperationSummary{
                 RepositoryOperationKind::rebase, RepositoryOperationContextPhase{}, 3, 7};
             summaryOf(r).conflictCount = 2;
             // During an operation neither the comparison help nor the running check is presented,
             // so both expectations are nullopt.
             u = LibraryAutomaticUpdateState{.isChecking = true, .result = std::nullopt};
         },
         "main", "Rebase 3/7", "2 conflicts", Role::warning, std::nullopt, std::nullopt},
        {"merge with a step only",
         [](auto& r, auto&) {
             // With a step but no total, the step stands alone, without a slash.
             summaryOf(r).operation = RepositoryLauncherOperationSummary{
                 RepositoryOperationKind::merge, RepositoryOperationContextPhase{}, 2, std::nullopt};
         },
         "main", "Merge 2", "", Role::warning, std::nullopt, std::nullopt},
        {"cherry-pick without progress",
         [](auto& r, auto&) {
             summaryOf(r).operation = RepositoryLauncherOperationSummary{RepositoryOperationKind::cherryPick,
                                                                         RepositoryOperationContextPhase{},
                                                                         std::nullopt, std::nullopt};
         },
         "main", "Cherry-pick paused", "", Role::warning, std::nullopt, std::nullopt},
        {"no upstream, while checking",
         []([[maybe_unused]] auto& r, auto& u) {
             // Without an upstream there is nothing to compare, so the help is absent and the
             // running check set below yields no network activity.
             summaryOf(r).upstream.reset();
             u = LibraryAutomaticUpdateState{.isChecking = true, .result = std::nullopt};
         },
         "main", "Clean", "No upstream", Role::textSecondary, std::nullopt, std::nullopt},
        {"1 change, 2 ahead, never fetched",
         [](auto& r, auto&) {
             summaryOf(r).changedCount = 1;
             summaryOf(r).aheadCount = 2;
         },
         "main", "1 change", "\u21912", Role::textSecondary, neverChecked, std::nullopt},
        {"3 changes, 2 ahead and 5 behind",
         [](auto& r, auto&) {
             summaryOf(r).changedCount = 3;
             // The staged count differs from the changed count on purpose: the text must still say
             // 3 changes, neither 9 nor 12.
             summaryOf(r).stagedCount = 9;
             summaryOf(r).aheadCount = 2;
             summaryOf(r).behindCount = 5;
         },
         "main", "3 changes", "\u21912 \u21935", Role::textSecondary, neverChecked, std::nullopt},
        {"3 behind", [](auto& r, auto&) { summaryOf(r).behindCount = 3; }, "main", "Clean", "\u21933",
         Role::textSecondary, neverChecked, std::nullopt},
        {"upstream gone",
         [](auto& r, auto&) { summaryOf(r).upstreamComparison = UpstreamComparisonState::gone; }, "main",
         "Clean", "Gone", Role::textSecondary, neverChecked, std::nullopt},
        {"comparison unknown",
         [](auto& r, auto&) { summaryOf(r).upstreamComparison = UpstreamComparisonState::unknown; }, "main",
         "Clean", "Sync unknown", Role::textSecondary, neverChecked, std::nullopt},
        {"comparison absent", [](auto& r, auto&) { summaryOf(r).upstreamComparison.reset(); }, "main",
         "Clean", "Sync unknown", Role::textSecondary, neverChecked, std::nullopt},
        {"1 conflict over changes, in step, read after a fetch 2 minutes ago",
         []([[maybe_unused]] auto& r, auto& u) {
             summaryOf(r).conflictCount = 1;
             // One conflict hides the 4 changes from the working text. With no operation in
             // progress the role is error, whereas the rebase row above expects warning.
             summaryOf(r).changedCount = 4;
             // A fetch 120 s old still counts as "Synced", and the row below with exactly 300 s
             // gives "Cached". Together they put the limit above 120 s and no later than 300 s.
             u = checkResult(Outcome::upToDate(), Date{now.secondsSince2001 - 120});
         },
         "main", "1 conflict", "Synced", Role::error, std::nullopt, std::nullopt,
         std::pair{compared, std::string(".")}},
        {"in step, last fetch offline",
         []([[maybe_unused]] auto& r, auto& u) {
             u = checkResult(Outcome::failed(RepositoryOperationFailureKind::network), std::nullopt);
         },
         "main", "Clean", "Offline", Role::textSecondary, neverChecked + " Offline", std::nullopt},
        {"in step, fetch rejected, while checking",
         []([[maybe_unused]] auto& r, auto& u) {
             // The earlier failure stays in the divergence text while the new check appears as
             // network activity, so the two don't replace each other.
             u = checkResult(Outcome::failed(RepositoryOperationFailureKind::rejected), std::nullopt, true);
         },
         "main", "Clean", "Fetch failed", Role::textSecondary, neverChecked + " Fetch failed",
         "Checking remote\u2026"},
        {"in step, sign-in required",
         []([[maybe_unused]] auto& r, auto& u) {
             u = checkResult(Outcome::authenticationRequired(), std::nullopt);
         },
         "main", "Clean", "Sign in", Role::textSecondary, neverChecked + " Sign in required", std::nullopt},
        {"in step, manual fetch needed",
         []([[maybe_unused]] auto& r, auto& u) { u = checkResult(Outcome::unavailable(), std::nullopt); },
         "main", "Clean", "Manual Fetch", Role::textSecondary, neverChecked + " Manual Fetch needed",
         std::nullopt},
        {"ahead, manual fetch needed",
         []([[maybe_unused]] auto& r, auto& u) {
             // The ahead count needs the divergence text, so the fetch outcome moves to network
             // activity. In the row above, which is in step, the outcome takes the divergence text
             // itself and no activity is expected.
             summaryOf(r).aheadCount = 1;
             u = checkResult(Outcome::unavailable(), std::nullopt);
         },
         "main", "Clean", "\u21911", Role::textSecondary, neverChecked + " Manual Fetch needed",
         "Manual Fetch needed"},
        {"in step, no state", [](auto&, auto&) {}, "main", "Clean", "Cached", Role::textSecondary,
         neverChecked, std::nullopt},
        {"in step, fetched exactly 300 s ago",
         []([[maybe_unused]] auto& r, auto& u) {
             u = checkResult(Outcome::upToDate(), Date{now.secondsSince2001 - 300});
         },
         "main", "Clean", "Cached", Role::textSecondary, std::nullopt, std::nullopt,
         std::pair{compared, std::string(".")}},
        {"in step, fetch dated after now",
         []([[maybe_unused]] auto& r, auto& u) {
             // A date even 1 s after now must not pass as recent, although its age of -1 s is
             // below any upper limit.
             u = checkResult(Outcome::upToDate(), Date{now.secondsSince2001 + 1});
         },
         "main", "Clean", "Cached", Role::textSecondary, std::nullopt, std::nullopt,
         std::pair{compared, std::string(".")}},
        {"in step, status read before the fetch",
         []([[maybe_unused]] auto& r, auto& u) {
             // The status was read 60 s ago and the fetch came 30 s ago, so the comparison
             // predates the fetch. The result is "Cached" although the fetch itself is recent
             // enough.
             summaryOf(r).observedAt = Date{now.secondsSince2001 - 60};
             u = checkResult(Outcome::updated(), Date{now.secondsSince2001 - 30});
         },
         "main", "Clean", "Cached", Role::textSecondary, std::nullopt, std::nullopt,
         std::pair{compared, std::string(".")}},
        {"automatic fetch off", [](auto& r, auto&) { r.automaticFetchEnabled = false; }, "main", "Clean",
         "Cached", Role::textSecondary,
         neverChecked +
             " Automatic Fetch is off for this repository. Manual Fetch and local updates are still "
             "available.",
         std::nullopt},
    };
    // A fixed locale keeps the result independent of the settings of the machine that runs the
    // test.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for every row, together with the empty update state, so no change made by one
        // setUp leaks into the next.
        RepositoryLibrarySnapshot::Repository repository = repositoryWith(summaryOn(named("main")));
        std::optional<LibraryAutomaticUpdateState> updates;
        c.setUp(repository, updates);
        const LibraryRepositoryPresentation presentation =
            LibraryRepositoryPresentation::make(repository, updates, now, english);
        EXPECT_EQ(presentation.branch, c.branch);
        EXPECT_EQ(presentation.fullBranch,
                  c.branch == "Checking\u2026" ? "Checking repository status" : c.branch);
        EXPECT_EQ(presentation.working, c.working);
        EXPECT_EQ(presentation.divergence, c.divergence);
        EXPECT_EQ(presentation.workingRole, c.role);
        EXPECT_EQ(presentation.networkActivity, c.networkActivity);
        if (c.datedHelp) {
            // An assertion rather than an expectation, because the next lines dereference the
            // help. If it fails, the test ends here and later rows don't run.
            ASSERT_TRUE(presentation.divergenceHelp);
            EXPECT_TRUE(presentation.divergenceHelp->starts_with(c.datedHelp->first))
                << *presentation.divergenceHelp;
            EXPECT_TRUE(presentation.divergenceHelp->ends_with(c.datedHelp->second))
                << *presentation.divergenceHelp;
        } else {
            EXPECT_EQ(presentation.divergenceHelp, c.help);
        }
    }
}

TEST(LibraryRepositoryPresentationTests, WritesTheCheckDateWithSecondsAndTheDayPeriod) {
    // 2026-12-17 14:03:09 local time.
    const QDateTime moment(QDate(2026, 12, 17), QTime(14, 3, 9), Qt::LocalTime);
    const Date date = Date::fromUnixSeconds(static_cast<double>(moment.toSecsSinceEpoch()));
    EXPECT_EQ(libraryCheckDateText(date, QLocale(QLocale::English, QLocale::UnitedStates)),
              "Dec 17, 2:03:09 PM");
    // The same instant keeps its 24-hour clock in German, where English turns 14 into 2 PM.
    // Neither text contains the year.
    EXPECT_EQ(libraryCheckDateText(date, QLocale(QLocale::German, QLocale::Germany)), "17 Dez., 14:03:09");
}

} // namespace library_repository_presentation_tests
} // namespace vandrel::library_window_testing
