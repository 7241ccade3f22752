/*
 * Drives the library's quick actions (fetch, pull, push) from request to outcome against real Git
 * repositories in temporary folders. A fixture owns a working repository, a bare remote, the
 * library, the store and a window. A typical test takes a request from the fixture, gives it to
 * the store, waits for the preview and clicks the sheet's confirm button. Phases and widgets
 * change while the event loop runs, so the tests wait with `eventually`. Outcomes are checked both
 * in what the store and the sheet report and in the refs Git holds afterwards.
 */
#include "VandrelPersistence/RepositoryCatalog.hpp"
#include "VandrelUI/Conflict/ConflictDraftApplicationDelegate.hpp"
#include "VandrelUI/Foundation/tests/AccessibilityTestSupport.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Library/LibraryQuickActionStore.hpp"
#include "VandrelUI/Library/Window/LibraryQuickActionSheet.hpp"
#include "VandrelUI/Library/Window/RepositoryLibraryWindow.hpp"
#include "VandrelUI/Library/tests/LibraryStoreTestSupport.hpp"
#include "VandrelUI/Repository/tests/RepositoryStoreTestSupport.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>
#include <filesystem>

namespace vandrel::library_testing {
namespace library_quick_action_tests {

using Phase = LibraryQuickActionStore::Phase;
using testing::eventually;
using testing::TemporaryRepository;

// Searches all descendants by object name and returns null when none has that name and type;
// `root` itself must exist.
template <class T = QWidget>
T* find(const QObject* root, const char* name) {
    return root->findChild<T*>(QString::fromLatin1(name));
}

// A clone of `remote` in a folder of its own, for commits made "elsewhere".
struct Elsewhere {
    TemporaryRepository clone = TemporaryRepository::create();
    // The fetch comes first because the local `main` is then forced onto `origin/main`; later
    // commits build on what the remote has and can be pushed without a merge.
    explicit Elsewhere(const TemporaryRepository& remote) {
        clone.addRemote("origin", remote.path().string());
        (void)clone.git({"fetch", "-q", "origin"});
        (void)clone.git({"checkout", "-q", "-B", "main", "origin/main"});
    }
    // Moves the remote's `main` ahead of the fixture's repository, which learns of it only by
    // fetching. The returned commit id is what a test compares refs with.
    std::string push(const std::string& file, const std::string& text) {
        const std::string commit = clone.commitFile(file, text, "elsewhere " + file);
        (void)clone.git({"push", "-q", "origin", "main"});
        return commit;
    }
};

// Counts the hides the window system sends a widget (spontaneous ones), as on minimising its window.
class SpontaneousHides final : public QObject {
public:
    explicit SpontaneousHides(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    // Hides made by the program itself are not spontaneous and are not counted. Returning false
    // passes every event on, so watching does not change how the widget behaves.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Hide && event->spontaneous()) {
            ++count;
        }
        return false;
    }
};

// A library of one real repository with a bare remote, in a window whose store makes real sessions.
struct QuickActionFixture {
    LibraryFixture library;
    TemporaryRepository work = TemporaryRepository::create();
    std::optional<TemporaryRepository> origin;
    UUID id;
    std::vector<FileURL> opened;
    VandrelTheme theme;
    QWidget host;
    std::unique_ptr<RepositoryLibraryStore> store;
    RepositoryLibraryWindow* window = nullptr;

    // The first commit exists before the bare remote is made from the repository, and the catalog
    // entry comes last, so `id` names a folder that already has a head and a remote.
    QuickActionFixture() {
        (void)work.git({"checkout", "-q", "-b", "main"});
        work.commitFile("a.txt", "one\n", "first");
        origin.emplace(work.makeBareRemote("origin"));
        id = library.catalog().addRepository(urlOf(work.path()))->repositoryID;
    }
    // The window keeps a reference to the store, so it goes first. Left to member order, the store
    // would be destroyed before `host`, and the window, a child of `host`, would outlive it.
    ~QuickActionFixture() {
        delete window;
        store.reset();
    }
    QuickActionFixture(const QuickActionFixture&) = delete;
    QuickActionFixture& operator=(const QuickActionFixture&) = delete;

    // A session of the folder as the library records it, as the application's factory makes one.
    std::shared_ptr<RepositorySession> session() {
        const FileURL url = library.catalog().recordIfPresent(id)->repositoryURL();
        return RepositorySession::make(
            url, store_testing::systemGitBackend(),
            RepositorySession::Dependencies{.executor = std::make_shared<store_testing::CountingExecutor>(work)});
    }

    RepositoryLibraryStore& makeStore() {
        auto configuration = library.configuration(true);
        // Both callbacks capture the fixture, which must therefore stay in place while the store
        // lives and cannot be copied. Every session is for the fixture's one repository, whatever
        // folder is asked for, and opening a repository only notes its address in `opened`.
        configuration.dependencies.makeSession = [this](const FileURL&, bool, std::optional<GitBackendKind>,
                                                        std::stop_token) { return session(); };
        configuration.openRepository = [this](const FileURL& url) { opened.push_back(url); };
        store = std::make_unique<RepositoryLibraryStore>(std::move(configuration));
        return *store;
    }

    // Hidden, the outline shows no rows, so the library probes nothing on its own and its live status
    // stays what `recordStatus` stored.
    RepositoryLibraryWindow& make(bool shown = false) {
        theme.attach(&host);
        makeStore();
        window = new RepositoryLibraryWindow(*store, RepositoryLibraryWindowInputs{}, &host);
        host.resize(900, 600);
        if (shown) {
            host.show();
        }
        return *window;
    }

    // The library's status of the repository as a probe would have left it.
    void recordStatus() {
        // Reads with a session of its own and closes it before storing the result. The reload
        // matters when a store exists: `request` takes its expected head from the store's entry,
        // not from the catalog.
        const std::shared_ptr<RepositorySession> reader = session();
        const RepositorySnapshot snapshot = reader->refreshLibrarySyncSnapshot();
        reader->close();
        library.catalog().storeLauncherSummary(RepositoryLauncherSummary::fromSnapshot(snapshot), id);
        if (store) {
            store->reload();
        }
    }

    // Freezes the head and upstream the store knows at the moment of the call. Without a recorded
    // status both stay empty, which a fetch accepts but a push does not, so the tests of pull and
    // push call `recordStatus` first. The store must already hold the repository, since `value()`
    // throws otherwise.
    LibraryQuickActionRequest request(LibraryQuickAction action) const {
        const auto entry = store->repository(id).value();
        return LibraryQuickActionRequest{
            .id = UUID::random(),
            .repositoryID = entry.id,
            .repositoryName = entry.alias.value_or(entry.displayName),
            .url = standardizedFileURL(entry.url),
            .action = action,
            .expectedHead = entry.summary ? std::optional(entry.summary->head) : std::nullopt,
            .expectedUpstream = entry.summary ? entry.summary->upstream : std::nullopt,
        };
    }

    LibraryQuickActionSheet* sheet() const { return window->quickActionSheet(); }
    LibraryQuickActionStore& action() const { return *store->quickAction(); }
    [[nodiscard]] ::testing::AssertionResult reaches(Phase phase) const {
        if (eventually([&] { return store->quickAction() && action().phase() == phase; })) {
            return ::testing::AssertionSuccess();
        }
        if (!store->quickAction()) {
            return ::testing::AssertionFailure() << "no quick action";
        }
        return ::testing::AssertionFailure() << "phase " << static_cast<int>(action().phase()) << ", error "
                                             << action().errorMessage().value_or("none");
    }
    [[nodiscard]] bool hasPreview() const {
        return eventually([&] { return store->quickAction() && action().preview().has_value(); });
    }
    QPushButton* confirm() const { return find<QPushButton>(sheet(), "vandrel.library.operation.confirm"); }
};

TEST(LibraryQuickActionTests, VocabularyRequestMatchingAndTheRegistry) {
    EXPECT_EQ(libraryQuickActionFromRawValue("pullRebase"), LibraryQuickAction::pullRebase);
    EXPECT_EQ(libraryQuickActionFromRawValue("Push"), std::nullopt);
    EXPECT_EQ(libraryQuickActionTitle(LibraryQuickAction::refresh), "Refresh Status");

    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("a.txt", "one\n", "first");
    const std::shared_ptr<RepositorySession> session =
        store_testing::openSession(repository, std::make_shared<store_testing::CountingExecutor>(repository));
    const RepositorySnapshot snapshot = session->refreshLibrarySyncSnapshot();
    session->close();
    const auto summary = RepositoryLauncherSummary::fromSnapshot(snapshot).value();
    LibraryQuickActionRequest push{.repositoryID = UUID::random(),
                                   .url = standardizedFileURL(snapshot.repositoryURL),
                                   .action = LibraryQuickAction::push,
                                   .expectedHead = summary.head,
                                   .expectedUpstream = summary.upstream};
    EXPECT_TRUE(push.matches(snapshot));
    // Each variant changes one field of a request that matches, so a refusal can be traced to that
    // field: a head that moved, an upstream the repository does not have, or a head that was never
    // recorded.
    LibraryQuickActionRequest moved = push;
    moved.expectedHead = RepositoryLauncherHead{RepositoryLauncherHead::Named{
        .name = "main", .objectID = GitObjectID{"0123456789abcdef0123456789abcdef01234567"}}};
    EXPECT_FALSE(moved.matches(snapshot));
    LibraryQuickActionRequest withUpstream = push;
    withUpstream.expectedUpstream = "origin/main";
    EXPECT_FALSE(withUpstream.matches(snapshot));
    LibraryQuickActionRequest headless = push;
    headless.expectedHead.reset();
    EXPECT_FALSE(headless.matches(snapshot));
    // Fetch looks at the folder and the read alone.
    LibraryQuickActionRequest fetch = moved;
    fetch.action = LibraryQuickAction::fetch;
    EXPECT_TRUE(fetch.matches(snapshot));
    RepositorySnapshot unread = snapshot;
    // Generation 0 stands for a snapshot that was not read, and even a fetch refuses it.
    unread.generation = 0;
    EXPECT_FALSE(fetch.matches(unread));

    LibraryQuickActionRegistry& registry = LibraryQuickActionRegistry::shared();
    // `second` has the same folder and another id. The registry keeps one owner for a folder, so
    // the second claim fails, and a release by a request that is not the owner changes nothing.
    // Once `push` releases, `second` can claim.
    LibraryQuickActionRequest second = push;
    second.id = UUID::random();
    ASSERT_TRUE(registry.claim(push));
    EXPECT_FALSE(registry.claim(second));
    registry.release(second);
    EXPECT_TRUE(registry.hasOwner(push.url));
    registry.release(push);
    EXPECT_FALSE(registry.hasOwner(push.url));
    EXPECT_TRUE(registry.claim(second));
    // The registry is shared by the process, so a claim left here would outlast this test.
    registry.release(second);
}

TEST(LibraryQuickActionTests, FetchWithTwoRemotesAsksForOneAndReportsTheOutcome) {
    QuickActionFixture fixture;
    TemporaryRepository backup = TemporaryRepository::createBare();
    fixture.work.addRemote("R&D", backup.path().string());
    (void)fixture.work.git({"branch", "--unset-upstream"});
    // The remote gains a commit that `work` lacks, so `origin/main` there can equal `pushed` only
    // after the fetch has run.
    Elsewhere elsewhere(*fixture.origin);
    const std::string pushed = elsewhere.push("b.txt", "elsewhere\n");
    RepositoryLibraryWindow& window = fixture.make();

    fixture.store->beginQuickAction(fixture.request(LibraryQuickAction::fetch));
    ASSERT_NE(window.quickActionSheet(), nullptr);
    ASSERT_TRUE(fixture.reaches(Phase::review));
    auto* remote = find<QComboBox>(fixture.sheet(), "vandrel.library.operation.remote");
    ASSERT_TRUE(eventually([&] { return remote->isVisible() && remote->count() == 3; }));
    EXPECT_EQ(remote->currentText(), QStringLiteral("Choose a remote"));
    // A remote's name shows as it is written, "&" included.
    EXPECT_NE(remote->findText(QStringLiteral("R&D")), -1);
    // With two remotes and no upstream nothing picks one, so confirming has to wait for a choice.
    EXPECT_FALSE(fixture.confirm()->isEnabled());

    // The sheet's updates while the preview loads neither refill the choices nor close the open list.
    QSignalSpy refills(remote->model(), &QAbstractItemModel::rowsRemoved);
    remote->showPopup();
    ASSERT_TRUE(eventually([&] { return remote->view()->isVisible(); }));
    remote->setCurrentIndex(remote->findData(QStringLiteral("origin")));
    // Setting the index in code does not emit `activated`, which Qt keeps for a user's choice, so
    // the test sends it.
    emit remote->activated(remote->currentIndex());
    ASSERT_TRUE(fixture.hasPreview());
    ASSERT_TRUE(eventually([&] { return fixture.confirm()->isEnabled(); }));
    EXPECT_EQ(refills.count(), 0);
    EXPECT_TRUE(remote->view()->isVisible());
    EXPECT_EQ(remote->currentData().toString(), QStringLiteral("origin"));
    remote->hidePopup();
    const auto* target = find<QWidget>(fixture.sheet(), "vandrel.library.operation.target");
    EXPECT_TRUE(target->isVisible());
    bool showsServer = false;
    for (const QLabel* label : target->findChildren<QLabel*>()) {
        showsServer = showsServer || label->text() == QStringLiteral("Server");
    }
    EXPECT_TRUE(showsServer);

    fixture.confirm()->click();
    ASSERT_TRUE(fixture.reaches(Phase::completed));
    ASSERT_TRUE(eventually([&] { return find<QLabel>(fixture.sheet(), "vandrel.library.operation.completed")->isVisible(); }));
    EXPECT_EQ(fixture.work.revParse("origin/main"), pushed);
    // The folder is released on completion, while the sheet still shows the outcome; another
    // request need not wait for the sheet to close.
    EXPECT_FALSE(LibraryQuickActionRegistry::shared().hasOwner(fixture.request(LibraryQuickAction::fetch).url));
    QTest::keyClick(fixture.sheet(), Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return fixture.store->quickAction() == nullptr; }));
}

TEST(LibraryQuickActionTests, PullMergesAndAConflictingPullPausesWithoutReviewAgain) {
    QuickActionFixture fixture;
    Elsewhere elsewhere(*fixture.origin);
    const std::string incoming = elsewhere.push("b.txt", "elsewhere\n");
    RepositoryLibraryWindow& window = fixture.make();
    fixture.recordStatus();

    fixture.store->beginQuickAction(fixture.request(LibraryQuickAction::pullMerge));
    ASSERT_TRUE(fixture.hasPreview());
    ASSERT_TRUE(eventually([&] { return fixture.confirm()->isEnabled(); }));
    EXPECT_EQ(fixture.confirm()->text(), QStringLiteral("Pull with Merge"));
    fixture.confirm()->click();
    ASSERT_TRUE(fixture.reaches(Phase::completed));
    // `work` had no commits that the remote lacked, so the merge is a fast-forward and `HEAD`
    // becomes the incoming commit itself.
    EXPECT_EQ(fixture.work.revParse("HEAD"), incoming);
    fixture.store->dismissQuickAction();

    // Both sides now change `a.txt` from the same commit, one to "theirs" and the other to "mine",
    // so Git must stop on a conflict.
    elsewhere.push("a.txt", "theirs\n");
    fixture.work.commitFile("a.txt", "mine\n", "mine");
    // The pull and the new commit have moved the head, so the status is recorded again; a request
    // with the earlier head would count as stale.
    fixture.recordStatus();
    fixture.store->beginQuickAction(fixture.request(LibraryQuickAction::pullMerge));
    ASSERT_TRUE(fixture.hasPreview());
    ASSERT_TRUE(eventually([&] { return fixture.confirm()->isEnabled(); }));
    fixture.confirm()->click();
    // A pull paused by Git ends in `failed`, yet it is not one to repeat: the sheet offers to open
    // the repository and hides the retry button.
    ASSERT_TRUE(fixture.reaches(Phase::failed));
    EXPECT_EQ(fixture.action().errorMessage(), std::string(LibraryQuickActionText::gitPaused));
    EXPECT_TRUE(fixture.action().hasConflicts());
    ASSERT_TRUE(eventually([&] { return find<QPushButton>(fixture.sheet(), "vandrel.library.operation.open")->isVisible(); }));
    EXPECT_FALSE(find<QPushButton>(fixture.sheet(), "vandrel.library.operation.retry")->isVisible());
    find<QPushButton>(fixture.sheet(), "vandrel.library.operation.open")->click();
    ASSERT_EQ(fixture.opened.size(), 1u);
    EXPECT_EQ(standardizedFileURL(fixture.opened[0]).fileSystemPath(), fixture.work.path().string());
    EXPECT_EQ(fixture.store->quickAction(), nullptr);
    EXPECT_EQ(window.quickActionSheet(), nullptr);
}

TEST(LibraryQuickActionTests, PushOnAGoneUpstreamRepublishesAndSetsTheUpstream) {
    QuickActionFixture fixture;
    (void)fixture.work.git({"checkout", "-q", "-b", "topic"});
    // The steps around this commit leave `topic` with a configured upstream whose branch is gone:
    // it is pushed with `-u`, deleted on the remote, and the pruning fetch drops the tracking ref.
    // The push then counts as publishing, and the button reads "Republish Branch".
    fixture.work.commitFile("t.txt", "topic\n", "topic");
    (void)fixture.work.git({"push", "-q", "-u", "origin", "topic"});
    (void)fixture.origin->git({"branch", "-q", "-D", "topic"});
    (void)fixture.work.git({"fetch", "-q", "--prune", "origin"});
    fixture.make();
    fixture.recordStatus();

    fixture.store->beginQuickAction(fixture.request(LibraryQuickAction::push));
    ASSERT_TRUE(fixture.reaches(Phase::review));
    EXPECT_TRUE(fixture.action().isPublishing());
    ASSERT_TRUE(fixture.hasPreview());
    ASSERT_TRUE(eventually([&] { return fixture.confirm()->isEnabled(); }));
    EXPECT_EQ(fixture.confirm()->text(), QStringLiteral("Republish Branch"));
    EXPECT_EQ(find<QLineEdit>(fixture.sheet(), "vandrel.library.operation.branch")->text(), QStringLiteral("topic"));
    // Every stop the keyboard reaches is read by a name, the remote branch field too.
    EXPECT_EQ(testing::namelessTabStops(*fixture.sheet()), std::vector<std::string>{});
    fixture.confirm()->click();
    ASSERT_TRUE(fixture.reaches(Phase::completed));
    EXPECT_EQ(fixture.origin->revParse("topic"), fixture.work.revParse("topic"));
    // Git resolves this name only when the upstream is configured and its tracking ref exists, so
    // the check covers both after the republish.
    EXPECT_EQ(fixture.work.git({"rev-parse", "--abbrev-ref", "topic@{upstream}"}), "origin/topic\n");
}

TEST(LibraryQuickActionTests, AnOutsideCommitMakesPullStaleWhileFetchProceeds) {
    QuickActionFixture fixture;
    fixture.make();
    fixture.recordStatus();
    // Both requests are made before the outside commit, so both carry the head that is about to be
    // replaced.
    const LibraryQuickActionRequest pull = fixture.request(LibraryQuickAction::pullMerge);
    const LibraryQuickActionRequest fetch = fixture.request(LibraryQuickAction::fetch);
    fixture.work.commitFile("a.txt", "outside\n", "outside");

    fixture.store->beginQuickAction(pull);
    ASSERT_TRUE(fixture.reaches(Phase::failed));
    EXPECT_EQ(fixture.action().errorMessage(), std::string(LibraryQuickActionText::stale));
    ASSERT_TRUE(eventually([&] {
        return find<QLabel>(fixture.sheet(), "vandrel.library.operation.error")->text().contains(
            QString::fromUtf8(LibraryQuickActionText::stale.data(),
                              static_cast<qsizetype>(LibraryQuickActionText::stale.size())));
    }));
    // Review Again reviews the repository as it now stands, with the outside commit, and can run.
    auto* retry = find<QPushButton>(fixture.sheet(), "vandrel.library.operation.retry");
    ASSERT_TRUE(eventually([&] { return retry->isVisible(); }));
    retry->click();
    ASSERT_TRUE(fixture.reaches(Phase::review));
    ASSERT_TRUE(fixture.hasPreview());
    EXPECT_FALSE(fixture.action().errorMessage());
    ASSERT_TRUE(eventually([&] { return fixture.confirm()->isEnabled(); }));
    fixture.confirm()->click();
    ASSERT_TRUE(fixture.reaches(Phase::completed));
    fixture.store->dismissQuickAction();

    // This request is as old as the refused pull, but a fetch does not compare heads, so it
    // reaches review.
    fixture.store->beginQuickAction(fetch);
    ASSERT_TRUE(fixture.reaches(Phase::review));
    EXPECT_FALSE(fixture.action().errorMessage());
}

TEST(LibraryQuickActionTests, ASecondWindowFindsTheRepositoryTakenAndARunningActionCannotBeClosed) {
    QuickActionFixture fixture;
    // The remote's transport waits a while before it fails, so the fetch stays running.
    (void)fixture.work.git({"remote", "set-url", "origin", "ssh://example.invalid/repository.git"});
    (void)fixture.work.git({"config", "core.sshCommand", "sleep 2; false"});
    RepositoryLibraryWindow& first = fixture.make();
    fixture.store->beginQuickAction(fixture.request(LibraryQuickAction::fetch));
    ASSERT_TRUE(fixture.hasPreview());

    // Another store over the same library stands for a second window. Its fetch request has its
    // own id, and the folder is already claimed by the first, so it fails with `alreadyOpen` and
    // still gets a sheet to say so.
    RepositoryLibraryStore second(fixture.library.configuration(true));
    QWidget otherHost;
    fixture.theme.attach(&otherHost);
    auto* other = new RepositoryLibraryWindow(second, RepositoryLibraryWindowInputs{}, &otherHost);
    second.beginQuickAction(fixture.request(LibraryQuickAction::fetch));
    ASSERT_TRUE(eventually([&] { return second.quickAction() && second.quickAction()->phase() == Phase::failed; }));
    EXPECT_EQ(second.quickAction()->errorMessage(), std::string(LibraryQuickActionText::alreadyOpen));
    ASSERT_NE(other->quickActionSheet(), nullptr);

    ASSERT_TRUE(eventually([&] { return fixture.confirm()->isEnabled(); }));
    fixture.confirm()->click();
    // Checked without waiting: the click itself must move the action to `running`.
    ASSERT_EQ(fixture.action().phase(), Phase::running);
    // A running action counts as unsaved work for the application's delegate; the end of the test
    // waits for that to clear once the action is dismissed.
    EXPECT_TRUE(ConflictDraftApplicationDelegate::shared().hasUnsavedDrafts());
    // Escape and a dismissal through the store must both be refused while Git runs; the sheet
    // stays visible until the failing transport ends the action.
    QTest::keyClick(fixture.sheet(), Qt::Key_Escape);
    fixture.store->dismissQuickAction();
    EXPECT_NE(first.quickActionSheet(), nullptr);
    EXPECT_TRUE(first.quickActionSheet()->isVisible());
    EXPECT_TRUE(eventually([&] { return !fixture.confirm()->isEnabled(); }));
    ASSERT_TRUE(fixture.reaches(Phase::failed));
    delete other;
    fixture.store->dismissQuickAction();
    ASSERT_TRUE(eventually([&] { return !ConflictDraftApplicationDelegate::shared().hasUnsavedDrafts(); }));
}

// The window system hides a sheet when its window is minimised, and shows it again on restore: the
// review goes on, and a push that ended meanwhile shows its outcome.
TEST(LibraryQuickActionTests, AMinimisedSheetKeepsItsReviewAndShowsAPushThatEndedMeanwhile) {
    QuickActionFixture fixture;
    const std::string local = fixture.work.commitFile("b.txt", "local\n", "local");
    fixture.make();
    fixture.recordStatus();
    fixture.store->beginQuickAction(fixture.request(LibraryQuickAction::push));
    ASSERT_TRUE(fixture.reaches(Phase::review));
    ASSERT_TRUE(fixture.hasPreview());
    LibraryQuickActionSheet* sheet = fixture.sheet();
    ASSERT_TRUE(eventually([&] { return sheet->isVisible(); }));
    SpontaneousHides hides(sheet);
    // Each minimising hides the sheet the way the window system does.
    const auto minimise = [&] {
        // The count must rise, or the test could pass without the window system ever having hidden
        // the sheet.
        const int before = hides.count;
        sheet->setWindowState(sheet->windowState() | Qt::WindowMinimized);
        EXPECT_GT(hides.count, before);
    };
    const auto restore = [&] { sheet->setWindowState(sheet->windowState() & ~Qt::WindowMinimized); };

    minimise();
    restore();
    // A hide by the window system must not be taken for the user closing the sheet, which would
    // end the review.
    EXPECT_FALSE(fixture.action().isClosed());
    ASSERT_TRUE(eventually([&] { return fixture.confirm()->isEnabled(); }));
    fixture.confirm()->click();
    ASSERT_EQ(fixture.action().phase(), Phase::running);

    minimise();
    // The action completes while the sheet is minimised, so restoring it has to bring up an
    // outcome that arrived in the meantime.
    ASSERT_TRUE(fixture.reaches(Phase::completed));
    restore();
    ASSERT_TRUE(
        eventually([&] { return find<QLabel>(sheet, "vandrel.library.operation.completed")->isVisible(); }));
    EXPECT_EQ(fixture.origin->revParse("main"), fixture.work.revParse("main"));
    EXPECT_EQ(fixture.work.revParse("main"), local);
    fixture.store->dismissQuickAction();
    EXPECT_EQ(fixture.sheet(), nullptr);
}

// Pictures of the quick action sheet in review, for people to look at; runs only when
// VANDREL_LIBRARY_SHOTS names the folder to write them to.
TEST(LibraryQuickActionTests, Screenshots) {
    const char* target = std::getenv("VANDREL_LIBRARY_SHOTS");
    if (target == nullptr) {
        GTEST_SKIP() << "VANDREL_LIBRARY_SHOTS is not set";
    }
    const std::filesystem::path folder(target);
    std::filesystem::create_directories(folder);
    // The palette belongs to the whole application, so the original is kept for the light picture
    // and put back after the loop.
    const QPalette original = QApplication::palette();
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? testing::darkPalette() : original);
        // A new fixture each turn creates the widgets under the palette just set and starts from a
        // repository that is one commit behind its remote.
        QuickActionFixture fixture;
        Elsewhere elsewhere(*fixture.origin);
        elsewhere.push("b.txt", "elsewhere\n");
        fixture.make();
        fixture.recordStatus();
        fixture.store->beginQuickAction(fixture.request(LibraryQuickAction::pullMerge));
        ASSERT_TRUE(fixture.hasPreview());
        ASSERT_TRUE(eventually([&] { return fixture.confirm()->isEnabled(); }));
        // Turns the sheet from a window into a plain child widget. Changing window flags hides the
        // widget, so it has to be shown again before it is grabbed.
        fixture.sheet()->setWindowFlags(Qt::Widget);
        fixture.sheet()->show();
        EXPECT_TRUE(testing::saveGrab(*fixture.sheet(), folder,
                                      std::string("quick-action-review") + (dark ? "-dark.png" : "-light.png")));
    }
    QApplication::setPalette(original);
}

} // namespace library_quick_action_tests
} // namespace vandrel::library_testing
