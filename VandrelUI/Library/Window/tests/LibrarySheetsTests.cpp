/*
 * Tests the dialogs that the repository library window opens for naming, removing and restoring,
 * first as bare widgets fed with hand-made values and then through a real window, catalog and Git
 * repositories on disk. The bare tests build their rows with entry and reach inner widgets by
 * object name with find. The window tests go through SheetFixture: folders and catalog rows come
 * first, then make builds the store and the window, and results are read back from the store's
 * snapshot or from the disk. Effects that arrive later are awaited with eventually, and Trash
 * batches with finishBatch, which also advances the library's time. The fixture changes
 * XDG_DATA_HOME and the screenshot test changes the application palette; both are process-wide, so
 * both are put back.
 */
#include "TestSupport/RunGit.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelPersistence/RepositoryCatalog.hpp"
#include "VandrelPlatform/Process.hpp"
#include "VandrelUI/Conflict/ConflictDraftApplicationDelegate.hpp"
#include "VandrelUI/Foundation/tests/AccessibilityTestSupport.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Library/Window/LibrarySheets.hpp"
#include "VandrelUI/Library/Window/RepositoryLibraryWindow.hpp"
#include "VandrelUI/Library/Window/tests/LibraryWindowTestSupport.hpp"
#include "VandrelUI/Library/tests/LibraryStoreTestSupport.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>

namespace vandrel::library_testing {
namespace library_sheets_tests {

using Outcome = GroupRemovalSheet::Outcome;
using testing::eventually;

// Searches the whole tree below root, not just direct children, and gives null when no object has
// both this name and type T. Tests that use the result at once depend on the name existing; tests
// for an absent widget compare it with nullptr.
template <class T = QWidget>
T* find(const QObject* root, const char* name) {
    return root->findChild<T*>(QString::fromLatin1(name));
}

// Makes a folder URL comparable with a plain path by dropping a trailing slash: "/r/held/" has an
// empty filename, so its parent "/r/held" is returned, while "/r/held" comes back unchanged.
std::filesystem::path folderOf(const FileURL& url) {
    std::filesystem::path path = std::filesystem::path(url.path()).lexically_normal();
    return path.has_filename() ? path : path.parent_path();
}

// Builds a repository row by hand, with the last path component as display name, so
// entry("/r/shop") is called shop. An alias of "" stays different from no alias, a difference the
// title checks depend on.
RepositoryLibrarySnapshot::Repository entry(const std::string& path, std::optional<std::string> alias = {},
                                            bool withOperation = false) {
    // A summary is made just when an operation is wanted, because the operation is then written
    // through it; without the summary that write would have nothing to land in.
    RepositoryLibrarySnapshot::Repository repository = library_window_testing::repositoryWith(
        withOperation
            ? std::optional(library_window_testing::summaryOn(library_window_testing::named("main")))
            : std::nullopt);
    repository.url = *FileURL::fromPath(path);
    repository.displayName = std::filesystem::path(path).filename().string();
    repository.alias = std::move(alias);
    if (withOperation) {
        // The operation's presence is what the warning and notice checks vary, so its fields stay
        // at their defaults.
        repository.summary->operation = RepositoryLauncherOperationSummary{};
    }
    return repository;
}

// A library window over a real catalog, whose Trash is a data home inside the test's folder.
struct SheetFixture {
    // Declaration order matters here. The sandbox takes its root from library's folder, and since
    // members are destroyed in reverse, host goes before the theme attached to it and the store
    // goes before the library it was configured from.
    LibraryFixture library;
    testing::GitSandbox sandbox{.rootFolder = library.folder.path() / "git"};
    std::optional<std::string> previousDataHome;
    // Decides which folders count as busy with another library operation. The store's
    // configuration calls through this member instead of copying it, so a test can replace it
    // before or after make. By default no folder is held.
    std::function<bool(const FileURL&)> isHeld = [](const FileURL&) { return false; };
    VandrelTheme theme;
    std::unique_ptr<RepositoryLibraryStore> store;
    QWidget host;
    // Owned by host as its Qt parent, yet deleted by hand in the destructor. Stays null until make
    // runs.
    RepositoryLibraryWindow* window = nullptr;

    SheetFixture() {
        // The value is copied into a string because the pointer from getenv may stop being valid
        // once the variable changes. An unset variable leaves previousDataHome empty, which the
        // destructor keeps apart from a variable that was set to "".
        if (const char* previous = std::getenv("XDG_DATA_HOME")) {
            previousDataHome = previous;
        }
        std::filesystem::create_directories(library.folder.path() / "data");
        // Set before a store or window exists, so that later moves to the Trash land under trash()
        // and not in the Trash of the person running the tests.
        ProcessEnvironment::changeProgramVariable("XDG_DATA_HOME", (library.folder.path() / "data").c_str());
        testing::prepareGitSandbox(sandbox);
    }
    ~SheetFixture() {
        // The window goes while its store is alive and the test's data home is still in force.
        // Deleting it also takes it off host's list of children, so host does not delete it a
        // second time; if make never ran, this deletes null, which does nothing.
        delete window;
        if (previousDataHome) {
            ProcessEnvironment::changeProgramVariable("XDG_DATA_HOME", previousDataHome->c_str());
        } else {
            ProcessEnvironment::changeProgramVariable("XDG_DATA_HOME", std::nullopt);
        }
    }
    // A copy would restore the process-wide variable twice, and the store's callbacks hold the
    // address of this one fixture.
    SheetFixture(const SheetFixture&) = delete;
    SheetFixture& operator=(const SheetFixture&) = delete;

    std::filesystem::path trash() const { return library.folder.path() / "data" / "Trash"; }
    // Makes a real repository, so that a test can look for its .git folder to learn whether the
    // contents stayed or moved. The library does not know the folder until its path is passed to
    // add.
    std::filesystem::path repository(const std::string& name) {
        const auto path = library.folder.path() / "repositories" / name;
        std::filesystem::create_directories(path);
        (void)testing::git(sandbox, path, {"init", "-q"});
        return path;
    }
    // Tests that need a missing repository add the folder while it exists and delete it
    // afterwards, which leaves a catalog row with nothing behind it.
    UUID add(const std::filesystem::path& path) {
        return library.catalog().addRepository(urlOf(path))->repositoryID;
    }

    // Call it once per fixture: a second call would replace the store that the first window still
    // refers to. Rows put in the catalog beforehand can be looked up with node as soon as it
    // returns.
    RepositoryLibraryWindow& make() {
        theme.attach(&host);
        auto configuration = library.configuration(true);
        configuration.isHeldByLibraryOperation = [this](const FileURL& url) { return isHeld(url); };
        store = std::make_unique<RepositoryLibraryStore>(std::move(configuration));
        // The window asks the library fixture for the time instead of the system clock, which
        // keeps time under the test's control.
        window = new RepositoryLibraryWindow(
            *store, RepositoryLibraryWindowInputs{.now = [this] { return library.now(); }}, &host);
        host.resize(900, 600);
        window->resize(900, 600);
        host.show();
        return *window;
    }

    // Gives null both when no sheet is open and when the open one has another type, so one null
    // check covers both.
    template <class Sheet>
    Sheet* sheet() const {
        return qobject_cast<Sheet*>(window->sheet());
    }
    // Each poll first advances the library's time by one trashPause and then asks whether the
    // store is still working, so a batch that pauses several times finishes over several polls.
    // False means that eventually gave up with work still going on.
    [[nodiscard]] bool finishBatch() {
        return eventually([&] {
            library.advance(RepositoryLibraryStore::trashPause);
            return !store->isBatchWorking();
        });
    }
    // Looks at the roots and their direct children, which is as deep as a repository inside a
    // group. The result refers to a node of the store's tree, so pass it on at once and do not
    // keep it across a change to the library. An unknown id throws, which ends the test with the
    // id in the message.
    const RepositoryLibraryNode& node(const RepositoryLibraryNodeID& id) const {
        for (const RepositoryLibraryNode& root : store->tree()) {
            if (root.id == id) {
                return root;
            }
            for (const RepositoryLibraryNode& child : root.children) {
                if (child.id == id) {
                    return child;
                }
            }
        }
        throw std::runtime_error("no node " + id.rawValue);
    }
};

// A row's id pairs the repository with an occurrence, so the repository's UUID alone does not name
// a row. These tests address the library occurrence.
RepositoryLibraryNodeID libraryRow(const UUID& id) {
    return RepositoryLibraryNodeID::repository({id, RepositoryLibraryItemOccurrence::library});
}

// The delegate is shared by the whole application, so a draft left open elsewhere in the process
// would also answer true. That is why the New Group test checks for false again once its sheet has
// closed.
bool anySheetCountsAsWork() {
    return ConflictDraftApplicationDelegate::shared().hasUnsavedDrafts();
}

TEST(LibrarySheetsTests, NameEditorTrimsTheNameAndAnEmptyOneIsAbsentOnlyWhereAllowed) {
    struct Case {
        const char* typed;
        bool allowsEmpty;
        // The outer optional says whether the text may be saved, the inner one whether it yields a
        // name. Blank text gives a filled outer with an empty inner where empty is allowed, and an
        // empty outer where it is not.
        std::optional<std::optional<std::string>> result;
    };
    // Trimming covers tabs and line breaks as well as spaces, but works at the ends alone: " my
    // team " keeps both of its inner spaces.
    const Case cases[] = {
        {"  Work  ", true, std::optional<std::string>("Work")},
        {" \t\n ", true, std::optional<std::string>()},
        {"", false, std::nullopt},
        {"   ", false, std::nullopt},
        {" my  team ", false, std::optional<std::string>("my  team")},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(LibraryNameEditor::result(QString::fromUtf8(test.typed), test.allowsEmpty), test.result)
            << test.typed;
    }

    // The same rule seen through the widget: this editor starts blank and does not allow an empty
    // name, so Return must neither save nor close it. Escape closes it, and the counter shows that
    // the callback stayed silent.
    int saves = 0;
    LibraryNameEditor editor("New Group", "", "Group name", false,
                             [&](const std::optional<std::string>&) { ++saves; });
    editor.show();
    EXPECT_EQ(editor.width(), LibraryNameEditor::sheetWidth);
    EXPECT_FALSE(editor.saveButton()->isEnabled());
    QTest::keyClick(editor.field(), Qt::Key_Return);
    EXPECT_EQ(saves, 0);
    EXPECT_TRUE(editor.isVisible());
    QTest::keyClick(editor.field(), Qt::Key_Escape);
    EXPECT_EQ(saves, 0);
    EXPECT_FALSE(editor.isVisible());
}

TEST(LibrarySheetsTests, RemovalRequestIdentitiesNameWhatTheyRemove) {
    const UUID first = *UUID::parse("00000000-0000-4000-8000-00000000000a");
    const UUID second = *UUID::parse("00000000-0000-4000-8000-00000000000b");
    // The ids are parsed from lower case and come out in upper case, so the spelling an id was
    // read from does not alter the identity. The prefix keeps a group and a repository with equal
    // ids apart.
    EXPECT_EQ(LibraryRemovalRequest{LibraryRemovalRequest::Group{first}}.identity(),
              "group:00000000-0000-4000-8000-00000000000A");
    // The outer parentheses keep the comma between the two ids from splitting the macro's
    // arguments.
    EXPECT_EQ((LibraryRemovalRequest{LibraryRemovalRequest::Repositories{{first, second}}}.identity()),
              "repositories:00000000-0000-4000-8000-00000000000A,00000000-0000-4000-8000-00000000000B");
    EXPECT_EQ(LibraryRemovalRequest{LibraryRemovalRequest::Repositories{}}.identity(), "repositories:");
}

TEST(LibrarySheetsTests, RepositoryRemovalSheetTitlesListsAndWarnsOnce) {
    EXPECT_EQ(RepositoryRemovalSheet::title({entry("/r/shop", "Work")}),
              "Remove \u201c\u2068Work\u2069\u201d?");
    EXPECT_EQ(RepositoryRemovalSheet::title({entry("/r/shop", "")}), "Remove \u201c\u2068\u2069\u201d?");
    EXPECT_EQ(RepositoryRemovalSheet::title({entry("/r/shop")}), "Remove \u201c\u2068shop\u2069\u201d?");
    // The name appears for exactly one repository. Zero takes the counted form with the plural, as
    // two does in the window test further down.
    EXPECT_EQ(RepositoryRemovalSheet::title({}), "Remove 0 Repositories?");

    std::vector<RepositoryLibrarySnapshot::Repository> eight;
    for (int index = 0; index < 8; ++index) {
        eight.push_back(entry("/r/" + std::to_string(index)));
    }
    // Six of the eight paths are shown, and the ellipsis is joined to the sixth instead of taking
    // a line of its own.
    EXPECT_EQ(RepositoryRemovalSheet::pathList(eight),
              QStringLiteral("/r/0\n/r/1\n/r/2\n/r/3\n/r/4\n/r/5\u2026"));

    // The warning shows once for two repositories with an operation, and names neither.
    RepositoryRemovalSheet sheet(
        {entry("/r/a", "<b>alpha</b>", true), entry("/r/b"), entry("/r/c", {}, true)}, {}, {});
    EXPECT_EQ(sheet.findChildren<QLabel*>(QStringLiteral("vandrel.library.sheet.warning")).size(), 1);
    // Names are typed by people, and a QLabel left to detect the format could take <b>alpha</b>
    // for markup. Plain text shows it as it was typed.
    EXPECT_EQ(find<QLabel>(&sheet, "vandrel.library.sheet.title")->textFormat(), Qt::PlainText);
    RepositoryRemovalSheet quiet({entry("/r/a"), entry("/r/b")}, {}, {});
    // With no operation this label is never built, so null is expected. The group sheet differs:
    // its notice exists from the start and is merely hidden.
    EXPECT_EQ(find<QLabel>(&quiet, "vandrel.library.sheet.warning"), nullptr);

    // The paths it removes are read with the sheet.
    RepositoryRemovalSheet one({entry("/r/shop")}, {}, {});
    one.show();
    quiet.show();
    EXPECT_TRUE(testing::readWithTheDialog(one).contains(QStringLiteral("Repository path: /r/shop")))
        << testing::readWithTheDialog(one).join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(testing::readWithTheDialog(quiet).contains(QStringLiteral("Repository paths: /r/a\n/r/b")));
    EXPECT_EQ(testing::namelessTabStops(one), std::vector<std::string>{});
}

TEST(LibrarySheetsTests, GroupRemovalOutcomesChangeTheSheetAndConfirmOnlyTheChosenOne) {
    EXPECT_EQ(GroupRemovalSheet::outcomeFromRawValue("trash"), Outcome::trash);
    // Raw values are matched by exact case, and an unknown one gives no outcome instead of a
    // fallback.
    EXPECT_EQ(GroupRemovalSheet::outcomeFromRawValue("Trash"), std::nullopt);
    // The count and the names take in only repositories with an operation: /r/b has none, so the
    // notice says 1 and names alpha alone. When no repository has one there is no notice at all.
    EXPECT_EQ(GroupRemovalSheet::operationNotice({entry("/r/a", "alpha", true), entry("/r/b")}),
              "1 active Git operation in \u2068alpha\u2069 will move unchanged; Vandrel never continues or "
              "aborts them.");
    EXPECT_EQ(GroupRemovalSheet::operationNotice({entry("/r/a", "alpha", true), entry("/r/b", "beta", true)}),
              "2 active Git operations in \u2068alpha\u2069, \u2068beta\u2069 will move unchanged; Vandrel "
              "never continues or aborts them.");
    EXPECT_EQ(GroupRemovalSheet::operationNotice({entry("/r/a")}), std::nullopt);

    for (const Outcome outcome : {Outcome::keep, Outcome::trash}) {
        // The callbacks record words equal to the raw values of the two outcomes tried, so the
        // comparison at the end proves that the chosen one ran exactly once and the other two did
        // not run. Confirming closes the sheet, so each outcome gets a new one.
        std::vector<std::string> called;
        GroupRemovalSheet sheet(RepositoryGroupSnapshot{.id = UUID::random(), .name = "Clients"},
                                {entry("/r/a", "alpha", true)},
                                {.keepRepositories = [&] { called.emplace_back("keep"); },
                                 .removeBookmarks = [&] { called.emplace_back("remove"); },
                                 .moveToTrash = [&] { called.emplace_back("trash"); }});
        sheet.show();
        EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Remove \u201c\u2068Clients\u2069\u201d?"));
        auto* confirm = find<QPushButton>(&sheet, "vandrel.library.groupRemoval.confirm");
        auto* disclosure = find<QToolButton>(&sheet, "vandrel.library.groupRemoval.pathsDisclosure");
        auto* notice = find<QLabel>(&sheet, "vandrel.library.groupRemoval.notice");
        // The sheet opens on the choice that moves no files, which is why the path disclosure and
        // the notice about operations being moved are still hidden.
        EXPECT_EQ(sheet.outcome(), Outcome::keep);
        EXPECT_EQ(confirm->text(), QStringLiteral("Delete Group"));
        EXPECT_FALSE(disclosure->isVisible());
        EXPECT_FALSE(notice->isVisible());
        if (outcome == Outcome::trash) {
            find<QRadioButton>(&sheet, "vandrel.library.groupRemoval.trash")->click();
            EXPECT_EQ(confirm->text(), QStringLiteral("Move Directories to Trash"));
            EXPECT_EQ(confirm->style(), VandrelDestructiveButtonStyle::shared());
            EXPECT_TRUE(disclosure->isVisible());
            EXPECT_TRUE(notice->isVisible());
            // Choosing Trash brings up the disclosure button but leaves the path list folded until
            // that button is clicked.
            EXPECT_FALSE(find<QLabel>(&sheet, "vandrel.library.groupRemoval.paths")->isVisible());
            // Back to Keep the button is an ordinary one again, and red and medium once more with Trash.
            find<QRadioButton>(&sheet, "vandrel.library.groupRemoval.keep")->click();
            EXPECT_NE(confirm->style(), VandrelDestructiveButtonStyle::shared());
            EXPECT_EQ(confirm->font().weight(), sheet.font().weight());
            find<QRadioButton>(&sheet, "vandrel.library.groupRemoval.trash")->click();
            EXPECT_EQ(confirm->style(), VandrelDestructiveButtonStyle::shared());
            EXPECT_EQ(confirm->font().weight(), QFont::Medium);
        }
        // Return presses the default button: the confirmation of the chosen outcome, whichever it is.
        EXPECT_TRUE(confirm->isDefault());
        confirm->click();
        EXPECT_EQ(called, std::vector<std::string>{std::string(GroupRemovalSheet::rawValue(outcome))});
        EXPECT_FALSE(sheet.isVisible());
    }
}

TEST(LibrarySheetsTests, DestructiveButtonIsRedAndFadesWhilePressed) {
    QPushButton button(QStringLiteral("Move Directories to Trash"));
    button.setStyle(VandrelDestructiveButtonStyle::shared());
    EXPECT_GE(button.sizeHint().height(), VandrelDestructiveButtonStyle::minimumHeight);
    // Draws the button into an image and returns the colour of one pixel, four in from the left
    // and halfway down, where rounded corners cannot reach.
    const auto fillAt = [&](QStyle::State state) {
        QStyleOptionButton option;
        option.initFrom(&button);
        option.rect = QRect(0, 0, 120, 30);
        // Replaces the state that initFrom read from the button, which was never shown, so the two
        // samples differ in State_Sunken and nothing else.
        option.state = state;
        QImage image(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
        // A black ground turns opacity into brightness: if the resting red were 225, the pressed
        // one would be about 225 * 0.72 = 162. On another background the product checked below
        // would not hold.
        image.fill(Qt::black);
        QPainter painter(&image);
        VandrelDestructiveButtonStyle::shared()->drawControl(QStyle::CE_PushButton, &option, &painter,
                                                             &button);
        painter.end();
        return image.pixelColor(4, 15);
    };
    const QColor resting = fillAt(QStyle::State_Enabled);
    const QColor pressed = fillAt(QStyle::State_Enabled | QStyle::State_Sunken);
    EXPECT_GT(resting.red(), 200);
    EXPECT_LT(resting.green(), 90);
    // Over black, 0.72 of the red shows.
    EXPECT_NEAR(pressed.red(), resting.red() * VandrelDestructiveButtonStyle::pressedOpacity, 6);
}

TEST(LibrarySheetsTests, RestoreSheetNeedsATrashItemOrTheFolderInPlaceAndEscapeCallsNothing) {
    testing::TemporaryFolder folder{"vandrel-restore-sheet"};
    RemovedRepositoryReceipt receipt{.id = UUID::random(),
                                     .repositoryURL = urlOf(folder.path() / "gone"),
                                     .displayName = "gone",
                                     .alias = std::string()};
    EXPECT_EQ(RestoreRepositorySheet::title(receipt), "Restore \u201c\u2068\u2069\u201d?");
    // No Trash item is recorded and the folder does not exist, so there is nothing to bring back.
    // The next two checks supply one of the two conditions at a time.
    EXPECT_FALSE(RestoreRepositorySheet::canRestore(receipt));
    receipt.repositoryURL = urlOf(folder.path());
    EXPECT_TRUE(RestoreRepositorySheet::canRestore(receipt));
    receipt.repositoryURL = urlOf(folder.path() / "gone");
    // The folder trash/gone is never created, so the answer rests on the receipt having a Trash
    // URL and not on finding the item on disk.
    receipt.resultingTrashURL = urlOf(folder.path() / "trash" / "gone");
    EXPECT_TRUE(RestoreRepositorySheet::canRestore(receipt));

    // The three callbacks share one counter, so a zero at the end rules them all out, for Return
    // as well as for Escape.
    int calls = 0;
    RestoreRepositorySheet sheet(
        receipt,
        {.restore = [&] { ++calls; }, .chooseDestination = [&] { ++calls; }, .forget = [&] { ++calls; }});
    sheet.show();
    EXPECT_NE(find<QLabel>(&sheet, "vandrel.library.restore.trashItem"), nullptr);
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_TRUE(sheet.isVisible());
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(calls, 0);
}

TEST(LibrarySheetsTests, NewGroupIsCreatedSelectedAndExpandedAndADuplicateNameIsReported) {
    SheetFixture fixture;
    const UUID shopID = fixture.add(fixture.repository("shop"));
    fixture.library.catalog().setAlias("Work", shopID);
    RepositoryLibraryWindow& window = fixture.make();

    window.newGroup();
    auto* editor = fixture.sheet<LibraryNameEditor>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("New Group"));
    EXPECT_TRUE(anySheetCountsAsWork());
    QTest::keyClicks(editor->field(), QStringLiteral("Clients"));
    EXPECT_TRUE(editor->saveButton()->isDefault());
    editor->saveButton()->click();
    // Saving closes the sheet, and the editor request and the unsaved-work state must go with it;
    // if either stayed, the window would still act as though a name were being typed.
    ASSERT_TRUE(eventually([&] { return window.sheet() == nullptr; }));
    EXPECT_FALSE(window.groupEditor());
    EXPECT_FALSE(anySheetCountsAsWork());
    ASSERT_EQ(fixture.store->snapshot().groups.size(), 1u);
    const RepositoryLibraryNodeID group =
        RepositoryLibraryNodeID::group(fixture.store->snapshot().groups[0].id);
    EXPECT_EQ(fixture.store->snapshot().groups[0].name, "Clients");
    EXPECT_EQ(fixture.store->selectedItemIDs(), RepositoryLibraryStore::NodeIDs{group});
    EXPECT_TRUE(fixture.store->expandedItemIDs().contains(group));

    window.newGroup();
    // The spaces are trimmed and case is ignored, so " clients " collides with Clients. The editor
    // itself accepts the text, and the clash comes back as an alert that quotes the trimmed name
    // as typed, not the name of the existing group.
    QTest::keyClicks(fixture.sheet<LibraryNameEditor>()->field(), QStringLiteral(" clients "));
    fixture.sheet<LibraryNameEditor>()->saveButton()->click();
    ASSERT_TRUE(eventually([&] { return window.errorAlert() != nullptr; }));
    EXPECT_EQ(window.errorAlert()->text(), QStringLiteral("A group named clients already exists."));
    EXPECT_EQ(fixture.store->snapshot().groups.size(), 1u);
    window.errorAlert()->button(QMessageBox::Ok)->click();

    // An emptied display name clears the alias.
    window.rename(fixture.node(libraryRow(shopID)));
    auto* alias = fixture.sheet<LibraryNameEditor>();
    ASSERT_NE(alias, nullptr);
    EXPECT_EQ(alias->field()->text(), QStringLiteral("Work"));
    // Blank text is allowed for a display name, so Save stays enabled and hands on an absent name,
    // where the New Group editor would refuse.
    alias->field()->setText(QStringLiteral("   "));
    alias->saveButton()->click();
    ASSERT_TRUE(eventually([&] { return window.sheet() == nullptr; }));
    EXPECT_EQ(fixture.store->snapshot().repositories[0].alias, std::nullopt);
}

// A path wider than the sheet wraps within it, anywhere it must, and the lines it takes count towards the
// six the list shows; a screen reader still reads the path whole.
TEST(LibrarySheetsTests, ALongRemovalPathWrapsWithinTheSheetAndItsLinesCountTowardsTheSix) {
    // The path comes to 266 characters without a space: 2 for "/r" and 33 for each of the 8
    // segments. That is too wide for one line, yet on its own it still fits within the line limit.
    std::string deep = "/r";
    for (int segment = 0; segment < 8; ++segment) {
        deep += "/a-folder-with-a-rather-long-name";
    }
    std::vector<RepositoryLibrarySnapshot::Repository> eight{entry(deep)};
    for (int index = 1; index < 8; ++index) {
        eight.push_back(entry("/r/" + std::to_string(index)));
    }
    struct Case {
        const char* name;
        std::vector<RepositoryLibrarySnapshot::Repository> repositories;
        bool cut;
    };
    for (const Case& c : {Case{"one long path", {entry(deep)}, false}, Case{"and seven more", eight, true}}) {
        SCOPED_TRACE(c.name);
        RepositoryRemovalSheet sheet(c.repositories, {}, {});
        sheet.show();
        auto* paths = find<QLabel>(&sheet, "vandrel.library.repositoryRemoval.paths");
        ASSERT_NE(paths, nullptr);
        const QStringList lines = paths->text().split(QLatin1Char('\n'));
        // For the cut list, more than 5 and at most the limit of six means exactly six lines. The
        // single path only has to take at least two.
        EXPECT_GT(lines.size(), c.cut ? 5 : 1);
        EXPECT_LE(lines.size(), RepositoryRemovalSheet::pathLineLimit);
        for (const QString& line : lines) {
            // The breaks are real newlines in the label's text, so each line can be measured in
            // the label's own font against the width it has to draw in.
            EXPECT_LE(paths->fontMetrics().horizontalAdvance(line), paths->contentsRect().width())
                << line.toStdString();
        }
        EXPECT_TRUE(sheet.rect().contains(paths->geometry()));
        QString joined = paths->text();
        // Without the newlines the path must read as it was, which shows that wrapping adds no
        // hyphen or space. It is compared as a prefix because the second case continues with /r/1
        // and the rest.
        joined.remove(QLatin1Char('\n'));
        EXPECT_TRUE(joined.startsWith(QString::fromStdString(deep)));
        EXPECT_EQ(lines.last().endsWith(QChar(0x2026)), c.cut);
        // The parts are joined with spaces, so a path that was broken up for the screen reader
        // would no longer match here.
        EXPECT_TRUE(
            testing::readWithTheDialog(sheet).join(QLatin1Char(' ')).contains(QString::fromStdString(deep)));
    }
}

TEST(LibrarySheetsTests, RepositoryRemovalIgnoresReturnKeepsFilesAndLeavesAReceipt) {
    SheetFixture fixture;
    const auto shop = fixture.repository("shop");
    const auto tools = fixture.repository("tools");
    const auto gone = fixture.repository("gone");
    const UUID shopID = fixture.add(shop);
    const UUID toolsID = fixture.add(tools);
    const UUID goneID = fixture.add(gone);
    fixture.library.catalog().setAlias("Work", shopID);
    // Deleted only after it was added, so its row stays in the catalog and is reported as missing.
    std::filesystem::remove_all(gone);
    RepositoryLibraryWindow& window = fixture.make();

    // The node passed to remove belongs to this selection of two, so the sheet asks about both and
    // not just about the row that was named.
    fixture.store->setSelectedItemIDs({libraryRow(toolsID), libraryRow(goneID)});
    window.remove(fixture.node(libraryRow(toolsID)));
    auto* both = fixture.sheet<RepositoryRemovalSheet>();
    ASSERT_NE(both, nullptr);
    ASSERT_EQ(fixture.node(libraryRow(goneID)).repository->availability, RepositoryAvailability::missing);
    EXPECT_EQ(both->windowTitle(), QStringLiteral("Remove 2 Repositories?"));
    // One missing folder is enough to turn off Trash for the whole selection, while Remove stays
    // available because it does not touch files. The group sheet is more lenient: it takes missing
    // members along and reports them afterwards.
    EXPECT_FALSE(find<QPushButton>(both, "vandrel.library.repositoryRemoval.trash")->isEnabled());
    EXPECT_TRUE(find<QPushButton>(both, "vandrel.library.repositoryRemoval.remove")->isEnabled());
    find<QPushButton>(both, "vandrel.library.repositoryRemoval.cancel")->click();
    ASSERT_TRUE(eventually([&] { return window.sheet() == nullptr; }));
    // Closing the sheet is not enough; the request behind it has to be cleared as well.
    EXPECT_FALSE(window.removalRequest());

    fixture.store->setSelectedItemIDs({libraryRow(shopID)});
    window.remove(fixture.node(libraryRow(shopID)));
    auto* one = fixture.sheet<RepositoryRemovalSheet>();
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->windowTitle(), QStringLiteral("Remove \u201c\u2068Work\u2069\u201d?"));
    // The choice that keeps the files is drawn as the default; Return still presses nothing.
    EXPECT_TRUE(find<QPushButton>(one, "vandrel.library.repositoryRemoval.remove")->isDefault());
    EXPECT_FALSE(find<QPushButton>(one, "vandrel.library.repositoryRemoval.trash")->isDefault());
    EXPECT_EQ(find<QPushButton>(one, "vandrel.library.repositoryRemoval.trash")->style(),
              VandrelDestructiveButtonStyle::shared());
    // Qt reports the main Return key and the keypad's Enter as different keys, and a QDialog
    // normally presses its default button for both, so both are tried.
    QTest::keyClick(one, Qt::Key_Return);
    QTest::keyClick(one, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(window.sheet(), one);
    EXPECT_EQ(fixture.store->snapshot().repositories.size(), 3u);
    find<QPushButton>(one, "vandrel.library.repositoryRemoval.remove")->click();
    ASSERT_TRUE(eventually([&] { return window.sheet() == nullptr; }));
    EXPECT_EQ(fixture.store->snapshot().repositories.size(), 2u);
    ASSERT_EQ(fixture.store->snapshot().removedRepositories.size(), 1u);
    EXPECT_EQ(fixture.store->snapshot().removedRepositories[0].repositoryID, shopID);
    // Removing takes the row out of the library, and the folder with its .git stays where it was.
    EXPECT_TRUE(std::filesystem::is_directory(shop / ".git"));
}

TEST(LibrarySheetsTests, GroupTrashCountsFoldersMovesThemAndTheSummaryListsEachFailure) {
    SheetFixture fixture;
    const auto alpha = fixture.repository("alpha");
    const auto beta = fixture.repository("beta");
    const auto held = fixture.repository("held");
    const auto missing = fixture.repository("missing");
    auto catalog = fixture.library.catalog();
    const auto group = catalog.createGroup("Clients");
    for (const auto& path : {alpha, beta, held, missing}) {
        // fixture.add obtains a catalog of its own while the move uses this one, so the group is
        // filled correctly only because both work on the same stored library.
        catalog.moveRepository(fixture.add(path), group.id, std::nullopt);
    }
    std::filesystem::remove_all(missing);
    // Makes one folder busy, so that the batch meets three kinds of result: two moved, one already
    // missing and one failed. folderOf drops the slash a folder URL may end with, which would make
    // this comparison false.
    fixture.isHeld = [&](const FileURL& url) { return folderOf(url) == held; };
    RepositoryLibraryWindow& window = fixture.make();

    window.remove(fixture.node(RepositoryLibraryNodeID::group(group.id)));
    auto* sheet = fixture.sheet<GroupRemovalSheet>();
    ASSERT_NE(sheet, nullptr);
    find<QRadioButton>(sheet, "vandrel.library.groupRemoval.trash")->click();
    auto* disclosure = find<QToolButton>(sheet, "vandrel.library.groupRemoval.pathsDisclosure");
    // The held folder counts as existing, since this line is about what is on disk; that it is
    // busy matters only when the move is tried.
    EXPECT_EQ(disclosure->text(), QStringLiteral("3 existing \u00b7 1 missing"));
    disclosure->click();
    // Three line breaks mean four paths, so the missing folder is listed too.
    EXPECT_EQ(find<QLabel>(sheet, "vandrel.library.groupRemoval.paths")->text().count(QLatin1Char('\n')), 3);
    find<QPushButton>(sheet, "vandrel.library.groupRemoval.confirm")->click();
    ASSERT_TRUE(fixture.finishBatch());

    // Items go into the files folder inside the Trash. Finding .git there shows that the
    // repository moved with its contents.
    EXPECT_TRUE(std::filesystem::is_directory(fixture.trash() / "files" / "alpha" / ".git"));
    EXPECT_TRUE(std::filesystem::is_directory(fixture.trash() / "files" / "beta" / ".git"));
    EXPECT_TRUE(std::filesystem::exists(held));
    // The alert is awaited separately, because the end of the batch does not mean the window has
    // shown it yet.
    ASSERT_TRUE(eventually([&] { return window.batchAlert() != nullptr; }));
    QMessageBox* alert = window.batchAlert();
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Moved 2 \u00b7 Already missing 1 \u00b7 Failed 1"));
    // Only the failure is spelled out, with its path and reason; the missing folder appears just
    // in the title's count.
    EXPECT_EQ(alert->informativeText().toStdString(),
              held.string() + ": " + std::string(RepositoryLibraryStoreText::libraryOperationRunning));
    find<QPushButton>(alert, "vandrel.library.batchAlert.done")->click();
    ASSERT_TRUE(eventually([&] { return window.batchAlert() == nullptr; }));
    // Done has to clear the result held by the store as well as close the alert.
    EXPECT_FALSE(fixture.store->batchResult());
}

TEST(LibrarySheetsTests, RestoreInPlaceOrIntoAChosenFolderAndACancelledChooserRestoresNothing) {
    SheetFixture fixture;
    const auto first = fixture.repository("first");
    const auto second = fixture.repository("second");
    const UUID firstID = fixture.add(first);
    const UUID secondID = fixture.add(second);
    RepositoryLibraryWindow& window = fixture.make();
    fixture.store->moveRepositoriesToTrash({firstID, secondID}, std::nullopt);
    ASSERT_TRUE(fixture.finishBatch());
    ASSERT_TRUE(eventually([&] { return window.batchAlert() != nullptr; }));
    window.batchAlert()->close();
    // Restoring works by the receipt's own id, not the repository's. The snapshot is searched
    // again on each call because restores change it, and a repository without a receipt gives a
    // random id that matches none.
    const auto receiptOf = [&](const UUID& repositoryID) {
        for (const auto& receipt : fixture.store->snapshot().removedRepositories) {
            if (receipt.repositoryID == repositoryID) {
                return receipt.id;
            }
        }
        return UUID::random();
    };

    window.restore(receiptOf(firstID));
    ASSERT_NE(fixture.sheet<RestoreRepositorySheet>(), nullptr);
    find<QPushButton>(window.sheet(), "vandrel.library.restore.restore")->click();
    ASSERT_TRUE(eventually([&] { return std::filesystem::is_directory(first / ".git"); }));
    // The sheet has to be gone by the time the folder is back, with no further wait.
    EXPECT_EQ(window.sheet(), nullptr);

    // A cancelled chooser restores nothing, and the sheet does not come back.
    window.restore(receiptOf(secondID));
    find<QPushButton>(window.sheet(), "vandrel.library.restore.chooseDestination")->click();
    ASSERT_TRUE(eventually([&] { return window.folderChooser() != nullptr; }));
    // The folder chooser takes the place of the sheet; the two are not open together.
    EXPECT_EQ(window.sheet(), nullptr);
    window.folderChooser()->reject();
    ASSERT_TRUE(eventually([&] { return window.folderChooser() == nullptr; }));
    EXPECT_FALSE(window.restoreRequest());
    EXPECT_EQ(window.sheet(), nullptr);
    // The item is still in the Trash after the cancel, which is what lets the second attempt below
    // start from the same receipt.
    EXPECT_TRUE(std::filesystem::exists(fixture.trash() / "files" / "second"));

    const auto elsewhere = fixture.library.folder.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    window.restore(receiptOf(secondID));
    find<QPushButton>(window.sheet(), "vandrel.library.restore.chooseDestination")->click();
    ASSERT_TRUE(eventually([&] { return window.folderChooser() != nullptr; }));
    window.folderChooser()->selectFile(QString::fromStdString(elsewhere.string()));
    // QFileDialog declares accept as protected, while in QDialog it is public. Calling through the
    // base class still runs the file dialog's own version, as accept is virtual.
    static_cast<QDialog*>(window.folderChooser())->accept();
    // The chosen folder is taken as the parent, so the repository arrives in elsewhere/second
    // under its old name.
    ASSERT_TRUE(eventually([&] { return std::filesystem::is_directory(elsewhere / "second" / ".git"); }));
    EXPECT_FALSE(window.restoreRequest());
    EXPECT_EQ(window.sheet(), nullptr);
    ASSERT_TRUE(eventually([&] { return fixture.store->snapshot().repositories.size() == 2; }));
}

// Pictures of the sheets for people to look at; runs only when VANDREL_LIBRARY_SHOTS names the folder to
// write them to.
TEST(LibrarySheetsTests, Screenshots) {
    const char* target = std::getenv("VANDREL_LIBRARY_SHOTS");
    if (target == nullptr) {
        GTEST_SKIP() << "VANDREL_LIBRARY_SHOTS is not set";
    }
    const std::filesystem::path folder(target);
    std::filesystem::create_directories(folder);
    testing::TemporaryFolder disk{"vandrel-sheet-shots"};
    std::filesystem::create_directories(disk.path() / "alpha");
    std::filesystem::create_directories(disk.path() / "beta");
    // One member has an operation and the folder gone is never created, so the group picture shows
    // both the notice and a missing path.
    const std::vector<RepositoryLibrarySnapshot::Repository> members{
        entry((disk.path() / "alpha").string(), "Storefront", true), entry((disk.path() / "beta").string()),
        entry((disk.path() / "gone").string(), "Old prototype")};
    // Kept so that the last line can put it back. The checks inside the loop are EXPECTs, which do
    // not leave the test when they fail, so that line is still reached.
    const QPalette original = QApplication::palette();
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? testing::darkPalette() : original);
        // The theme and host are made anew in each pass, after the palette is set, so nothing is
        // carried over from the light pictures to the dark ones.
        VandrelTheme theme;
        QWidget host;
        theme.attach(&host);
        const std::string suffix = dark ? "-dark.png" : "-light.png";

        GroupRemovalSheet group(RepositoryGroupSnapshot{.id = UUID::random(), .name = "Clients"}, members, {},
                                &host);
        // Without its window flag the sheet is an ordinary child of host, which is never shown, so
        // no window opens. Changing the flags hides a widget, so show has to come afterwards.
        group.setWindowFlags(Qt::Widget);
        // Trash is chosen first because the disclosure belongs to that outcome. The size is
        // adjusted only after the paths are unfolded, so the picture has room for them.
        group.setOutcome(Outcome::trash);
        find<QToolButton>(&group, "vandrel.library.groupRemoval.pathsDisclosure")->click();
        group.show();
        group.adjustSize();
        EXPECT_TRUE(testing::saveGrab(group, folder, "group-removal" + suffix));

        // The callbacks are left empty because no button is pressed in this sheet; it is only
        // drawn.
        RepositoryRemovalSheet repositories(members, {}, {}, &host);
        repositories.setWindowFlags(Qt::Widget);
        repositories.show();
        repositories.adjustSize();
        EXPECT_TRUE(testing::saveGrab(repositories, folder, "repository-removal" + suffix));

        // A path longer than the sheet is wide, wrapped within it.
        std::string deep = disk.path().string();
        for (int segment = 0; segment < 6; ++segment) {
            deep += "/clients-and-their-long-project-folders";
        }
        RepositoryRemovalSheet longPath({entry(deep + "/storefront"), members[1]}, {}, {}, &host);
        longPath.setWindowFlags(Qt::Widget);
        longPath.show();
        longPath.adjustSize();
        EXPECT_TRUE(testing::saveGrab(longPath, folder, "repository-removal-long-path" + suffix));

        // The Trash item is never created on disk, as the sheet is only pictured and nothing is
        // restored.
        RemovedRepositoryReceipt receipt{.id = UUID::random(),
                                         .repositoryURL = urlOf(disk.path() / "alpha"),
                                         .resultingTrashURL =
                                             urlOf(disk.path() / "Trash" / "files" / "alpha"),
                                         .displayName = "alpha",
                                         .alias = "Storefront"};
        RestoreRepositorySheet restore(receipt, {}, &host);
        restore.setWindowFlags(Qt::Widget);
        restore.show();
        restore.adjustSize();
        EXPECT_TRUE(testing::saveGrab(restore, folder, "restore" + suffix));

        LibraryNameEditor editor("New Group", "Clients", "Group name", false, {}, &host);
        editor.setWindowFlags(Qt::Widget);
        editor.show();
        editor.adjustSize();
        EXPECT_TRUE(testing::saveGrab(editor, folder, "name-editor" + suffix));
    }
    QApplication::setPalette(original);
}

} // namespace library_sheets_tests
} // namespace vandrel::library_testing
