/*
 * Renders the library window to PNG files in a light and a dark palette: a filled library, its
 * branch details, a search without results, and an empty library. One catalog is filled by hand
 * once, then each palette pass opens its own store and window over it, so both passes show the
 * same data. Within a pass the order counts, because the search replaces the rows that the earlier
 * pictures need. The palette belongs to the whole application, so it is kept before the first pass
 * and set back after each loop.
 */
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Library/Window/LibraryBranchDetails.hpp"
#include "VandrelUI/Library/Window/RepositoryLibraryWindow.hpp"
#include "VandrelUI/Library/Window/tests/LibraryWindowTestSupport.hpp"
#include "VandrelUI/Library/tests/LibraryStoreTestSupport.hpp"

#include <QApplication>
#include <QPalette>
#include <QPixmap>
#include <QTest>
#include <cstdlib>
#include <filesystem>

namespace vandrel::library_testing {
namespace library_window_screenshots {

using testing::TemporaryRepository;
namespace window_testing = library_window_testing;

// Pictures of the library window for people to look at; runs only when VANDREL_LIBRARY_SHOTS names the
// folder to write them to.
TEST(LibraryWindowScreenshots, LibraryWithGroupsStatusesAndBranchDetails) {
    const char* target = std::getenv("VANDREL_LIBRARY_SHOTS");
    if (target == nullptr) {
        GTEST_SKIP() << "VANDREL_LIBRARY_SHOTS is not set";
    }
    const std::filesystem::path folder(target);
    // Makes missing parent folders too and accepts a folder that is already there, so a second run
    // can write over its earlier pictures.
    std::filesystem::create_directories(folder);

    LibraryFixture library;
    // Held for the whole setup because the folders are reached again by index: 0 to 4 are added to
    // the catalog, and the folder of 4 is removed afterwards.
    std::vector<TemporaryRepository> repositories;
    for (int index = 0; index < 5; ++index) {
        repositories.push_back(TemporaryRepository::create());
    }
    auto catalog = library.catalog();
    const auto work = catalog.createGroup("Work");
    const auto tools = catalog.createGroup("Tools");
    // Returns the id that the summaries and the selection below refer to. A null alias or an
    // absent group skips its step, so a repository without a group stays in the ungrouped section.
    // The result of adding is dereferenced directly, so the folder has to be one the catalog
    // accepts.
    const auto add = [&](const TemporaryRepository& repository, std::optional<UUID> group,
                         const char* alias) {
        const UUID id = catalog.addRepository(urlOf(repository.path()))->repositoryID;
        if (alias != nullptr) {
            catalog.setAlias(std::string(alias), id);
        }
        if (group) {
            catalog.moveRepository(id, group, std::nullopt);
        }
        return id;
    };
    const UUID shop = add(repositories[0], work.id, "Storefront");
    const UUID api = add(repositories[1], work.id, "Payments API");
    const UUID cli = add(repositories[2], tools.id, "release-tools");
    const UUID site = add(repositories[3], std::nullopt, "Website");
    const UUID old = add(repositories[4], std::nullopt, "Old prototype");

    // Replaces the fixed time of the support header with the fixture's clock. The window of the
    // filled library reads the same clock, so the time of a summary and the present agree.
    auto summary = [&](std::string branch) {
        auto value = window_testing::summaryOn(window_testing::named(std::move(branch)));
        value.observedAt = library.now();
        return value;
    };
    auto shopSummary = summary("feature/checkout-redesign");
    shopSummary.changedCount = 3;
    shopSummary.aheadCount = 2;
    shopSummary.behindCount = 5;
    catalog.storeLauncherSummary(shopSummary, shop);
    // Combines an active rebase with two conflicts on one row, while the other rows have no
    // operation.
    auto apiSummary = summary("main");
    apiSummary.operation = RepositoryLauncherOperationSummary{RepositoryOperationKind::rebase,
                                                              RepositoryOperationContextPhase::active, 3, 7};
    apiSummary.conflictCount = 2;
    catalog.storeLauncherSummary(apiSummary, api);
    catalog.storeLauncherSummary(summary("main"), cli);
    // The branch name is also markup, so the picture tells whether it is drawn letter by letter or
    // as an italic x. Resetting the upstream gives this row a branch that follows nothing.
    auto siteSummary = summary("<i>x</i>");
    siteSummary.upstream.reset();
    siteSummary.changedCount = 1;
    catalog.storeLauncherSummary(siteSummary, site);
    catalog.storeLauncherSummary(summary("main"), old);
    // Removed after the catalog has the entry and its summary, but before a store is made: the row
    // stays in the library while its folder is gone.
    std::filesystem::remove_all(repositories[4].path());

    const QPalette original = QApplication::palette();
    for (const bool dark : {false, true}) {
        // Set before the widgets are built, so that they start out with the palette of this pass.
        QApplication::setPalette(dark ? testing::darkPalette() : original);
        // The store outlives the window, which closes its quick action on the store as it goes.
        RepositoryLibraryStore store(library.configuration(true));
        VandrelTheme theme;
        QWidget host;
        theme.attach(&host);
        host.resize(1100, 640);
        // The host owns the window as its parent. Locals are destroyed in reverse order, so the
        // host takes the window down first, then the theme goes, and the store that the window
        // refers to goes last.
        auto* window = new RepositoryLibraryWindow(
            store, RepositoryLibraryWindowInputs{.now = [&] { return library.now(); }}, &host);
        window->resize(host.size());
        host.show();
        // Both groups and both sections are opened so that the repository rows inside them are in
        // the picture.
        store.setExpandedItemIDs(
            {RepositoryLibraryNodeID::recentSection(), RepositoryLibraryNodeID::group(work.id),
             RepositoryLibraryNodeID::group(tools.id), RepositoryLibraryNodeID::ungroupedSection()});
        store.setSelectedItemIDs(
            {RepositoryLibraryNodeID::repository({shop, RepositoryLibraryItemOccurrence::library})});
        // The outline applies what the store announced on a later turn.
        QTest::qWait(300);
        const std::string suffix = dark ? "dark" : "light";
        // A grab draws the host with its children into a pixmap. Saving returns false when the
        // file can't be written, which ends the test here.
        ASSERT_TRUE(
            host.grab().save(QString::fromStdString((folder / ("library-" + suffix + ".png")).string())));

        // Both dereferences below count on this repository being in the catalog with a summary,
        // which the setup has stored.
        const auto repository = store.repository(shop);
        LibraryBranchDetailsView details(*LibraryBranchDetailsSnapshot::make(*repository));
        details.setAutoFillBackground(true);
        details.adjustSize();
        details.show();
        QApplication::processEvents();
        ASSERT_TRUE(details.grab().save(
            QString::fromStdString((folder / ("branch-details-" + suffix + ".png")).string())));

        // Comes last in the pass, since a query that matches none of the names used above takes
        // the rows away.
        store.setQuery("zebra");
        QTest::qWait(100);
        ASSERT_TRUE(host.grab().save(
            QString::fromStdString((folder / ("library-no-results-" + suffix + ".png")).string())));
    }
    QApplication::setPalette(original);

    // The empty library at the two window sizes, in both appearances.
    LibraryFixture emptyLibrary;
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? testing::darkPalette() : original);
        for (const QSize size : {QSize(1600, 1000), QSize(1024, 700)}) {
            RepositoryLibraryStore store(emptyLibrary.configuration(true));
            VandrelTheme theme;
            QWidget host;
            theme.attach(&host);
            host.resize(size);
            auto* window = new RepositoryLibraryWindow(store, {}, &host);
            window->resize(host.size());
            host.show();
            QApplication::processEvents();
            // The name holds the width but not the height, so the sizes in the list need different
            // widths. The dark pass at 1024 by 700 writes library-empty-dark-1024.png.
            const std::string name = std::string("library-empty-") + (dark ? "dark-" : "light-") +
                                     std::to_string(size.width()) + ".png";
            ASSERT_TRUE(host.grab().save(QString::fromStdString((folder / name).string())));
        }
    }
    QApplication::setPalette(original);
}

} // namespace library_window_screenshots
} // namespace vandrel::library_testing
