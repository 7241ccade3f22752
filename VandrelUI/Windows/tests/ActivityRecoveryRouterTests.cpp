/*
 * Checks how recovery routes are normalized, kept and announced, and what the search command does.
 * Routes go into a router, which holds the latest one until it is taken and signals each arrival
 * to connected windows. The tests play the window by connecting lambdas to the router's signals.
 * They check results straight after the call, without running an event loop, so they rely on the
 * signals being delivered directly.
 */
#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelUI/Windows/ActivityRecoveryRouter.hpp"

#include <QAction>
#include <QKeySequence>
#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

namespace vandrel {
namespace activity_recovery_router_tests {

namespace fs = std::filesystem;
using Route = ActivityRecoveryRoute;

TEST(ActivityRecoveryRouterTests, NormalizesRepositoryPathsAndNames) {
    testing::TemporaryFolder folder;
    // The expected paths are built on this root, so they hold only while the temporary folder's
    // own path contains no symbolic link.
    const std::string root = folder.path().string();
    fs::create_directories(folder.path() / "real" / "app");
    fs::create_symlink(folder.path() / "real", folder.path() / "link");
    // A relative target is resolved from the folder that holds the link, so this one leads to
    // real/app under the root.
    fs::create_symlink("real/app", folder.path() / "relative");
    fs::create_symlink(folder.path() / "nowhere", folder.path() / "dangling");

    // Pairs of a given route and its normalized form. A blank name is replaced by the last path
    // component, and other names are trimmed: " App " becomes "App". Links are followed even where
    // the rest of the path does not exist, so "/link/new/tool" becomes "/real/new/tool". The root
    // has no last component and is named "/".
    const std::pair<Route, Route> cases[] = {
        {Route::preserveCurrentScope(), Route::preserveCurrentScope()},
        {Route::allRepositories(), Route::allRepositories()},
        {Route::repository(root + "/real/app", "  "), Route::repository(root + "/real/app", "app")},
        {Route::repository(root + "/real/app/", "\n"), Route::repository(root + "/real/app", "app")},
        {Route::repository(root + "/real/./x/../app", " App "), Route::repository(root + "/real/app", "App")},
        {Route::repository(root + "/link/app", "App"), Route::repository(root + "/real/app", "App")},
        {Route::repository(root + "/relative", ""), Route::repository(root + "/real/app", "app")},
        // Nothing below the link exists yet; realpath would give up here.
        {Route::repository(root + "/link/new/tool", ""), Route::repository(root + "/real/new/tool", "tool")},
        {Route::repository(root + "/link/new/../app", ""), Route::repository(root + "/real/app", "app")},
        {Route::repository(root + "/dangling/tool", ""), Route::repository(root + "/nowhere/tool", "tool")},
        {Route::repository("/", " "), Route::repository("/", "/")},
    };
    for (const auto& [given, expected] : cases) {
        const Route normalized = given.normalized();
        const auto* repository = std::get_if<Route::Repository>(&given.value);
        EXPECT_EQ(normalized, expected) << (repository != nullptr ? repository->canonicalPath : "");
        // Normalizing twice must change nothing, or a route normalized on its way in could stop
        // matching itself later.
        EXPECT_EQ(normalized.normalized(), normalized);
    }
}

TEST(ActivityRecoveryRouterTests, RoutesAreKeptUntilTakenAndAnnouncedOnce) {
    ActivityRecoveryRouter router;
    router.route(Route::repository("/work/app/", "App"));
    // The second route replaces the first; the router keeps one pending route, not a queue.
    router.route(Route::allRepositories());
    EXPECT_EQ(router.takePendingRoute(), Route::allRepositories());
    EXPECT_EQ(router.takePendingRoute(), std::nullopt);

    // An open window takes the pending route on the announcement, so a later start finds none.
    std::vector<Route> applied;
    // Declared after the vector, so it is destroyed first and its connection ends before the
    // vector the lambda writes to.
    QObject window;
    QObject::connect(
        &router, &ActivityRecoveryRouter::showActivityRoute, &window,
        [&](const Route& announced) { applied.push_back(router.takePendingRoute().value_or(announced)); });
    // The path and the blank name come back cleaned up, which shows that the router normalizes
    // what it is given.
    router.route(Route::repository("/work/./app/", " "));
    EXPECT_EQ(applied, std::vector{Route::repository("/work/app", "app")});
    EXPECT_EQ(router.takePendingRoute(), std::nullopt);
}

TEST(ActivityRecoveryRouterTests, SearchCommandIsAlwaysEnabledAndAsksForTheSearchField) {
    ActivityRecoveryRouter router;
    QObject owner;
    const QList<QAction*> actions = ActivityRecoverySearchCommands::make(&owner, router);
    // Stops the test here if the count is wrong, since the lines below index into the list.
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->objectName(), QStringLiteral("vandrel.activity.searchActivity"));
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Search Activity\u2026"));
    EXPECT_EQ(actions[0]->shortcut(), QKeySequence(QKeySequence::Find));
    EXPECT_TRUE(actions[0]->isEnabled());
    EXPECT_TRUE(actions[1]->isSeparator());

    int requests = 0;
    // Receives the calls below and dies with the locals they write, taking any call still queued along.
    QObject receiver;
    QObject::connect(&router, &ActivityRecoveryRouter::focusActivitySearch, &receiver, [&] { ++requests; });
    actions[0]->trigger();
    EXPECT_EQ(requests, 1);
}

} // namespace activity_recovery_router_tests
} // namespace vandrel
