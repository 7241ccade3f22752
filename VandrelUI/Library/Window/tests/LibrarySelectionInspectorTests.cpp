/*
 * Checks what the library inspector says about a selection and how its view lays that out. The
 * helpers build group and repository nodes, and the first two tests pass trees of them with a set
 * of selected IDs to libraryInspectorPresentation. The last test feeds finished presentations to a
 * LibraryInspectorView and measures its labels at several widths. It applies and resizes the same
 * view repeatedly, so its steps depend on their order.
 */
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Library/Window/LibrarySelectionInspector.hpp"
#include "VandrelUI/Library/Window/tests/LibraryWindowTestSupport.hpp"

#include <QLabel>

namespace vandrel::library_window_testing {
namespace library_selection_inspector_tests {

using NodeIDs = std::set<RepositoryLibraryNodeID>;

// Makes a childless node whose id and kind use the same repository and occurrence pair. The title
// comes from visibleName, so an alias such as "Shop" replaces the default "app", and the subtitle
// holds the path that the inspector is expected to show.
RepositoryLibraryNode repositoryNode(RepositoryLibrarySnapshot::Repository repository) {
    return RepositoryLibraryNode{
        .id = RepositoryLibraryNodeID::repository({repository.id, RepositoryLibraryItemOccurrence::library}),
        .kind = {RepositoryLibraryNodeKind::Repository{
            {repository.id, RepositoryLibraryItemOccurrence::library}}},
        .title = repository.visibleName(),
        .subtitle = repository.url.path(),
        .repository = repository,
        .receipt = std::nullopt,
        .children = {},
        .remoteUpdate = std::nullopt};
}

// Takes the children by value and moves them into the node. A caller's own node is copied on the
// way in, so its id stays usable for a selection.
RepositoryLibraryNode groupNode(const UUID& id, std::string title,
                                std::vector<RepositoryLibraryNode> children,
                                std::optional<std::string> subtitle = std::nullopt) {
    return RepositoryLibraryNode{.id = RepositoryLibraryNodeID::group(id),
                                 .kind = {RepositoryLibraryNodeKind::Group{id}},
                                 .title = std::move(title),
                                 .subtitle = std::move(subtitle),
                                 .repository = std::nullopt,
                                 .receipt = std::nullopt,
                                 .children = std::move(children),
                                 .remoteUpdate = std::nullopt};
}

TEST(LibrarySelectionInspectorTests, SaysWhatTheSelectionHolds) {
    RepositoryLibrarySnapshot::Repository changed = repositoryWith(summaryOn(named("main")));
    changed.summary->changedCount = 3;
    changed.summary->aheadCount = 2;
    changed.summary->behindCount = 5;
    changed.alias = "Shop";
    // Here the second argument is nullopt, which leaves the summary without an upstream and leads
    // to the "No upstream" text below.
    RepositoryLibrarySnapshot::Repository quiet = repositoryWith(summaryOn(named("main"), std::nullopt));
    quiet.summary->operation = std::nullopt;
    const RepositoryLibraryNode shop = repositoryNode(changed);
    const RepositoryLibraryNode plain = repositoryNode(quiet);
    const UUID workID = UUID::random();
    const UUID emptyID = UUID::random();
    const UUID soloID = UUID::random();
    RepositoryLibraryNode grandchild = repositoryNode(repositoryWith(std::nullopt));
    // Puts grandchild two levels below the root group, one deeper than shop and plain.
    RepositoryLibraryNode nested = groupNode(UUID::random(), "Nested", {grandchild});
    // Work has three direct children, and "3 items in this group" counts nested as one of them
    // without adding its grandchild.
    const std::vector<RepositoryLibraryNode> tree = {
        groupNode(workID, "Work", {shop, plain, nested}, "3 repositories"),
        groupNode(emptyID, "Empty", {}),
        groupNode(soloID, "Solo", {repositoryNode(repositoryWith(std::nullopt))}),
    };

    struct Case {
        const char* name;
        // A set, so the row with two selected nodes reaches "2 items selected" only because their
        // IDs differ.
        NodeIDs selection;
        // Passed in separately and not derived from the tree: the rows with 0 and 1 use the same
        // filled tree, yet the text follows this number.
        std::size_t repositoryCount;
        LibrarySelectionInspectorPresentation expected;
    };
    const std::string oneRepository = "1 repository \u00b7 Select a row to inspect its path and status.";
    const std::string noRepositories = "No repositories in the Library";
    // Detail and help are the same sentence in the rows without a single repository, which is why
    // these constants appear twice in each expectation.
    const std::string selectOne = "Select one repository row to inspect its path and status.";
    const std::string notVisible = "Select one visible row to inspect its path and status.";
    const std::vector<Case> cases = {
        {"nothing selected, empty library", {}, 0, {"Library", std::nullopt, noRepositories, noRepositories}},
        {"nothing selected, one repository", {}, 1, {"Library", std::nullopt, oneRepository, oneRepository}},
        {"two rows", {shop.id, plain.id}, 2, {"2 items selected", std::nullopt, selectOne, selectOne}},
        {"a row the search hides",
         {RepositoryLibraryNodeID{"library:gone"}},
         2,
         {"Selection not visible", std::nullopt, notVisible, notVisible}},
        {"a grandchild is no candidate",
         {grandchild.id},
         2,
         {"Selection not visible", std::nullopt, notVisible, notVisible}},
        {"a group",
         {RepositoryLibraryNodeID::group(workID)},
         2,
         {"Work", "3 repositories", "3 items in this group", "3 items in this group"}},
        {"a group of one",
         {RepositoryLibraryNodeID::group(soloID)},
         2,
         {"Solo", std::nullopt, "1 item in this group", "1 item in this group"}},
        {"an empty group",
         {RepositoryLibraryNodeID::group(emptyID)},
         2,
         {"Empty", std::nullopt, "Library item", "Library item"}},
        {"a repository",
         {shop.id},
         2,
         {"Shop", "/work/projects/app", "3 changes \u00b7 \u21912 \u21935",
          "3 changes \u00b7 \u21912 \u21935\nLast known comparison with the local copy of "
          "\u2068origin/main\u2069. The "
          "remote "
          "has not been checked in this session."}},
        {"a repository without upstream",
         {plain.id},
         2,
         {"app", "/work/projects/app", "Clean \u00b7 No upstream", "Clean \u00b7 No upstream"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares title, path, detail and help in one step. For the changed repository the help
        // is the detail, a line break and the comparison help; without an upstream nothing is
        // added, so help equals detail.
        EXPECT_EQ(libraryInspectorPresentation(tree, c.selection, c.repositoryCount, now), c.expected);
    }
}

// Without a summary the working and divergence texts are both empty, so the detail must be empty
// too, with no lone separator left between them.
TEST(LibrarySelectionInspectorTests, RepositoryNotYetCheckedHasAnEmptyDetailAndHelp) {
    RepositoryLibraryNode node = repositoryNode(repositoryWith(std::nullopt));
    const std::vector<RepositoryLibraryNode> tree = {groupNode(UUID::random(), "G", {node})};
    const auto presentation = libraryInspectorPresentation(tree, {node.id}, 1, now);
    EXPECT_EQ(presentation.detail, "");
    EXPECT_EQ(presentation.help, "");
}

TEST(LibrarySelectionInspectorTests, TitleLeavesThePathTheRestOfTheLine) {
    LibraryInspectorView view;
    view.resize(600, 56);
    // Qt holds back resize events for a hidden widget, so the view is shown first and each later
    // resize takes effect at once.
    view.show();
    // 200 wide letters can't fit beside a path, which forces the title to be shortened.
    const LibrarySelectionInspectorPresentation withPath{.title = std::string(200, 'W'),
                                                         .path = "/home/someone/projects/app",
                                                         .detail = "Clean",
                                                         .help = "Clean"};
    view.apply(withPath, VandrelDensity::comfortable);
    // isHidden reports the label's own state, whether or not its parent is on screen.
    EXPECT_FALSE(view.pathLabel()->isHidden());
    EXPECT_EQ(view.titleLabel()->width(), 180);
    EXPECT_EQ(view.titleLabel()->x(), 14);
    // The title starts at the 14 px inset and is 180 px wide; after a 12 px gap the path starts at
    // 206.
    EXPECT_EQ(view.pathLabel()->x(), 14 + 180 + 12);
    // QRect::right() is one less than the true edge, hence the + 1. The path ends at 586 and so
    // gets 380 px.
    EXPECT_EQ(view.pathLabel()->geometry().right() + 1, 600 - 14);
    EXPECT_TRUE(view.titleLabel()->text().contains(QChar(0x2026)));
    // The tooltip keeps all 200 characters while the visible text ends up with an ellipsis.
    EXPECT_EQ(view.titleLabel()->toolTip().size(), 200);
    EXPECT_EQ(view.detailLabel()->width(), 600 - 28);
    EXPECT_EQ(view.titleLabel()->font().pointSizeF(), 11);

    // Narrower than the path's reserve: the title gets nothing.
    view.resize(110, 56);
    // The insets leave 110 - 28 = 82 px, and the path has priority over the title for them.
    EXPECT_EQ(view.titleLabel()->width(), 0);
    // Narrower than the insets: nothing gets any width.
    view.resize(20, 52);
    // Here 20 - 28 = -8, so the widths must be held at zero instead of going negative.
    EXPECT_EQ(view.titleLabel()->width(), 0);
    EXPECT_EQ(view.pathLabel()->width(), 0);
    EXPECT_EQ(view.detailLabel()->width(), 0);

    // Without a path the title takes the line and the path hides.
    view.resize(600, 52);
    // Reuses the view that just showed a path, so this also proves that a new presentation hides
    // the old path label and gives its space back.
    view.apply(
        {.title = "Library", .path = std::nullopt, .detail = "2 repositories", .help = "2 repositories"},
        VandrelDensity::compact);
    EXPECT_TRUE(view.pathLabel()->isHidden());
    // The title label spans all 572 px, although "Library" needs far less.
    EXPECT_EQ(view.titleLabel()->width(), 600 - 28);
    // The compact density lowers the title from 11 to 10 points, so apply must set the font each
    // time and not just once.
    EXPECT_EQ(view.titleLabel()->font().pointSizeF(), 10);
    EXPECT_EQ(view.detailLabel()->toolTip(), QStringLiteral("2 repositories"));
}

} // namespace library_selection_inspector_tests
} // namespace vandrel::library_window_testing
