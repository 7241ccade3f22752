/*
 * Builds a small catalog on disk, opens one store over it and renders the search field and outline
 * in a window, four pictures in all: the full outline and a filtered one, for each palette. The
 * catalog is filled first, then one folder is deleted, and only then is the store created. Both
 * palette passes share that store, so each pass has to leave the query empty for the next. The
 * assertions cover the output folder and the saving of each picture, not what the pictures show.
 */
#include "VandrelUI/Library/Outline/LibraryOutlineTreeView.hpp"
#include "VandrelUI/Library/Outline/RepositoryLibraryOutlineView.hpp"
#include "VandrelUI/Library/Outline/RepositoryLibrarySearchField.hpp"
#include "VandrelUI/Library/tests/LibraryStoreTestSupport.hpp"

#include <QApplication>
#include <QVBoxLayout>
#include <filesystem>

namespace vandrel::library_testing {
namespace library_outline_screenshots {

// Not a check: draws the outline with groups, statuses and a receipt, light and dark, for a person to
// look at. Run with --gtest_also_run_disabled_tests; the pictures go to VANDREL_SHOTS_DIR.
TEST(LibraryOutlineScreenshots, DISABLED_DrawsTheOutlineLightAndDark) {
    const char* folder = std::getenv("VANDREL_SHOTS_DIR");
    // This must stop the test here, because a std::string is built from the pointer further down
    // and that is undefined for null.
    ASSERT_NE(folder, nullptr);
    LibraryFixture library;
    auto catalog = library.catalog();
    const auto work = catalog.createGroup("Work").id;
    (void)catalog.createGroup("Archive");
    // Braced initializers run in order, so conflictCount reads operation before the later
    // initializer moves it away. A summary with an operation gets 2 conflicts, one without gets 0.
    const auto summary = [&](std::string branch, int ahead, int behind, int changed,
                             std::optional<RepositoryLauncherOperationSummary> operation) {
        return RepositoryLauncherSummary{
            .version = RepositoryLauncherSummary::currentVersion,
            .head = {RepositoryLauncherHead::Named{.name = std::move(branch), .objectID = GitObjectID{}}},
            .upstream = "origin/main",
            .aheadCount = ahead,
            .behindCount = behind,
            .upstreamComparison = UpstreamComparisonState::known,
            .changedCount = changed,
            .stagedCount = 0,
            .unstagedCount = 0,
            .untrackedCount = 0,
            .conflictCount = operation ? 2 : 0,
            .operation = std::move(operation),
            .observedAt = library.now()};
    };
    struct Entry {
        std::string name;
        bool grouped;
        std::optional<RepositoryLauncherSummary> summary;
    };
    // The order matters: ids is filled in the same order, so ids[0] is vandrel-client and
    // ids.back() is old-prototype. An entry with nullopt stores no summary.
    const std::vector<Entry> entries{
        {"vandrel-client", true, summary("main", 2, 5, 0, std::nullopt)},
        {"design-notes", true,
         summary("feature/very-long-branch-name-for-the-outline-row-split", 0, 0, 3, std::nullopt)},
        {"engine", false,
         summary("rebase-work", 0, 0, 0,
                 RepositoryLauncherOperationSummary{.kind = RepositoryOperationKind::rebase,
                                                    .phase = RepositoryOperationContextPhase::active,
                                                    .step = 3,
                                                    .total = 7})},
        {"website", false, std::nullopt},
        {"moved-away", false, summary("main", 0, 0, 0, std::nullopt)},
        {"old-prototype", false, std::nullopt},
    };
    std::vector<UUID> ids;
    for (const auto& entry : entries) {
        const auto path = library.folder.path() / entry.name;
        std::filesystem::create_directories(path);
        const UUID id = catalog.addRepository(urlOf(path))->repositoryID;
        if (entry.grouped) {
            catalog.moveRepository(id, work, std::nullopt);
        }
        if (entry.summary) {
            catalog.storeLauncherSummary(entry.summary, id);
        }
        ids.push_back(id);
    }
    // The folder goes after its repository was added and before the store exists, so the store
    // starts with an entry whose path is gone.
    std::filesystem::remove_all(library.folder.path() / "moved-away");
    RepositoryLibraryStore store(library.configuration(false));
    // Removes old-prototype, the last entry; the section for removed repositories is expanded so
    // that its row can be seen.
    store.removeRepositoriesFromLibrary({ids.back()});
    store.setExpanded(true, RepositoryLibraryNodeID::removedSection());

    for (const bool dark : {false, true}) {
        QPalette palette = QApplication::style()->standardPalette();
        if (dark) {
            palette.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
            palette.setColor(QPalette::Base, QColor(0x25, 0x25, 0x25));
            palette.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xe8));
            palette.setColor(QPalette::Text, QColor(0xe8, 0xe8, 0xe8));
            palette.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0x9a));
            palette.setColor(QPalette::Highlight, QColor(0x2f, 0x6f, 0xd6));
            palette.setColor(QPalette::HighlightedText, Qt::white);
        }
        QApplication::setPalette(palette);
        // Declared before the window, so it is destroyed after it; the outline view inside the
        // window holds a pointer to this theme.
        VandrelTheme theme;
        QWidget window;
        window.setPalette(palette);
        theme.attach(&window);
        auto* layout = new QVBoxLayout(&window);
        // Created without a parent; adding it to the layout hands it to the window, which deletes
        // it at the end of the pass while the store still lives.
        auto* field = new RepositoryLibrarySearchField(store);
        layout->addWidget(field);
        auto* view = new RepositoryLibraryOutlineView(store, {}, &theme, library.scheduler);
        layout->addWidget(view);
        window.resize(1100, 560);
        testing::activate(window);
        store.setSelectedItemIDs({RepositoryLibraryNodeID::repository(RepositoryLibraryItemID{
            .repositoryID = ids[0], .occurrence = RepositoryLibraryItemOccurrence::library})});
        view->treeView()->setFocus();
        // A second round handles events that the first one posted, before the picture is taken.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        const auto name = std::string(folder) + "/outline-" + (dark ? "dark" : "light") + ".png";
        EXPECT_TRUE(window.grab().save(QString::fromStdString(name)));

        // Of the titles, only design-notes contains these letters.
        store.setQuery("de");
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        window.resize(700, 420);
        QCoreApplication::processEvents();
        const auto search = std::string(folder) + "/outline-search-" + (dark ? "dark" : "light") + ".png";
        EXPECT_TRUE(window.grab().save(QString::fromStdString(search)));
        // Without this the dark pass would draw its first picture still filtered.
        store.setQuery("");
    }
    // The palette belongs to the whole application, so it is put back for tests that run later in
    // the same process.
    QApplication::setPalette(QApplication::style()->standardPalette());
}

} // namespace library_outline_screenshots
} // namespace vandrel::library_testing
